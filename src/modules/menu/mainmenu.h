// The kro.Menu.Main object. Its operations edit the menu bar of the form
// they are given, which is the calling form, not necessarily the one that
// made the object. Main thread only.
#pragma once

#include "modules/menu/menu.h"

#include <wx/string.h>

class VornForm;

namespace kroMenu
{
class MainMenu : public Menu
{
public:
    MainMenu(int formId, int objectId) : Menu(formId, objectId) {}

    // Appends an empty menu, even when one of that title exists.
    void insertHeader(VornForm& form, const wxString& header);
    void removeHeader(VornForm& form, const wxString& header);
    // Appends a plain item with the next item id.
    void insertItem(VornForm& form, const wxString& header, const wxString& label);
    void insertDivider(VornForm& form, const wxString& header);
    void removeItem(VornForm& form, const wxString& header, const wxString& label);
    void itemEnabled(VornForm& form, const wxString& header, const wxString& label, bool enabled);
    void itemChecked(VornForm& form, const wxString& header, const wxString& label, bool checked);
    void itemVisible(VornForm& form, const wxString& header, const wxString& label, bool visible);
    void set_menuType(VornForm& form, const wxString& type);
};
} // namespace kroMenu
