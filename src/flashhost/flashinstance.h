// One plug-in instance, playing the movie of one form.
#pragma once

#include <wx/string.h>

class FlashInstance
{
public:
    virtual ~FlashInstance() = default;

    int GetFormId() const { return m_formId; }

    // Calls into the movie with an ExternalInterface invoke request; answers
    // the movie's reply text. Main thread only.
    virtual wxString CallFunction(const wxString& request);

protected:
    int m_formId = -1;
};
