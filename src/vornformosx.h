// The form window of this platform: places the plug-in's view over the
// client area, keeps it the client area's size and wires the Exit item.
#pragma once

#include "vornform.h"

class FlashViewOSX;

// The plug-in's view of any form window (parent for modules' own views), or null.
wxWindow* PluginViewOf(wxWindow* form);

class VornFormOSX : public VornForm
{
public:
    VornFormOSX(const createParams_t& params, CPackage* package, CPackageForm* form, wxWindow* parent, wxWindowID id,
                const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                const wxString& name = "VornFormOSX");
    ~VornFormOSX() override;

    void CreateInstance();
    // The plug-in's view (parent for modules' own views), or null.
    wxWindow* GetNSView();
    FlashViewOSX* GetFlashView();
    void SetFocusOnFlash();

private:
    void OnSize(wxSizeEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
};
