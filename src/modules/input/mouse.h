// The kro.Input.Mouse object: the system's mouse pointer. No state of its
// own. Main thread only.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class VornForm;

namespace kroInput
{
class Mouse
{
public:
    virtual ~Mouse() = default;

    // Counted, for the whole screen; the form is not used.
    void show(VornForm* form);
    void hide(VornForm* form);
    // Screen coordinates.
    wxPoint getPosition();
    // Client coordinates of the application's top window.
    void setPosition(int x, int y);
    // "LC" and "RC" move the pointer to (x, y) of the top window and click
    // there, "MC" and "LDC" only move it; any other kind does nothing. With
    // restore the pointer goes back to where it was.
    void generateEvent(VornForm* form, const wxString& kind, int x, int y, bool restore);
};
} // namespace kroInput
