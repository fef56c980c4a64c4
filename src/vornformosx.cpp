/*
 * Keeps a plug-in view fitted to a form window. The constructor binds the handlers, makes the view
 * object and then calls Init; later size and focus requests look the view up through PluginViewOf.
 * That lookup is done afresh each time and may give null, so callers test the result before using
 * it.
 */
#include "vornformosx.h"

#include "builder_package/packageform.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"

#include <wx/toplevel.h>

VornFormOSX::VornFormOSX(const createParams_t& params, CPackage* package, CPackageForm* form, wxWindow* parent,
                         wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name)
    : VornForm(params, package, form, parent, id, title, pos, size, style, name)
{
    Bind(wxEVT_SIZE, &VornFormOSX::OnSize, this);
    Bind(wxEVT_MENU, &VornFormOSX::OnAbout, this, 5014);
    Bind(wxEVT_MENU, &VornFormOSX::OnExit, this, 5006);
    CreateInstance();
    Init();
    // There is no application menu here to carry About and Exit, so no menu
    // bar is made until the movie asks for one.
}

VornFormOSX::~VornFormOSX() = default;

void VornFormOSX::CreateInstance()
{
    // A repeated call keeps the first instance instead of replacing a view already in use.
    if (m_pFlash)
        return;
    m_pFlash = new FlashViewOSX(FlashHost::GetSingleton().GetPluginFuncs(), this,
                                m_pForm ? m_pForm->m_leftMouseMode : 0, m_pForm ? m_pForm->m_rightMouseMode : 0);
}

FlashViewOSX* VornFormOSX::GetFlashView() { return dynamic_cast<FlashViewOSX*>(m_pFlash); }

wxWindow* PluginViewOf(wxWindow* form)
{
    // A null window, or one that is not a VornForm, fails this cast and gives null.
    auto* vorn = dynamic_cast<VornForm*>(form);
    auto* flash = vorn ? dynamic_cast<FlashViewOSX*>(vorn->GetFlashInstance()) : nullptr;
    return flash ? flash->GetView() : nullptr;
}

wxWindow* VornFormOSX::GetNSView() { return PluginViewOf(this); }

void VornFormOSX::SetFocusOnFlash()
{
    Raise();
    if (wxWindow* view = GetNSView())
        view->SetFocus();
}

void VornFormOSX::OnSize(wxSizeEvent& event)
{
    if (wxWindow* view = GetNSView())
    {
        const wxSize client = GetClientSize();
        view->SetSize(0, 0, client.x, client.y);
        view->Refresh(false);
    }
    // Passing the event on lets wxWidgets do its own size handling too.
    event.Skip();
}

void VornFormOSX::OnAbout(wxCommandEvent&) {}

// Not forced, so a close handler may still veto it.
void VornFormOSX::OnExit(wxCommandEvent&) { Close(false); }
