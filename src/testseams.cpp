#include "testseams.h"

#if KRO_TEST_SEAMS

#include "app.h"
#include "commandcentre.h"
#include "modules/dialogs/dialogrunner.h"
#include "modules/pdf/pdfpoppler.h"
#include "platform/displaymodes/displaymodes.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>

#include <glib.h>

namespace
{
struct Seams
{
    std::mutex mutex;
    std::string log;
    std::deque<std::string> answers;

    void Write(const char* kind, const wxString& caption, const wxString& message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (FILE* f = std::fopen(log.c_str(), "a"))
        {
            wxString text = message;
            text.Replace("\n", " ");
            std::fprintf(f, "%s %s|%s\n", kind, static_cast<const char*>(caption.utf8_str()),
                         static_cast<const char*>(text.utf8_str()));
            std::fclose(f);
        }
    }
    // Takes a "hold <path>" answer when one is next, and answers the path.
    std::string TakeHold()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (answers.empty() || answers.front().rfind("hold ", 0) != 0)
            return std::string();
        std::string path = answers.front().substr(5);
        answers.pop_front();
        return path;
    }
    std::string Next()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (answers.empty())
            return std::string();
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
};

// kro.Dialogs: "box <style>[ <yes>/<no>] <caption>|<message>", "input
// <caption>|<message>|<default>", "open[ multiple] <title>|<folder>|<file>|<wildcard>",
// "save" the same, "folder <title>|<folder>"; a box with more than OK takes "no" or "cancel" as its
// negative answer and anything else as OK or Yes; prompts and panels take
// "text <typed text or path>" (several paths split at tabs), anything else cancels.
// An answer "hold <path>" keeps the dialog up, running the main loop as a
// modal dialog does, until a file of that path exists; the next answer then
// answers it.
void HoldDialog(Seams& seams, const kroDialogs::DialogRequest& r)
{
    const std::string path = seams.TakeHold();
    if (path.empty())
        return;
    seams.Write("hold", r.caption, r.message);
    bool tick = false;
    const guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean
        {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_CONTINUE;
        },
        &tick);
    // As a modal dialog's own event loop does, events posted to the
    // toolkit's handlers are handled while it waits.
    while (!wxFileExists(wxString::FromUTF8(path)))
    {
        g_main_context_iteration(nullptr, TRUE);
        if (wxTheApp)
            wxTheApp->ProcessPendingEvents();
    }
    g_source_remove(timer);
}

kroDialogs::DialogAnswer AnswerDialog(Seams& seams, const kroDialogs::DialogRequest& r)
{
    HoldDialog(seams, r);
    using Kind = kroDialogs::DialogRequest::Kind;
    kroDialogs::DialogAnswer answer;
    if (r.kind == Kind::Message)
    {
        wxString kind = wxString::Format("box 0x%lx", r.style);
        if (!r.yesLabel.empty())
            kind << " " << r.yesLabel << "/" << r.noLabel;
        seams.Write(kind.utf8_str(), r.caption, r.message);
        const bool choice = (r.style & (wxCANCEL | wxNO)) != 0;
        const std::string a = choice ? seams.Next() : std::string();
        const bool negative = a == "no" || a == "cancel";
        answer.button = negative ? ((r.style & wxNO) ? wxID_NO : wxID_CANCEL)
                                 : ((r.style & wxYES) ? wxID_YES : wxID_OK);
        return answer;
    }
    const char* kind = r.kind == Kind::Text     ? "input"
                       : r.kind == Kind::Save   ? "save"
                       : r.kind == Kind::Folder ? "folder"
                       : (r.style & wxFD_MULTIPLE) ? "open multiple"
                                                   : "open";
    const wxString detail = r.kind == Kind::Text     ? r.message + "|" + r.value
                            : r.kind == Kind::Folder ? r.directory
                                                     : r.directory + "|" + r.filename + "|" + r.wildcard;
    seams.Write(kind, r.caption, detail);
    const std::string a = seams.Next();
    if (a.rfind("text ", 0) != 0)
        return answer;
    answer.button = wxID_OK;
    answer.text = wxString::FromUTF8(a.substr(5));
    if (r.kind != Kind::Text)
        for (const wxString& path : wxSplit(answer.text, '\t', 0))
            if (!path.empty())
                answer.paths.push_back(path);
    return answer;
}

// The display layer's own X connections: KRO_TEST_X_OPENS names a file that
// gets a line for each one opened; with KRO_TEST_X_OPEN_FAILS=1 every open fails.
std::string g_openLog;
bool g_opensFail = false;

Display* OpenForTests(const char* name)
{
    if (!g_openLog.empty())
        if (FILE* f = std::fopen(g_openLog.c_str(), "a"))
        {
            std::fprintf(f, "open %s\n", name ? name : "");
            std::fclose(f);
        }
    return g_opensFail ? nullptr : XOpenDisplay(name);
}

void InstallDisplaySeams()
{
    const char* log = std::getenv("KRO_TEST_X_OPENS");
    const char* fail = std::getenv("KRO_TEST_X_OPEN_FAILS");
    g_openLog = log ? log : "";
    g_opensFail = fail && std::string(fail) == "1";
    if (!g_openLog.empty() || g_opensFail)
        platform::displaymodes::testing::SetOpener(OpenForTests);
}

void InstallDialogSeams()
{
    const char* log = std::getenv("KRO_TEST_DIALOG_LOG");
    if (!log || !*log)
        return;
    auto seams = std::make_shared<Seams>();
    seams->log = log;
    if (const char* answers = std::getenv("KRO_TEST_ANSWERS"))
    {
        std::ifstream in(answers);
        for (std::string line; std::getline(in, line);)
            seams->answers.push_back(line);
    }
    AppDialogs d;
    d.password = [seams](const wxString& message, const wxString& caption) -> std::optional<wxString>
    {
        seams->Write("password", caption, message);
        const std::string a = seams->Next();
        if (a.rfind("text ", 0) == 0)
            return wxString::FromUTF8(a.substr(5));
        return std::nullopt;
    };
    d.yesNo = [seams](const wxString& message, const wxString& caption)
    {
        seams->Write("question", caption, message);
        return seams->Next() != "no";
    };
    d.warning = [seams](const wxString& message, const wxString& caption)
    { seams->Write("warning", caption, message); };
    App::GetSingleton().SetDialogs(std::move(d));
    SetMessageBoxHandler([seams](const wxString& text, const wxString& caption)
                         { seams->Write("message", caption, text); });
    kroDialogs::SetDialogRunner([seams](const kroDialogs::DialogRequest& r) { return AnswerDialog(*seams, r); });
}

// KRO_TEST_PDF_DRAWINGS names a file that gets the milliseconds of each
// drawing poppler makes on the main thread for a PDF view, one a line.
void InstallPdfSeams()
{
    const char* path = std::getenv("KRO_TEST_PDF_DRAWINGS");
    if (!path || !*path)
        return;
    auto out = std::make_shared<std::ofstream>(path, std::ios::app);
    kroPDF::WatchMainDrawings([out](double ms) { *out << ms << std::endl; });
}
} // namespace

void InstallTestSeams()
{
    InstallDialogSeams();
    InstallDisplaySeams();
    InstallPdfSeams();
}
#else
// A build without the seams reads no variable and changes nothing.
void InstallTestSeams() {}
#endif
