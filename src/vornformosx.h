// The form on this platform: the frame, its plug-in view and instance.
#pragma once

#include "flashhost/flashinstance.h"
#include "vornform.h"

class CPackage;
class CPackageForm;
class FlashViewOSX;

class VornFormOSX : public VornForm
{
public:
    VornFormOSX(const createParams_t& params, CPackage* package, CPackageForm* record, wxWindow* parent,
                int32_t formId, const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                const wxString& name);
    ~VornFormOSX() override;

    // The plug-in view's window to the front, with the keyboard focus.
    void SetFocusOnFlash();
    wxWindow* GetNSView() const;

private:
    void OnClose(wxCloseEvent& event);

    FlashViewOSX* m_view = nullptr;
    CPackageForm* m_record = nullptr;
};
