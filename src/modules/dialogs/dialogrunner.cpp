/*
 * Turns a DialogRequest into one modal dialog and the user's reaction into a DialogAnswer.
 * RunDialog copies the installed runner under the mutex and calls it, or, when none is installed,
 * goes to Toolkit, which picks a function by the request's kind. Prompts and panels fill in text
 * or paths only after OK, so a cancelled answer carries just its button.
 */
#include "modules/dialogs/dialogrunner.h"

#include "modules/dialogs/browsefile.h"
#include "platform/panels/panels.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filedlgcustomize.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include <mutex>

namespace kroDialogs
{
namespace
{
std::mutex g_runnerMutex;
DialogRunner g_runner;

// The open panel's own text, above the panel's buttons.
class DialogText : public wxFileDialogCustomizeHook
{
public:
    explicit DialogText(const wxString& text) : m_text(text) {}
    void AddCustomControls(wxFileDialogCustomize& customizer) override { customizer.AddStaticText(m_text); }

private:
    wxString m_text;
};

DialogAnswer Message(const DialogRequest& r)
{
    wxMessageDialog dialog(nullptr, r.message, r.caption, r.style);
    if (!r.yesLabel.empty() || !r.noLabel.empty())
        dialog.SetYesNoLabels(r.yesLabel, r.noLabel);
    DialogAnswer answer;
    answer.button = dialog.ShowModal();
    return answer;
}

DialogAnswer Text(const DialogRequest& r)
{
    wxTextEntryDialog dialog(nullptr, r.message, r.caption, r.value, r.style);
    DialogAnswer answer;
    answer.button = dialog.ShowModal();
    if (answer.button == wxID_OK)
        answer.text = dialog.GetValue();
    return answer;
}

// With types given, the part of the wildcard before the first '|' is passed on as the filter's
// label: "Images|*.png" gives "Images".
DialogAnswer File(const DialogRequest& r)
{
    const wxString title = r.caption.empty() ? wxString(wxFileSelectorPromptStr) : r.caption;
    wxFileDialog dialog(nullptr, title, r.directory, r.filename, r.wildcard, r.style);
    // GTK's own patterns match letters in their case only.
    if (!r.types.empty())
        platform::panels::ShowOnlyNames(dialog, r.wildcard.BeforeFirst('|'), TypeMatcher(r.types));
    // The dialog refers to this hook without copying it, so it has to stay alive until ShowModal
    // returns.
    DialogText text(r.dialogText);
    if (!r.dialogText.empty())
        dialog.SetCustomizeHook(text);
    if (!r.buttonText.empty())
        platform::panels::SetAcceptLabel(dialog, r.buttonText);
    DialogAnswer answer;
    answer.button = dialog.ShowModal();
    if (answer.button != wxID_OK)
        return answer;
    // A dialog with wxFD_MULTIPLE must be asked through GetPaths; GetPath is for single selection
    // only.
    if (r.style & wxFD_MULTIPLE)
    {
        wxArrayString paths;
        dialog.GetPaths(paths);
        answer.paths.assign(paths.begin(), paths.end());
    }
    else if (!dialog.GetPath().empty())
        answer.paths.push_back(dialog.GetPath());
    return answer;
}

DialogAnswer Folder(const DialogRequest& r)
{
    wxDirDialog dialog(nullptr, r.caption, r.directory, r.style);
    DialogAnswer answer;
    answer.button = dialog.ShowModal();
    if (answer.button == wxID_OK && !dialog.GetPath().empty())
        answer.paths.push_back(dialog.GetPath());
    return answer;
}

DialogAnswer Toolkit(const DialogRequest& r)
{
    switch (r.kind)
    {
    case DialogRequest::Kind::Message:
        return Message(r);
    case DialogRequest::Kind::Text:
        return Text(r);
    case DialogRequest::Kind::Open:
    case DialogRequest::Kind::Save:
        return File(r);
    case DialogRequest::Kind::Folder:
        return Folder(r);
    }
    // Reached only by a value outside the enum; the default answer counts as a cancel.
    return DialogAnswer();
}
} // namespace

DialogAnswer RunDialog(const DialogRequest& request)
{
    DialogRunner runner;
    {
        std::lock_guard<std::mutex> lock(g_runnerMutex);
        // Called from a copy after unlocking, so a runner may itself call RunDialog or
        // SetDialogRunner without deadlocking on this non-recursive mutex.
        runner = g_runner;
    }
    return runner ? runner(request) : Toolkit(request);
}

void SetDialogRunner(DialogRunner runner)
{
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    g_runner = std::move(runner);
}
} // namespace kroDialogs
