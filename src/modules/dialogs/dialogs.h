// Message boxes and the text prompt of kro.Dialogs.
#pragma once

#include "eventdispatcher.h"
#include "sdk.h"

#include <wx/string.h>

// Events of every kro.Dialogs object: the empty object, or {"result": result} (taking result).
void SendDialogEvent(const EventDispatcher& to, const char* name);
void SendDialogEvent(const EventDispatcher& to, const char* name, kroVariant result);

class Dialogs : public EventDispatcher
{
public:
    Dialogs(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}

    void prompt(const wxString& message);
    // The entered text; empty when cancelled.
    wxString inputBox(const wxString& caption, const wxString& value);
    // kind: "alert", "info", "confirm" or "error"; anything else shows nothing and answers false.
    bool promptAdv(const wxString& message, const wxString& kind);
    // buttons: "yesno", "okcancel" or "abortignore".
    bool promptModal(const wxString& message, const wxString& buttons, const wxString& kind);

    void SendSelectEvent() const;
    void SendCancelEvent() const;
};
