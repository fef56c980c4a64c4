// The kro.Application object: the road of window events to the movie, its
// speech, and what the movie reads about the running program.
#pragma once

#include "eventdispatcher.h"
#include "modules/application/speech.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

class wxTopLevelWindow;

namespace kroApplication
{
class Application : public EventDispatcher
{
public:
    Application(int formId, int instanceId);
    ~Application() override;

    // What the text getters answer when there is nothing; the command makes it JSON null.
    static const char kNotFound[];

    // Argument number index of the program as the GUI library received it; 0 is the program itself.
    wxString getCMDParams(int32_t index) const;
    wxString getEnvVar(const wxString& name) const;
    void setEnvVar(const wxString& name, const wxString& value) const;
    // The package's variables, by exact name.
    wxString getGlobalVar(const wxString& name) const;
    wxString getSecureVar(const wxString& name) const;
    // The bundle's own name ("Demo.app"), and the folder holding it with a trailing "/".
    wxString get_filename() const;
    wxString get_path() const;

    bool say(const wxString& text, bool async);

    // Brings the window in front of every other program's windows, or behind them.
    static void Activate(wxTopLevelWindow& window);
    static void SendBehind(wxTopLevelWindow& window);

    // Sleeps the calling thread, clamped to 0..65535 ms.
    static void delay(int32_t ms);
    static int32_t DelayMilliseconds(int32_t ms);

private:
    std::unique_ptr<Speech> m_speech;
};
} // namespace kroApplication
