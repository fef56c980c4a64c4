// System services that the Mac build took from Cocoa and its neighbours;
// here they come from POSIX, GLib and GIO.
#pragma once

#include <wx/string.h>

#include <cstdint>

class CocoaHelp
{
public:
    static CocoaHelp& GetSingleton();

    // Bytes of physical memory.
    uint64_t GetTotalRam();
    // True for root and for members of the groups sudo, wheel or admin.
    bool IsAdmin();
    // The kernel release as "major.minor.patch", missing parts 0.
    wxString GetVerString();
    // The first preferred language (for example "en"); empty for C/POSIX.
    wxString GetLanguage();

    // The default sound output (platform/mixer): its id, 0 for none; its
    // level from 0.0 to 1.0, 0.0 without an output. Setting a level below
    // 0.001 mutes and keeps the level; another level from 0.0 to 1.0 is set
    // and unmutes; anything else changes nothing.
    uint32_t GetDefaultOutputDeviceID();
    float GetMasterVolume();
    void SetMasterVolume(float level);

    // Removes the item at path; a folder with everything in it. Symbolic
    // links are removed, never followed. True only when all of it went.
    bool DeleteFolder(const wxString& path);
    // The kind text of the item ("folder", "plain text document"); a
    // leading "~" or "~user" is expanded. Empty when there is none.
    wxString GetFileType(const wxString& path);

private:
    CocoaHelp() = default;
};
