#include "vornapp.h"

#include "app.h"
#include "commandcentre.h"
#include "testseams.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

wxBEGIN_EVENT_TABLE(VornApp, wxApp)
wxEND_EVENT_TABLE()

wxIMPLEMENT_APP_NO_MAIN(VornApp);

void PrepareProcess()
{
    // The GUI would otherwise set the locale from the environment again.
    gtk_disable_setlocale();
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    setenv("GDK_BACKEND", "x11", 1);
    gdk_set_allowed_backends("x11");
}

bool VornApp::OnInit()
{
    SetAppDisplayName(GetAppName());
    InstallTestSeams();
    if (App::GetSingleton().Initialise(true))
        return true;
    App::GetSingleton().Shutdown();
    return false;
}

int VornApp::OnRun()
{
    wxApp::OnRun();
    return App::GetSingleton().m_exitCode;
}

int VornApp::OnExit()
{
    App::GetSingleton().Shutdown();
    // A command that shutdown left running goes on on its own thread: the
    // library's clean-up would wait for it, and the static objects would go
    // from under it. Everything of ours is shut down by now.
    if (CommandCentre::GetSingleton().CommandLeftRunning())
    {
        std::fflush(nullptr);
        _exit(App::GetSingleton().m_exitCode);
    }
    wxApp::OnExit();
    return App::GetSingleton().m_exitCode;
}

void VornApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                              const wxChar* msg)
{
    std::fprintf(stderr, "assertion failed: %s %s at %s:%d %s\n", static_cast<const char*>(wxString(cond).utf8_str()),
                 static_cast<const char*>(wxString(msg).utf8_str()),
                 static_cast<const char*>(wxString(file).utf8_str()), line,
                 static_cast<const char*>(wxString(func).utf8_str()));
}
