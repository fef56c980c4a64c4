/*
 * Sets a blank or the default cursor unless a one-way atomic flag is set; DisableHiding leaves the
 * current cursor alone, so Unhide has to come before it.
 */
#include "platform/cursor/cursor.h"

#include <wx/cursor.h>
#include <wx/gdicmn.h>

#include <atomic>

namespace platform::cursor
{
namespace
{
std::atomic<bool> g_hidingDisabled{false};
}

void Hide()
{
    if (g_hidingDisabled)
        return;
    wxSetCursor(wxCursor(wxCURSOR_BLANK));
}

void Unhide()
{
    if (g_hidingDisabled)
        return;
    wxSetCursor(wxNullCursor);
}

void DisableHiding() { g_hidingDisabled = true; }
bool HidingDisabled() { return g_hidingDisabled; }
} // namespace platform::cursor
