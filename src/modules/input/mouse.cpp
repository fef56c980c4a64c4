#include "modules/input/mouse.h"

#include "platform/pointer/pointer.h"

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace kroInput
{
void Mouse::show(VornForm*) { platform::pointer::Show(); }

void Mouse::hide(VornForm*) { platform::pointer::Hide(); }

wxPoint Mouse::getPosition()
{
    platform::pointer::ErrorTrap trap;
    return wxGetMousePosition();
}

void Mouse::setPosition(int x, int y)
{
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!top || !top->GetHandle())
        return;
    platform::pointer::ErrorTrap trap;
    top->WarpPointer(x, y);
    // Answer once the server has moved it, so that a client that looks at once sees it here.
    platform::pointer::AwaitServer();
}

void Mouse::generateEvent(VornForm*, const wxString& kind, int x, int y, bool restore)
{
    const bool left = kind == "LC";
    const bool right = kind == "RC";
    if (!left && !right && kind != "MC" && kind != "LDC")
        return;
    const wxPoint start = getPosition();
    setPosition(x, y);
    if (left || right)
        platform::pointer::Click(left ? platform::pointer::Button::Left : platform::pointer::Button::Right);
    // On the click's connection, once the server has taken the click.
    if (restore)
        platform::pointer::MoveTo(start.x, start.y);
}
} // namespace kroInput
