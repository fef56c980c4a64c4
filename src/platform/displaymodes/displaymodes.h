// The main display's size and video modes, through the X RandR extension on
// an X connection of our own (the GUI library's display class has no modes
// on this platform), so any thread may call. The main display's place and
// size are the primary monitor's, else the first monitor's (one output's
// picture may be split into monitors); its modes are the primary output's,
// else those of the first output that shows a picture.
#pragma once

#include <wx/gdicmn.h>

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

// The main display's rectangle in screen pixels: the whole screen when
// RandR lists no monitor; none without an X display.
std::optional<wxRect> MainArea();
// The main display's mode: the main monitor's size with its output's (else
// the main output's) rate; the screen size when RandR cannot tell.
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
