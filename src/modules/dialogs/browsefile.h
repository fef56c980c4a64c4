// The open panel of kro.Dialogs, and the file-type filters the movie gives it.
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The extensions a filter allows ("Text|*.txt|Pictures|*.jpg;*.png"), in
// their own letter case; none when it allows every file.
std::optional<std::vector<wxString>> Vorn_GetTypesFromFilter(const wxString& filter);
// The same for one pattern ("*.jpg;*.png"); lower gets the types in lower case.
std::optional<std::vector<wxString>> Vorn_GetTypesFromExtension(const wxString& pattern,
                                                                 std::vector<wxString>& lower);
// The toolkit's wildcard for those types, as the movie gave them ("*" for
// every file); the open panel matches them through a TypeMatcher.
wxString WildcardOfTypes(const std::optional<std::vector<wxString>>& types);

// Which file names (UTF-8) the open panel lists: those that end in "." and one
// of the types, their letters in any case as the movie expects. Both sides are
// compared in GLib's full Unicode case folding, so that a title-case letter
// such as U+01C5 matches its upper and lower case, and "ß" matches "SS". Every
// name without types; none that is null.
class TypeMatcher
{
public:
    explicit TypeMatcher(const std::vector<wxString>& types);
    bool operator()(const char* name) const;

private:
    std::vector<std::string> m_suffixes; // "." and a type, folded
};

class BrowseFile : public EventDispatcher
{
public:
    BrowseFile(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}

    // Settings, kept between shows.
    void setAllowMulitple(bool allow);
    void setButtonText(const wxString& text);
    void setDefaultDirectory(const wxString& path);
    void setDefaultFilename(const wxString& name);
    void setDialogText(const wxString& text);
    void setFilter(const wxString& filter);
    void setTitle(const wxString& title);

    // Main thread. The chosen paths; none when cancelled. multiple tells
    // whether the panel allowed several.
    std::vector<wxString> show(bool* multiple = nullptr);

    void SendSelectEvent(const wxString& path) const;
    void SendSelectMultipleEvent(const std::vector<wxString>& paths) const;
    void SendCancelEvent() const;

private:
    void showCocoaNative(std::vector<wxString>& paths, bool& multiple);
    void Set(wxString BrowseFile::*setting, const wxString& value);

    mutable std::mutex m_mutex;
    bool m_allowMultiple = false;
    wxString m_buttonText;
    wxString m_defaultDirectory;
    wxString m_defaultFilename;
    wxString m_dialogText;
    wxString m_filter;
    wxString m_title;
};
