// A window the test paints itself at an exact place on the test display:
// override-redirect, so no window manager moves or decorates it, with its
// picture as background so the server repaints it on any exposure.
#pragma once

#include <cstdint>
#include <functional>

struct _XDisplay;

namespace xpattern
{
struct Rgb
{
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

class Window
{
public:
    // colour(x, y) gives each pixel of the width x height window.
    Window(int x, int y, int width, int height, const std::function<Rgb(int, int)>& colour);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool Shown() const { return m_shown; }

private:
    ::_XDisplay* m_display = nullptr; // Xlib stays out of the header: its macros break gtest
    unsigned long m_window = 0;
    unsigned long m_pixmap = 0;
    bool m_shown = false;
};

// The size of the test display's screen.
void ScreenSize(int& width, int& height);
} // namespace xpattern
