// The folder chooser of kro.Dialogs.
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

#include <mutex>

class BrowseFolder : public EventDispatcher
{
public:
    BrowseFolder(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}

    void setDefaultDirectory(const wxString& path);
    void setTitle(const wxString& title);

    // Main thread. The chosen folder as the dialog gives it; empty when cancelled.
    wxString show();

    void SendSelectEvent(const wxString& path) const;
    void SendCancelEvent() const;

private:
    mutable std::mutex m_mutex;
    wxString m_defaultDirectory;
    wxString m_title = "Choose a directory";
};
