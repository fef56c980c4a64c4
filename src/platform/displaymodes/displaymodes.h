// The main display's place, size and video modes, through the X RandR
// extension on one X connection kept for the process (the GUI library's
// display class has no modes on this platform), so any thread may call.
// The main display is the primary monitor, else the first monitor (one
// output's picture may be split into monitors), else the main output's
// picture, else the whole screen; its modes are the primary output's, else
// those of the first output that shows a picture. Without a connection of
// its own it asks on the toolkit's connection, on the main thread.
#pragma once

#include <wx/gdicmn.h>

#include <optional>
#include <vector>

typedef struct _XDisplay Display;

namespace platform::displaymodes
{
struct Mode
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // of the screen's pixels: 32 for a depth of 24
    int refresh = 0;      // Hz, rounded; 0 when the mode has no timings
};

// The main display's rectangle in screen pixels, asked of the server again
// (one round trip on the kept connection); none without an X display.
std::optional<wxRect> MainArea();
// The same rectangle as last asked, asked again only after the server
// reported a change of its screen, outputs or CRTCs: for questions that
// come many times a second, such as a window's moves.
std::optional<wxRect> KeptMainArea();
// The part of the kept main display that the window manager leaves to
// windows (its _NET_WORKAREA); the whole main display when it names none.
std::optional<wxRect> MainWorkArea();
// The main display's mode: the main display's size with its output's (else
// the main output's) rate.
std::optional<Mode> Current();
// Every mode of the main display, one per size and refresh rate.
std::vector<Mode> Modes();
// Switches the main display to a mode of exactly that size. bitsPerPixel
// is 0 or the screen's own (X cannot change it while running), refresh 0
// takes any rate of that size. A mode of all zeros goes back to the mode
// the display had before this program first switched it. True when the
// display took the mode.
bool Change(const Mode& mode);

namespace testing
{
// Opens the kept connection in place of XOpenDisplay (nullptr: XOpenDisplay).
void SetOpener(Display* (*open)(const char* name));
// Uses RandR as if the server had at most version 1.minor (-1: the server's own).
void LimitRandR(int minor);
} // namespace testing
} // namespace platform::displaymodes
