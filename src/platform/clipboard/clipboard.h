// The system clipboard is the X11 CLIPBOARD selection; copy, cut and paste
// of whatever has the keyboard focus are Control+C, X and V posted through
// XTest. Without a GUI display (a console run) everything here does nothing.
#pragma once

#include <string>

namespace platform::clipboard
{
// Main thread, once the GUI is up: notes the display the shortcuts go to.
void Prepare();

// Main thread. The clipboard holds this UTF-8 text from now on, offered as
// UTF8_STRING, STRING (Latin-1) and the other usual text targets.
void SetText(const std::string& utf8);

// Main thread. The clipboard has no owner afterwards, whichever program held it.
void Clear();

// Any thread: Control down, the letter down, the letter up, Control up.
void PostShortcut(char letter);
} // namespace platform::clipboard
