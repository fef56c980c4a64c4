// The one shell of the process: runs a command line through /bin/sh, waits
// for it and keeps its combined output and exit status.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <mutex>
#include <string>

class CMacShellAPI
{
public:
    static CMacShellAPI& GetSingleton();

    // False for an empty line or a shell that could not start; a command
    // that fails inside the shell is still true.
    bool exec(const wxString& command);
    wxString getOutput() const;
    int32_t getExitCode() const;
    // exec returns only once the command has ended.
    bool getIsRunning() const { return false; }
    void Close() {}

    // Output bytes as text: UTF-8 when they are UTF-8, else ISO-8859-1.
    static wxString DecodeOutput(const std::string& bytes);

private:
    CMacShellAPI() = default;

    mutable std::mutex m_mutex;
    wxString m_output;
    int32_t m_exitCode = 0;
};
