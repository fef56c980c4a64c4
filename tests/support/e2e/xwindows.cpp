/*
 * Reads other programs' windows over its own X connection and sends requests to the window manager
 * as root-window messages. Find turns a title into a window id, which Read and the Ask methods
 * take. The Ask methods return once the message is sent, so a test calls SyncWithManager before it
 * reads the outcome. Without a display, lookups give 0 or a state not found, and requests do
 * nothing.
 */
#include "xwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace e2e::x
{
namespace
{
// A property of 32-bit items (longs on the client side).
std::vector<long> Longs(Display* d, Window w, const char* name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    // At most 1024 items are read. A missing property, another type or another format leaves the
    // list empty, so callers test the size before they index.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data)
        XFree(data);
    return out;
}

std::string Title(Display* d, Window w)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &actual, &format, &count, &after, &data) == Success &&
        data && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    // Xlib allocates the data even when its format is refused above, so it is freed on either
    // path.
    if (data)
        XFree(data);
    return title;
}

void AskManager(Display* d, Window w, const char* type, const std::vector<long>& items)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    // A client message carries five longs; further items are dropped and unused ones stay zero
    // from the initialiser.
    for (size_t i = 0; i < items.size() && i < 5; ++i)
        e.xclient.data.l[i] = items[i];
    // The event goes to the root window with the substructure masks because the window manager
    // listens there; w only names the window concerned.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    XFlush(d);
}

// Replaces Xlib's default handler, which ends the process. It holds for the whole process, and the
// failed call still reports through its own result.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
} // namespace

std::string WindowState::Describe() const
{
    std::ostringstream s;
    if (!found)
        return "not found";
    s << width << "x" << height << "+" << x << "+" << y << " frame " << left << "," << right << "," << top << ","
      << bottom << " hints min " << minWidth << "x" << minHeight << " max " << maxWidth << "x" << maxHeight;
    return s.str();
}

Screen::Screen()
{
    m_display = XOpenDisplay(nullptr);
    // A window that goes while it is read must not end the test.
    XSetErrorHandler(IgnoreErrors);
}

Screen::~Screen()
{
    if (m_display)
        XCloseDisplay(m_display);
}

int Screen::Width() const { return m_display ? DisplayWidth(m_display, DefaultScreen(m_display)) : 0; }
int Screen::Height() const { return m_display ? DisplayHeight(m_display, DefaultScreen(m_display)) : 0; }

unsigned long Screen::Find(const std::string& title) const
{
    if (!m_display)
        return 0;
    // The manager's own list holds client windows, not their frames. The first match wins when
    // titles repeat.
    for (long w : Longs(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW))
        if (Title(m_display, static_cast<Window>(w)) == title)
            return static_cast<unsigned long>(w);
    return 0;
}

WindowState Screen::Read(unsigned long window) const
{
    WindowState s;
    if (!m_display || !window)
        return s;
    // Has the server handle the requests sent so far on this connection; it does not wait for the
    // window manager.
    XSync(m_display, False);
    XWindowAttributes a;
    if (!XGetWindowAttributes(m_display, window, &a))
        return s;
    Window child = 0;
    // The window's own attributes give a position relative to its parent, which is the manager's
    // frame once it is reparented. Translating its (0, 0) to the root gives the screen position.
    if (!XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &s.x, &s.y, &child))
        return s;
    // Set only after both queries succeeded; frame, opacity and hints that are missing keep their
    // defaults.
    s.found = true;
    s.width = a.width;
    s.height = a.height;
    const std::vector<long> frame = Longs(m_display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (frame.size() == 4)
    {
        s.left = static_cast<int>(frame[0]);
        s.right = static_cast<int>(frame[1]);
        s.top = static_cast<int>(frame[2]);
        s.bottom = static_cast<int>(frame[3]);
    }
    const std::vector<long> opacity = Longs(m_display, window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
    // Items may arrive sign-extended in a 64-bit long. Unmasked, 0xffffffff would read as -1, the
    // mark for no opacity set.
    if (opacity.size() == 1)
        s.opacity = opacity[0] & 0xffffffffL;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(m_display, window, &hints, &supplied))
    {
        if (hints.flags & PMinSize)
        {
            s.minWidth = hints.min_width;
            s.minHeight = hints.min_height;
        }
        if (hints.flags & PMaxSize)
        {
            s.maxWidth = hints.max_width;
            s.maxHeight = hints.max_height;
        }
    }
    return s;
}

void Screen::AskMoveResize(unsigned long window, int x, int y, int width, int height) const
{
    if (!m_display)
        return;
    // North-west gravity; which values count; a pager asks.
    long flags = NorthWestGravity | (2L << 12);
    // Bits 8 to 11 say which of x, y, width and height count. A move to (10, 20) with both sizes
    // -1 gives 0x2301, and the manager passes over the sizes.
    if (x >= 0)
        flags |= 1L << 8;
    if (y >= 0)
        flags |= 1L << 9;
    if (width >= 0)
        flags |= 1L << 10;
    if (height >= 0)
        flags |= 1L << 11;
    AskManager(m_display, window, "_NET_MOVERESIZE_WINDOW", {flags, x, y, width, height});
}

void Screen::AskClose(unsigned long window) const
{
    if (m_display)
        AskManager(m_display, window, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
}
bool Screen::SyncWithManager(int timeoutMs) const
{
    if (!m_display)
        return false;
    Display* d = m_display;
    // The probe is never mapped; it only gives the manager a window on which to write its answer.
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    AskManager(d, probe, "_NET_REQUEST_FRAME_EXTENTS", {});
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool answered = false;
    // The property is read before the clock, so even a zero timeout gets one look. The manager
    // gets this connection's messages in order, so an answer here means the earlier ones were
    // taken up before it.
    while (!(answered = Longs(d, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XDestroyWindow(d, probe);
    XSync(d, False);
    return answered;
}
} // namespace e2e::x
