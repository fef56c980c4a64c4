#include "modules/menu/mainmenu.h"

#include "vornform.h"

#include <wx/menu.h>

namespace kroMenu
{
namespace
{
// An item with the movie's label exactly, the empty label too (the toolkit
// asserts on an empty label unless the id is one of its stock ids).
class MovieItem : public wxMenuItem
{
public:
    MovieItem(wxMenu* menu, int id, const wxString& label, const wxString& help, wxItemKind kind)
        : wxMenuItem(menu, id, label.empty() ? wxString(" ") : label, help, kind)
    {
        m_text = label;
    }
};

// The first menu of the form's menu bar with that title (mnemonic marks ignored).
wxMenu* HeaderMenu(VornForm& form, const wxString& header)
{
    wxMenuBar* bar = form.GetMenu();
    const int pos = bar->FindMenu(header);
    return pos == wxNOT_FOUND ? nullptr : bar->GetMenu(pos);
}

// The first item of that label in the header's menu or its submenus
// (mnemonic marks and accelerators ignored).
wxMenuItem* HeaderItem(VornForm& form, const wxString& header, const wxString& label)
{
    wxMenu* menu = HeaderMenu(form, header);
    if (!menu)
        return nullptr;
    const int id = menu->FindItem(label);
    return id == wxNOT_FOUND ? nullptr : menu->FindItem(id);
}

// The toolkit only draws a check mark on a check item (Check on a plain item
// fails an assertion and does nothing), so a plain item that gets one is
// replaced by a check item at its place with its id, label, help and state.
wxMenuItem* Checkable(wxMenuItem* item)
{
    if (item->IsCheckable())
        return item;
    wxMenu* menu = item->GetMenu();
    size_t pos = 0;
    if (!menu || !menu->FindChildItem(item->GetId(), &pos))
        return nullptr;
    const int id = item->GetId();
    const wxString label = item->GetItemLabel();
    const wxString help = item->GetHelp();
    const bool enabled = item->IsEnabled();
    menu->Destroy(item);
    wxMenuItem* check = menu->Insert(pos, new MovieItem(menu, id, label, help, wxITEM_CHECK));
    check->Enable(enabled);
    return check;
}

// A click toggles a check item by itself; the mark stays what the movie set,
// as on a plain item with a mark. The click goes on to the form.
void KeepCheckMark(wxCommandEvent& event)
{
    event.Skip();
    auto* menu = wxDynamicCast(event.GetEventObject(), wxMenu);
    wxMenuItem* item = menu ? menu->FindChildItem(event.GetId()) : nullptr;
    if (item && item->IsCheckable())
        item->Check(!event.IsChecked());
}
} // namespace

void MainMenu::insertHeader(VornForm& form, const wxString& header)
{
    if (header.empty()) // the toolkit refuses a menu without a title
        return;
    auto* menu = new wxMenu;
    menu->Bind(wxEVT_MENU, KeepCheckMark);
    if (!form.GetMenu()->Append(menu, header))
        delete menu;
}

void MainMenu::removeHeader(VornForm& form, const wxString& header)
{
    wxMenuBar* bar = form.GetMenu();
    const int pos = bar->FindMenu(header);
    if (pos != wxNOT_FOUND)
        delete bar->Remove(pos);
}

void MainMenu::insertItem(VornForm& form, const wxString& header, const wxString& label)
{
    if (wxMenu* menu = HeaderMenu(form, header))
        menu->Append(new MovieItem(menu, GenerateId(), label, wxString(), wxITEM_NORMAL));
}

void MainMenu::insertDivider(VornForm& form, const wxString& header)
{
    if (wxMenu* menu = HeaderMenu(form, header))
        menu->AppendSeparator();
}

void MainMenu::removeItem(VornForm& form, const wxString& header, const wxString& label)
{
    if (wxMenuItem* item = HeaderItem(form, header, label))
        item->GetMenu()->Destroy(item);
}

void MainMenu::itemEnabled(VornForm& form, const wxString& header, const wxString& label, bool enabled)
{
    if (wxMenuItem* item = HeaderItem(form, header, label))
        item->Enable(enabled);
}

void MainMenu::itemChecked(VornForm& form, const wxString& header, const wxString& label, bool checked)
{
    wxMenuItem* item = HeaderItem(form, header, label);
    if (item && (item = Checkable(item)))
        item->Check(checked);
}

void MainMenu::itemVisible(VornForm&, const wxString&, const wxString&, bool) {}

void MainMenu::set_menuType(VornForm&, const wxString&) {}
} // namespace kroMenu
