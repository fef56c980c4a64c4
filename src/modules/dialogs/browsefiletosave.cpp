#include "modules/dialogs/browsefiletosave.h"

#include "modules/dialogs/dialogrunner.h"
#include "modules/dialogs/dialogs.h"
#include "textarg.h"

#include <wx/filedlg.h>

wxString BrowseFileToSave::show()
{
    kroDialogs::DialogRequest r;
    r.kind = kroDialogs::DialogRequest::Kind::Save;
    r.caption = "Choose a file";
    // Asked before an existing file is replaced, as the movie's users expect
    // of a save panel; "*" because GTK's "*.*" hides names without a dot.
    r.style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
    r.wildcard = "*";
    const kroDialogs::DialogAnswer answer = kroDialogs::RunDialog(r);
    return answer.button == wxID_OK && !answer.paths.empty() ? answer.paths[0] : wxString();
}

void BrowseFileToSave::SendSelectEvent(const wxString& path) const
{
    SendDialogEvent(*this, "onSelect", TextValue(path));
}

void BrowseFileToSave::SendCancelEvent() const { SendDialogEvent(*this, "onCancel"); }
