// What the toolkit's file dialogs offer only through GTK itself.
#pragma once

#include <wx/string.h>

class wxDialog;

namespace platform::panels
{
// Relabels the button that accepts the choice (Open, Save) of a file dialog
// that is made but not yet shown; the label is taken as it stands (no mnemonic).
void SetAcceptLabel(wxDialog& fileDialog, const wxString& label);
} // namespace platform::panels
