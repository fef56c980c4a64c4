/*
 * Takes joystick events and drops them, leaving its arguments untouched.
 */
#include "modules/input/joystick.h"

namespace kroJoystick
{
void OnEvent(wxJoystick*, int, wxWindow*, bool) {}
} // namespace kroJoystick
