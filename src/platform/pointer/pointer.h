// The system's mouse pointer on X11: warping, synthetic clicks and hiding.
// Main thread only. Every request goes on the toolkit's own X connection, so
// requests made one after another reach the server in that order (a click
// is delivered before a later warp moves the pointer away), and X errors
// raised by them are ignored instead of ending the program. Without an X
// display everything does nothing.
#pragma once

namespace platform::pointer
{
// While one lives, X errors on the toolkit's connection are ignored. For
// toolkit calls that end in X requests of their own.
class ErrorTrap
{
public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    void* m_display;
};

// The pointer's position on the screen; false without a display.
bool Position(int& x, int& y);

// Returns once the server has carried out every request sent so far on the
// toolkit's connection (the toolkit's own warps included), so that other
// clients see what they did.
void AwaitServer();

// Moves the pointer to a point of the screen; other clients see it there
// once this returns.
void MoveTo(int x, int y);

enum class Button
{
    Left,
    Right,
};

// A press and a release of the button where the pointer is now, carried
// out by the server when this returns.
void Click(Button button);

// Hiding is counted: each Hide needs a Show, and a Show with no Hide left
// does nothing (the server refuses an unmatched show with an error).
void Hide();
void Show();
// Hides not yet shown again.
int HiddenCount();
} // namespace platform::pointer
