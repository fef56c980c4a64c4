/*
 * Shows a folder chooser built from a title and a start folder that were stored beforehand. The
 * setters and show() share these two strings under one mutex, so a setting may arrive on a
 * different thread from the dialog's. show() sends no event; its caller does that with the
 * returned path.
 */
#include "modules/dialogs/browsefolder.h"

#include "modules/dialogs/dialogrunner.h"
#include "modules/dialogs/dialogs.h"
#include "textarg.h"

#include <wx/dirdlg.h>

void BrowseFolder::setDefaultDirectory(const wxString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultDirectory = path;
}

void BrowseFolder::setTitle(const wxString& title)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_title = title;
}

wxString BrowseFolder::show()
{
    kroDialogs::DialogRequest r;
    r.kind = kroDialogs::DialogRequest::Kind::Folder;
    r.style = wxDD_DEFAULT_STYLE;
    {
        // Only the copying is locked: held through the modal dialog, the mutex would block every
        // setter until the user answers.
        std::lock_guard<std::mutex> lock(m_mutex);
        r.caption = m_title;
        r.directory = m_defaultDirectory;
    }
    const kroDialogs::DialogAnswer answer = kroDialogs::RunDialog(r);
    return answer.button == wxID_OK && !answer.paths.empty() ? answer.paths[0] : wxString();
}

void BrowseFolder::SendSelectEvent(const wxString& path) const
{
    SendDialogEvent(*this, "onSelect", TextValue(path));
}

void BrowseFolder::SendCancelEvent() const { SendDialogEvent(*this, "onCancel"); }
