// The main display's size and video modes, through the X RandR extension on
// an X connection of our own (the GUI library's display class has no modes
// on this platform), so any thread may call. The main display is the
// primary output, else the first output that shows a picture.
#pragma once

#include <optional>
#include <vector>

namespace platform::displaymodes
{
struct Mode
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // of the screen's pixels: 32 for a depth of 24
    int refresh = 0;      // Hz, rounded; 0 when the mode has no timings
};

// The whole screen's size in pixels; none without an X display.
std::optional<Mode> ScreenSize();
// The main display's mode; the screen size when RandR cannot tell.
std::optional<Mode> Current();
// Every mode of the main display, one per size and refresh rate.
std::vector<Mode> Modes();
// Switches the main display to a mode of exactly that size. bitsPerPixel
// is 0 or the screen's own (X cannot change it while running), refresh 0
// takes any rate of that size. A mode of all zeros goes back to the mode
// the display had before this program first switched it. True when the
// display took the mode.
bool Change(const Mode& mode);
} // namespace platform::displaymodes
