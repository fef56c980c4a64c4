// Hiding and showing the mouse cursor. Once hiding is turned off (start-up
// does this after the plug-in is loaded), Hide and Unhide do nothing, for the
// plug-in and for everything else in the process.
#pragma once

namespace platform::cursor
{
void Hide();
void Unhide();
void DisableHiding();
bool HidingDisabled();
}
