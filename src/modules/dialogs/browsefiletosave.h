// The save panel of kro.Dialogs.
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

class BrowseFileToSave : public EventDispatcher
{
public:
    BrowseFileToSave(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}

    // Main thread. The chosen path; empty when cancelled.
    wxString show();

    void SendSelectEvent(const wxString& path) const;
    void SendCancelEvent() const;
};
