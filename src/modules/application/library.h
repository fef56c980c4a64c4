// kro.Application.Library: writes the files the package carries out to
// disk, or reads one of them as text. Names are the package's, exact and
// case-sensitive.
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

#include <string>

namespace kroApplication
{
class Library : public EventDispatcher
{
public:
    Library(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~Library() override = default;

    // The file as text (byte-order mark, else UTF-8, else ISO-8859-1); empty when there is none.
    wxString extractToVar(const wxString& name);
    // Writes the file's bytes over path; folders are not made.
    bool extractToFile(const wxString& name, const wxString& path);
    // The same, into the working folder.
    bool extractToExecPath(const wxString& name, const wxString& fileName);
    // Every file into folder under its own name, in name order; the first failure stops it.
    bool extractAllToDir(const wxString& folder);
    bool extractAllToExecPath();

    void SendCompleteEvent(const wxString& text);
    void SendIOErrorEvent();

    // Whether a packaged name stays inside the folder it is extracted to.
    static bool StaysInside(const std::wstring& name);
};
} // namespace kroApplication
