/*
 * Answers what a movie asks about the running program, such as its arguments, variables and bundle
 * path, and passes speech on to an object it owns. Lookups that find nothing give the kNotFound
 * marker instead of failing. The window functions go straight to GTK and GDK, and delay blocks the
 * thread that calls it.
 */
#include "modules/application/application.h"

#include "app.h"
#include "builder_package/package.h"
#include "encryption/encryptedstring.h"
#include "modules/application/speechlinux.h"
#include "platform/bundle/bundle.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kroApplication
{
namespace
{
// "/opt/Demo.app" gives "/opt"; a path without a slash gives empty text.
std::string Parent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash);
}
} // namespace

const char Application::kNotFound[] = "kro_notFound";

Application::Application(int formId, int instanceId)
    : EventDispatcher(formId, instanceId), m_speech(std::make_unique<SpeechLinux>(formId, instanceId))
{
    m_speech->Initialise();
}

// Shutdown comes before the member's own destructor, while the speech object is still whole.
Application::~Application() { m_speech->Shutdown(); }

wxString Application::getCMDParams(int32_t index) const
{
    const wxAppConsole* app = wxAppConsole::GetInstance();
    // Index 0, the program itself, counts as not found. With argc 3, indexes 1 and 2 are valid.
    if (!app || index < 1 || index >= app->argc)
        return kNotFound;
    return app->argv[index];
}

wxString Application::getEnvVar(const wxString& name) const
{
    wxString value;
    // A variable that is set but empty gives empty text, not the marker.
    return wxGetEnv(name, &value) ? value : wxString(kNotFound);
}

void Application::setEnvVar(const wxString& name, const wxString& value) const { wxSetEnv(name, value); }

wxString Application::getGlobalVar(const wxString& name) const
{
    const CPackage* package = App::GetSingleton().m_package.get();
    if (!package)
        return kNotFound;
    const auto it = package->m_globalVars.find(name.ToStdWstring());
    // A name stored with a null value is treated like an unknown name.
    if (it == package->m_globalVars.end() || !it->second)
        return kNotFound;
    return wxString(it->second->GetString());
}

wxString Application::getSecureVar(const wxString& name) const
{
    const CPackage* package = App::GetSingleton().m_package.get();
    const CEncryptedString* value = package ? package->FindSecureVar(name.ToStdWstring()) : nullptr;
    return value ? wxString(value->GetString()) : wxString(kNotFound);
}

wxString Application::get_filename() const
{
    const std::string bundle = platform::bundle::BundlePath();
    // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
    return wxString::FromUTF8(bundle.substr(bundle.find_last_of('/') + 1));
}

wxString Application::get_path() const
{
    return wxString::FromUTF8(Parent(platform::bundle::BundlePath()) + "/");
}

// With the server's time, not "now" of no one: the window manager takes it as a fresh request.
void Application::Activate(wxTopLevelWindow& window)
{
    GtkWindow* gtk = GTK_WINDOW(window.GetHandle());
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk));
    // A widget has no GdkWindow before it is realised, and the server time used below can be asked
    // of X11 windows alone.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk))
        return;
    gtk_window_present_with_time(gtk, gdk_x11_get_server_time(gdk));
}

// The frame's own Lower restacks its client area inside it, not the frame.
void Application::SendBehind(wxTopLevelWindow& window)
{
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.GetHandle()));
    if (gdk)
        gdk_window_lower(gdk);
}

bool Application::say(const wxString& text, bool async) { return m_speech->Say(text, async); }

// Negative values become 0 and 70000 becomes 65535, so a bad argument cannot block the thread for
// much over a minute.
int32_t Application::DelayMilliseconds(int32_t ms) { return std::clamp<int32_t>(ms, 0, 65535); }

// sleep_for goes on sleeping when a signal (a child's end) interrupts it.
void Application::delay(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(DelayMilliseconds(ms))); }
} // namespace kroApplication
