#include "cocoahelper.h"

#include "platform/bundle/bundle.h"
#include "platform/cursor/cursor.h"
#include "platform/displaymodes/displaymodes.h"
#include "platform/interpose/interpose.h"

#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
const char kMmsCfg[] = "/Library/Application Support/Macromedia/mms.cfg";
const char kVersionFile[] = "/Library/Internet Plug-Ins/Flash Player.plugin/Contents/version.plist";
const char kCanDragKey[] = "kro-can-drag";

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::string Bytes(const wxString& text) { return text.utf8_string(); }

wxFileName Folder(const char* base, const wxString& leaf)
{
    wxFileName folder = wxFileName::DirName(wxString::FromUTF8(base ? base : ""));
    folder.AppendDir(leaf);
    return folder;
}

// The folder path without its trailing separator.
std::string FolderBytes(const wxFileName& folder)
{
    std::string path = Bytes(folder.GetPath());
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

GtkWindow* FrameOf(wxWindow* window)
{
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    GtkWidget* widget = top ? top->GetHandle() : nullptr;
    return widget && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}
} // namespace

extern "C" int kro_redirect_path(const char* path, char* out, size_t outSize)
{
    const CocoaHelper& helper = CocoaHelper::GetSingleton();
    if (!helper.IsHooked())
        return 0;
    const std::string to = helper.OverridePathBytes(path);
    if (to == path)
        return 0;
    if (to.size() + 1 > outSize)
        return -1;
    std::memcpy(out, to.c_str(), to.size() + 1);
    return 1;
}

CocoaHelper& CocoaHelper::GetSingleton()
{
    // Never destroyed: the file-call wrappers read the rules until the very
    // end, from exit handlers too.
    static CocoaHelper* helper = new CocoaHelper;
    return *helper;
}

wxString CocoaHelper::GetResourceDir() const
{
    return wxString::FromUTF8(platform::bundle::ResourcePath());
}

void CocoaHelper::InitHooking()
{
    if (m_hooked)
        return;
    // The user folders of this platform in place of Preferences, Caches and
    // Application Support.
    m_preferencesFolder = Folder(g_get_user_config_dir(), "Macromedia");
    m_cachesFolder = Folder(g_get_user_cache_dir(), "Adobe");
    m_applicationFolder =
        Folder(g_get_user_data_dir(), wxString::FromUTF8(platform::bundle::BundleName()));

    const std::string appFolder = FolderBytes(m_applicationFolder);
    struct stat st;
    if (::stat(appFolder.c_str(), &st) != 0)
    {
        // The user's data folder may not exist yet on a fresh account; it is
        // made private, as that folder's convention asks.
        const char* dataHome = g_get_user_data_dir();
        if (dataHome && ::stat(dataHome, &st) != 0)
            g_mkdir_with_parents(dataHome, 0700);
        ::mkdir(appFolder.c_str(), 0777); // only the last level; a failure shows in later calls
    }
    // The rules map <preferences>/Macromedia/... and <caches>/Adobe/... to
    // those names inside the application folder. The plug-in makes
    // "Macromedia" and "Adobe" at their own places (not redirected), so
    // without these two every folder it makes below them would fail.
    for (const wxFileName* folder : {&m_preferencesFolder, &m_cachesFolder})
        ::mkdir((appFolder + "/" + Bytes(folder->GetDirs().Last())).c_str(), 0777);

    const std::string pref = FolderBytes(m_preferencesFolder);
    const std::string caches = FolderBytes(m_cachesFolder);
    m_prefPrefix = pref + "/";
    m_prefParent = WithSlash(pref.substr(0, pref.find_last_of('/')));
    m_cachesPrefix = caches + "/";
    m_cachesParent = WithSlash(caches.substr(0, caches.find_last_of('/')));
    m_appPrefix = appFolder + "/";
    m_mmsTarget = WithSlash(Bytes(GetResourceDir())) + "mms.cfg";
    m_versionTarget = WithSlash(Bytes(m_pluginPath)) + "Contents/version.plist";

    platform::cursor::DisableHiding();
    m_hooked = true;
}

std::string CocoaHelper::OverridePathBytes(const std::string& path) const
{
    if (!m_hooked)
        return path;
    auto starts = [&](const std::string& prefix) { return path.compare(0, prefix.size(), prefix) == 0; };
    if (starts(m_prefPrefix))
        return m_appPrefix + path.substr(m_prefParent.size());
    if (starts(m_cachesPrefix))
        return m_appPrefix + path.substr(m_cachesParent.size());
    if (starts(kMmsCfg))
        return m_mmsTarget;
    if (starts(kVersionFile))
        return m_versionTarget;
    return path;
}

wxString CocoaHelper::OverridePath(const wxString& path) const
{
    const std::string bytes = Bytes(path);
    const std::string to = OverridePathBytes(bytes);
    return to == bytes ? path : wxString::FromUTF8(to);
}

void CocoaHelper::SetWindowCanDrag(wxWindow* window, bool canDrag)
{
    if (GtkWindow* frame = FrameOf(window))
        g_object_set_data(G_OBJECT(frame), kCanDragKey, GINT_TO_POINTER(canDrag ? 1 : 0));
}

bool CocoaHelper::CanDragWindow(wxWindow* window) const
{
    GtkWindow* frame = FrameOf(window);
    return frame && GPOINTER_TO_INT(g_object_get_data(G_OBJECT(frame), kCanDragKey)) != 0;
}

bool CocoaHelper::BeginWindowDrag(wxWindow* window)
{
    if (!CanDragWindow(window))
        return false;
    const wxPoint at = wxGetMousePosition();
    gtk_window_begin_move_drag(FrameOf(window), 1, at.x, at.y, gtk_get_current_event_time());
    return true;
}

void CocoaHelper::MakeWindowBorderless(wxWindow* window)
{
    if (GtkWindow* frame = FrameOf(window))
        gtk_window_set_decorated(frame, FALSE);
}

wxRect CocoaHelper::ConstrainToArea(const wxRect& frame, const wxRect& area)
{
    if (area.Contains(frame))
        return frame;
    int x = frame.x, top = frame.y, w = frame.width, h = frame.height;
    const int right = area.x + area.width;
    // A frame wider than the area ends with its left edge at the area's.
    if (x + w > right)
        x -= x + w - right;
    x = std::max(x, area.x);
    // The bottom edge first, then the top edge wins.
    top = std::min(top, area.y + area.height - h);
    if (h > area.height)
    {
        top = area.y;
        h = area.height;
    }
    else if (top < area.y)
        top = area.y;
    return wxRect(x, top, w, h);
}

void CocoaHelper::ConstrainWindowToScreen(wxWindow* window)
{
    wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
    if (!top)
        return;
    const std::optional<wxRect> area = platform::displaymodes::MainWorkArea();
    if (!area)
        return;
    const wxRect frame = top->GetRect();
    const wxRect moved = ConstrainToArea(frame, *area);
    if (moved != frame)
    {
        top->SetSize(moved);
        top->Refresh();
    }
}
