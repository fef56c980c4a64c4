#include "vornformosx.h"

#include "builder_package/packageform.h"
#include "commandcentre.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"

VornFormOSX::VornFormOSX(const createParams_t& params, CPackage*, CPackageForm* record, wxWindow* parent,
                         int32_t formId, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style, const wxString& name)
    : m_record(record)
{
    Create(parent, wxID_ANY, title, pos, size, style, name);
    m_formId = static_cast<unsigned>(formId);
    m_formName = wxString(record->m_name);
    CommandCentre::GetSingleton().AddForm(m_formId, this);
    Bind(wxEVT_CLOSE_WINDOW, &VornFormOSX::OnClose, this);

    FlashHost& host = FlashHost::GetSingleton();
    m_view = new FlashViewOSX(host.GetPluginFuncs(), this, record->m_leftMouseMode, record->m_rightMouseMode);
    m_view->SetFormId(formId);
    m_view->SetFormIdToCocoaView(formId);
    m_pFlash = m_view;
    m_view->New(nullptr, params);
    m_view->Start();
    uint8_t* swf = nullptr;
    int32_t length = 0;
    if (record->UnpackSWFToRam(swf, length))
    {
        m_view->LoadSwfFromRam(reinterpret_cast<const char*>(swf), static_cast<unsigned>(length));
        delete[] swf;
    }
    SetTitle(wxString(record->m_title));
    SetSize(size);
    Show(record->m_visible);
}

VornFormOSX::~VornFormOSX() = default;

wxWindow* VornFormOSX::GetNSView() const { return m_view ? static_cast<wxWindow*>(m_view->GetWindowHandle()) : nullptr; }

void VornFormOSX::SetFocusOnFlash()
{
    Raise();
    if (wxWindow* view = GetNSView())
        view->SetFocus();
}

void VornFormOSX::OnClose(wxCloseEvent&)
{
    CommandCentre::GetSingleton().RemoveForm(m_formId);
    if (m_view)
    {
        m_view->Stop();
        m_view->Destroy();
        delete m_view;
        m_view = nullptr;
        m_pFlash = nullptr;
    }
    Destroy();
}
