// The running application: its package, its forms and how it starts and ends.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPackage;
class CPackageForm;
class VornForm;

// The dialogs start-up and exit may show; tests answer them instead.
struct AppDialogs
{
    // The typed text, or nothing when cancelled.
    std::function<std::optional<wxString>(const wxString& message, const wxString& caption)> password;
    std::function<bool(const wxString& message, const wxString& caption)> yesNo;
    std::function<void(const wxString& message, const wxString& caption)> warning;
};

class App
{
public:
    static App& GetSingleton();

    // There is no tray icon on this platform.
    void KillTrayIcon() {}

    // Start-up, in order; false ends the program with status -1.
    bool Initialise(bool full);
    bool LoadPackage();
    bool InitialiseFromPackage();
    void Shutdown();

    // Ends the program through the main form's close handling.
    void Exit(const wxString& caption, const wxString& message);
    void ExitWithCode(int code);

    // A package form (start-up) or a named form from a SWF file (run time).
    bool CreateForm(CPackageForm* record);
    bool CreateForm(const std::wstring& name, const std::wstring& style, const std::wstring& swfPath,
                    int32_t x, int32_t y, int32_t width, int32_t height);
    wxPoint GetPosFromPackageForm(CPackageForm* record) const;
    wxSize GetSizeFromPackageForm(CPackageForm* record) const;

    wxString GetAppName() const;
    void SetDialogs(AppDialogs dialogs) { m_dialogs = std::move(dialogs); }

    std::shared_ptr<CPackage> m_package;
    std::vector<std::shared_ptr<CPackageForm>> m_runtimeForms;
    VornForm* m_mainForm = nullptr;
    int32_t m_nextFormId = 0;

    // Set by command handlers on either thread, read by the main thread.
    std::atomic<bool> m_minimiseToTray{false};
    std::atomic<bool> m_exitHandlerOn{false};
    std::atomic<bool> m_exitCodeGiven{false};
    std::atomic<int32_t> m_exitCode{0};

private:
    App() = default;
    void PostCloseToMainForm();
    void ShowSplash();

    AppDialogs m_dialogs;
};
