// One URL request of the plug-in, as the host keeps it (owned by FlashHost).
// Main thread only.
#pragma once

#include "platform/npapi/npapi.h"

#include <wx/event.h>

#include <cstdint>

class FlashHttp : public wxEvtHandler
{
public:
    explicit FlashHttp(int formId) : m_formId(formId) {}
    ~FlashHttp() override = default;

    virtual NPError GetURL(NPP npp, const char* url, const char* target) = 0;
    virtual NPError PostURL(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                            bool isFile) = 0;
    virtual NPError GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) = 0;
    virtual NPError PostURLNotify(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                                  bool isFile, void* notifyData) = 0;
    // True once the request has finished, successfully or not.
    virtual bool IsComplete() = 0;

    int GetFormId() const { return m_formId; }

protected:
    int m_formId;

private:
    wxDECLARE_ABSTRACT_CLASS(FlashHttp);
    wxDECLARE_EVENT_TABLE();
};
