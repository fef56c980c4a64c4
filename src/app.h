// The running application: its package, its forms and how it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CPackage;
class CPackageForm;
class VornForm;

class App
{
public:
    static App& GetSingleton();

    // There is no tray icon on this platform.
    void KillTrayIcon() {}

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
};
