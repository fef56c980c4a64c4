// Joystick events of a form. There are no joystick commands that act on
// this platform, so nothing listens.
#pragma once

class wxJoystick;
class wxWindow;

namespace kroJoystick
{
// The joystick (none here: the toolkit's event names only its number), its
// number, the window that got the event, and whether a button was pressed
// (else the stick moved). Does nothing.
void OnEvent(wxJoystick* joystick, int number, wxWindow* window, bool button);
} // namespace kroJoystick
