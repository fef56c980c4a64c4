// A form: one native window holding one plug-in instance.
#pragma once

#include <wx/frame.h>
#include <wx/string.h>

class FlashInstance;

class VornForm : public wxFrame
{
public:
    VornForm() = default;
    ~VornForm() override = default;

    unsigned GetFormId() const { return m_formId; }
    const wxString& GetFormName() const { return m_formName; }
    FlashInstance* GetFlashInstance() const { return m_pFlash; }

    // False while the form plays a movie below SWF 9 through the loader movie.
    bool m_isAs3Movie = true;
    // The temporary copy of such a movie.
    wxString m_swfTempPath;

protected:
    unsigned m_formId = 0;
    wxString m_formName;
    FlashInstance* m_pFlash = nullptr;
};
