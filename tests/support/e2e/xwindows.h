// The windows of another program on the test display, read back and asked
// for through Xlib as a pager would: client geometry, the window manager's
// frame, size hints, and move/resize and close requests to the manager.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace e2e::x
{
struct WindowState
{
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0;        // the client window, on the root
    int left = 0, right = 0, top = 0, bottom = 0;   // _NET_FRAME_EXTENTS
    int minWidth = -1, minHeight = -1;              // WM_NORMAL_HINTS (-1: not given)
    int maxWidth = -1, maxHeight = -1;
    long opacity = -1;                              // _NET_WM_WINDOW_OPACITY (-1: opaque)

    int OuterX() const { return x - left; }
    int OuterY() const { return y - top; }
    int OuterWidth() const { return width + left + right; }
    int OuterHeight() const { return height + top + bottom; }
    std::string Describe() const;
};

class Screen
{
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool Ok() const { return m_display != nullptr; }
    int Width() const;
    int Height() const;

    // The managed client window with exactly this title, or 0.
    unsigned long Find(const std::string& title) const;
    WindowState Read(unsigned long window) const;
    // _NET_MOVERESIZE_WINDOW: the frame to (x, y), the client to width x
    // height; a negative value leaves that one alone.
    void AskMoveResize(unsigned long window, int x, int y, int width, int height) const;
    // _NET_CLOSE_WINDOW, as a user's close of the window.
    void AskClose(unsigned long window) const;
    // Waits until the window manager has handled every request sent so far
    // (it answers a frame-size question of a window of ours last); false
    // when it did not answer within timeoutMs.
    bool SyncWithManager(int timeoutMs = 30000) const;

private:
    Display* m_display = nullptr;
};
} // namespace e2e::x
