// The one script of the process, compiled and run by the default scripting
// component. Without a component (this platform has none) every step fails
// with the component's status and the texts say so.
#pragma once

#include "platform/osa/osa.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The subroutine event that calls handlerName with the arguments as texts.
int32_t CreateMessageEvent(const wxString& handlerName, const std::vector<wxString>& arguments,
                           osa::AppleEvent& event);

class CAppleScriptAPI
{
public:
    static CAppleScriptAPI& GetSingleton();

    void setScript(const wxString& text);
    bool compileScript();
    bool runScript();
    bool runEvent(const wxString& handlerName, const std::vector<wxString>& arguments);
    wxString getProperty(const wxString& name);
    void setProperty(const wxString& name, const wxString& value);
    wxString getResult() const;
    wxString getLastError() const;
    wxString getLastCompileError() const;

private:
    CAppleScriptAPI() = default;
    osa::Component& Component();

    mutable std::mutex m_mutex; // over every field: one script for both threads
    wxString m_compileStatus;
    wxString m_runStatus;
    wxString m_script;
    wxString m_result;
    std::unique_ptr<osa::Component> m_component;
    osa::Desc m_source;
    osa::Desc m_scratch;
    int32_t m_status = 0;
    osa::ID m_scriptId = 0;
    osa::ID m_resultId = 0;
};
