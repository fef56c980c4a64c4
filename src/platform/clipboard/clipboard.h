// The system clipboard is the X11 CLIPBOARD selection; copy, cut and paste
// of whatever has the keyboard focus are Control+C, X and V posted through
// XTest. Everything here runs on the main thread, and does nothing without
// a GUI display (a console run).
#pragma once

#include <string>

namespace platform::clipboard
{
// The clipboard holds this UTF-8 text from now on, offered as
// UTF8_STRING, STRING (Latin-1) and the other usual text targets.
void SetText(const std::string& utf8);

// The clipboard has no owner afterwards, whichever program held it.
void Clear();

// Control down, the letter down, the letter up, Control up, to whatever
// window has the keyboard focus.
void PostShortcut(char letter);
} // namespace platform::clipboard
