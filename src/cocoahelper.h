// Keeps the plug-in's own data with the application: its preferences and
// caches go to a folder of the application, its mms.cfg comes from the
// bundle and its version file from the plug-in that was loaded. Also small
// window services for the forms.
#pragma once

#include <wx/filename.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <atomic>
#include <string>

class wxWindow;

class CocoaHelper
{
public:
    static CocoaHelper& GetSingleton();

    wxString GetResourceDir() const;

    // Fills the folders and turns on the redirection and the cursor rule.
    // Once, on the main thread, after the plug-in has been initialised.
    void InitHooking();
    bool IsHooked() const { return m_hooked; }

    // The path to use instead of this one (the same when no rule matches).
    wxString OverridePath(const wxString& path) const;
    // The same on the bytes a file call receives; any thread.
    std::string OverridePathBytes(const std::string& path) const;

    void SetPluginPath(const wxString& path) { m_pluginPath = path; }
    const wxString& GetPluginPath() const { return m_pluginPath; }

    const wxFileName& GetPreferencesFolder() const { return m_preferencesFolder; }
    const wxFileName& GetCachesFolder() const { return m_cachesFolder; }
    const wxFileName& GetApplicationFolder() const { return m_applicationFolder; }

    // Window services; main thread. `window` is any window inside the frame.
    void SetWindowCanDrag(wxWindow* window, bool canDrag);
    bool CanDragWindow(wxWindow* window) const;
    // Starts moving the frame with the pointer if it may be dragged.
    bool BeginWindowDrag(wxWindow* window);
    void MakeWindowBorderless(wxWindow* window);
    void ConstrainWindowToScreen(wxWindow* window);

    // Where a frame goes so that it lies inside the screen's work area (X11
    // coordinates, origin top left). The width never changes.
    static wxRect ConstrainToArea(const wxRect& frame, const wxRect& area);

private:
    CocoaHelper() = default;

    wxFileName m_preferencesFolder;
    wxFileName m_cachesFolder;
    wxFileName m_applicationFolder;
    wxString m_pluginPath;

    // The rules as bytes, fixed before m_hooked is set.
    std::string m_prefParent, m_prefPrefix;
    std::string m_cachesParent, m_cachesPrefix;
    std::string m_appPrefix;
    std::string m_mmsTarget, m_versionTarget;
    std::atomic<bool> m_hooked{false};
};
