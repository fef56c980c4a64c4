// Every dialog of kro.Dialogs runs through RunDialog: the toolkit's own
// dialogs, application-modal, unless a runner of another kind took their
// place. Tests and unattended runs answer through such a runner, because the
// toolkit's modal test hook cannot hand back a folder or several paths on GTK.
#pragma once

#include <wx/defs.h>
#include <wx/string.h>

#include <functional>
#include <vector>

namespace kroDialogs
{
struct DialogRequest
{
    enum class Kind
    {
        Message, // message box
        Text,    // one-line text prompt
        Open,    // open panel
        Save,    // save panel
        Folder,  // folder chooser
    };
    Kind kind = Kind::Message;
    long style = 0;              // the toolkit's flags: buttons and icon, wxFD_* or wxDD_*
    wxString caption;            // window title
    wxString message;            // the box's or the prompt's text
    wxString value;              // the prompt's default text
    wxString yesLabel, noLabel;  // Yes and No relabelled, when not empty
    wxString directory;          // panels: the folder they start in
    wxString filename;           // open panel: the file chosen at first
    wxString wildcard;           // file panels: the toolkit's wildcard
    std::vector<wxString> types; // open panel: the extensions it lists, in any letter case (none: all)
    wxString dialogText;         // open panel: a text shown in it
    wxString buttonText;         // open panel: the accept button's label
};

struct DialogAnswer
{
    int button = wxID_CANCEL;    // wxID_OK, wxID_YES, wxID_NO or wxID_CANCEL
    wxString text;               // the text typed into a prompt
    std::vector<wxString> paths; // panels: what was chosen, in the panel's order
};

using DialogRunner = std::function<DialogAnswer(const DialogRequest&)>;

// Main thread.
DialogAnswer RunDialog(const DialogRequest& request);

// A runner in place of the toolkit's dialogs; an empty one puts them back.
void SetDialogRunner(DialogRunner runner);
} // namespace kroDialogs
