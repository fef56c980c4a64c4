// The object of kro.System.Paths: where the user's special folders are.
// Each folder comes without a trailing separator, or empty when there is
// none; the folders of other platforms are always empty.
#pragma once

#include <wx/string.h>

class SysPaths
{
public:
    // The folder kinds GetMacDir finds, and makes when they are missing.
    enum class FolderType
    {
        Desktop,
        Fonts,
        Preferences,
    };

    virtual ~SysPaths() = default;

    wxString desktop() { return GetMacDir(FolderType::Desktop); }
    wxString fonts() { return GetMacDir(FolderType::Fonts); }
    wxString personal();
    wxString preferences() { return GetMacDir(FolderType::Preferences); }
    wxString temp();
    wxString sandbox() { return GetSandboxDir(); }

    // The XDG folder of that kind (created, private, when missing); empty
    // when it cannot be made.
    wxString GetMacDir(FolderType type);
    // The application folder that start-up made for the plug-in's data.
    wxString GetSandboxDir();
};
