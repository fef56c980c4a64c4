#include "platform/pointer/pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <thread>

namespace platform::pointer
{
namespace
{
int g_hidden = 0; // main thread only, like every call here

GdkDisplay* ToolkitDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

Display* Xlib(void* display)
{
    return display ? gdk_x11_display_get_xdisplay(static_cast<GdkDisplay*>(display)) : nullptr;
}

bool HasXTest(Display* dpy)
{
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy, &event, &error, &major, &minor);
}

// A window manager's button grab holds the pointer's events in the server
// until the manager lets them through, so a release sent in order before a
// warp can still be taken after it, where the pointer went. Waits (a while
// at most) until the server has taken the release.
void AwaitRelease(Display* dpy, unsigned button)
{
    const unsigned held = Button1Mask << (button - 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end)
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned mask = 0;
        XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &windowX, &windowY, &mask);
        if (!(mask & held))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The server takes hide and show requests only from a client that announced
// version 4 or later.
bool HasCursorHiding(Display* dpy)
{
    int event = 0, error = 0, major = 0, minor = 0;
    return XFixesQueryExtension(dpy, &event, &error) && XFixesQueryVersion(dpy, &major, &minor) && major >= 4;
}
} // namespace

ErrorTrap::ErrorTrap() : m_display(ToolkitDisplay())
{
    if (m_display)
        gdk_x11_display_error_trap_push(static_cast<GdkDisplay*>(m_display));
}

ErrorTrap::~ErrorTrap()
{
    if (!m_display)
        return;
    // Sent now, not at the next turn of the main loop; errors that come back
    // later still fall in the trapped range and are ignored.
    XFlush(Xlib(m_display));
    gdk_x11_display_error_trap_pop_ignored(static_cast<GdkDisplay*>(m_display));
}

bool Position(int& x, int& y)
{
    ErrorTrap trap;
    Display* dpy = Xlib(ToolkitDisplay());
    if (!dpy)
        return false;
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned mask = 0;
    x = y = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &windowX, &windowY, &mask);
    return true;
}

void AwaitServer()
{
    ErrorTrap trap;
    if (Display* dpy = Xlib(ToolkitDisplay()))
        XSync(dpy, False);
}

void MoveTo(int x, int y)
{
    ErrorTrap trap;
    Display* dpy = Xlib(ToolkitDisplay());
    if (!dpy)
        return;
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, x, y);
    XSync(dpy, False);
}

void Click(Button button)
{
    int x = 0, y = 0;
    if (!Position(x, y)) // a round trip: an earlier warp has been made
        return;
    ErrorTrap trap;
    Display* dpy = Xlib(ToolkitDisplay());
    if (!dpy || !HasXTest(dpy))
        return;
    const unsigned number = button == Button::Left ? 1 : 3;
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(dpy, number, True, CurrentTime);
    XTestFakeButtonEvent(dpy, number, False, CurrentTime);
    AwaitRelease(dpy, number);
}

void Hide()
{
    ErrorTrap trap;
    Display* dpy = Xlib(ToolkitDisplay());
    if (!dpy || !HasCursorHiding(dpy))
        return;
    XFixesHideCursor(dpy, DefaultRootWindow(dpy));
    ++g_hidden;
}

void Show()
{
    if (g_hidden == 0)
        return;
    ErrorTrap trap;
    Display* dpy = Xlib(ToolkitDisplay());
    if (!dpy)
        return;
    XFixesShowCursor(dpy, DefaultRootWindow(dpy));
    --g_hidden;
}

int HiddenCount() { return g_hidden; }
} // namespace platform::pointer
