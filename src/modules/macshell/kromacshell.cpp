#include "modules/macshell/kromacshell.h"

#include "commandtable.h"
#include "eventdispatcher.h"
#include "modules/macshell/macshellapi.h"
#include "textarg.h"

#include <memory>
#include <mutex>

namespace kroMacShell
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// Set by the first create and kept for the program's life: every event goes through it.
std::mutex g_dispatcherMutex;
std::shared_ptr<EventDispatcher> g_dispatcher;

std::shared_ptr<EventDispatcher> Dispatcher()
{
    std::lock_guard<std::mutex> lock(g_dispatcherMutex);
    return g_dispatcher;
}

CMacShellAPI& Shell() { return CMacShellAPI::GetSingleton(); }

// One shell for the process: the id the movie passes is not used.
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    std::lock_guard<std::mutex> lock(g_dispatcherMutex);
    if (!g_dispatcher)
        g_dispatcher = std::make_shared<EventDispatcher>(info->formId, info->objectId);
    return NeutralResult();
}

kroVariant close(const vorn4CallInfo_t*, int, kroVariant*)
{
    Shell().Close();
    return kroVariantNewInt(0);
}

kroVariant exec(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    const bool ok = Shell().exec(TextArg(argv[1]));
    if (info->isAsync)
    {
        if (const auto dispatcher = Dispatcher())
            dispatcher->SendEvent(ok ? "onComplete" : "onError", "{ }");
    }
    return kroVariantNewInt(0);
}

kroVariant exitCode(const vorn4CallInfo_t*, int, kroVariant*)
{
    return TextValue(wxString::Format("%d", Shell().getExitCode()));
}

kroVariant isRunning(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewBoolean(Shell().getIsRunning()); }

kroVariant output(const vorn4CallInfo_t*, int, kroVariant*) { return TextValue(Shell().getOutput()); }

constexpr CommandEntry kCommands[] = {
    {"kro.MacShell.create", create, kAnyArgs, kNeutralMinusOne},
    {"kro.MacShell.close", close, 1, kNeutralZero},
    {"kro.MacShell.exec", exec, 2, kNeutralZero},
    {"kro.MacShell.exitCode", exitCode, 1, kNeutralText},
    {"kro.MacShell.isRunning", isRunning, 1, kNeutralFalse},
    {"kro.MacShell.output", output, 1, kNeutralText},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

// The shell and its dispatcher stay: they belong to the process, not to one start of the module.
void Shutdown() { ModuleReset(g_module); }
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroMacShell
