/*
 * Paints a pattern into a pixmap over a connection of its own and shows it as the background of an
 * unmanaged window. The constructor waits until the window is viewable, and the destructor gives
 * back the server's resources before closing the connection. If no display opens, the window stays
 * not shown and the screen size is 0 x 0.
 */
#include "xpattern.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace xpattern
{
namespace
{
// Fits each colour to the visual's masks by keeping its top bits: for mask 0xF800, 255 becomes 31,
// shifted left by 11. Masks must be nonzero and at most 8 bits wide.
unsigned long Pixel(const Visual* v, Rgb c)
{
    auto place = [](unsigned long mask, uint8_t value)
    {
        const int shift = __builtin_ctzl(mask);
        const int bits = __builtin_popcountl(mask);
        return ((unsigned long)(value >> (8 - bits)) << shift) & mask;
    };
    return place(v->red_mask, c.r) | place(v->green_mask, c.g) | place(v->blue_mask, c.b);
}
} // namespace

Window::Window(int x, int y, int width, int height, const std::function<Rgb(int, int)>& colour)
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    const int screen = DefaultScreen(m_display);
    Visual* visual = DefaultVisual(m_display, screen);
    const ::Window root = RootWindow(m_display, screen);
    m_pixmap = XCreatePixmap(m_display, root, width, height, DefaultDepth(m_display, screen));
    GC gc = XCreateGC(m_display, m_pixmap, 0, nullptr);
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px)
        {
            XSetForeground(m_display, gc, Pixel(visual, colour(px, py)));
            XDrawPoint(m_display, m_pixmap, gc, px, py);
        }
    XFreeGC(m_display, gc);

    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixmap = m_pixmap;
    m_window = XCreateWindow(m_display, root, x, y, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixmap, &a);
    XMapRaised(m_display, m_window);
    XSync(m_display, False);
    // Gives up after 5 seconds with m_shown still false, so callers must ask Shown().
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end)
    {
        XWindowAttributes wa;
        if (XGetWindowAttributes(m_display, m_window, &wa) && wa.map_state == IsViewable)
        {
            m_shown = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Clearing paints the window from its background pixmap, and the sync waits until the server
    // has done so.
    XClearWindow(m_display, m_window);
    XSync(m_display, False);
}

Window::~Window()
{
    // Without a display the constructor returned before creating anything.
    if (!m_display)
        return;
    if (m_window)
        XDestroyWindow(m_display, m_window);
    if (m_pixmap)
        XFreePixmap(m_display, m_pixmap);
    XSync(m_display, False);
    XCloseDisplay(m_display);
}

void ScreenSize(int& width, int& height)
{
    width = height = 0;
    if (Display* d = XOpenDisplay(nullptr))
    {
        width = DisplayWidth(d, DefaultScreen(d));
        height = DisplayHeight(d, DefaultScreen(d));
        XCloseDisplay(d);
    }
}
} // namespace xpattern
