/*
 * Resolves the four texts against the form's client size at the time of the call, so a resize
 * needs another call.
 */
#include "modules/viewcommands.h"

#include "recthelper.h"
#include "textarg.h"

#include <wx/window.h>

bool ViewRect(wxWindow& form, kroVariant x, kroVariant y, kroVariant width, kroVariant height, wxRect& rect)
{
    const wxSize client = form.GetClientSize();
    return CalcRect(client.x, client.y, TextArg(x), TextArg(y), TextArg(width), TextArg(height), rect);
}
