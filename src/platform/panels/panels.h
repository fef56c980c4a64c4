// What the toolkit's file dialogs offer only through GTK itself.
#pragma once

#include <wx/string.h>

#include <functional>

class wxDialog;

namespace platform::panels
{
// Relabels the button that accepts the choice (Open, Save) of a file dialog
// that is made but not yet shown; the label is taken as it stands (no mnemonic).
void SetAcceptLabel(wxDialog& fileDialog, const wxString& label);

// Lists in a file dialog that is made but not yet shown only the files whose
// names (UTF-8, as shown) shows accepts, under the filter name label, in place
// of the filters the toolkit made from its wildcard.
void ShowOnlyNames(wxDialog& fileDialog, const wxString& label, std::function<bool(const char* name)> shows);
} // namespace platform::panels
