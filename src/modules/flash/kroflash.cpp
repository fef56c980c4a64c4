#include "modules/flash/kroflash.h"
#include "textarg.h"

#include "command.h"
#include "commandcentre.h"
#include "modules/flash/flash.h"
#include "vornform.h"

#include <map>
#include <memory>
#include <mutex>

namespace kroFlash
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

std::mutex g_mutex;
std::map<int32_t, std::shared_ptr<Flash>> g_mFlash;
int32_t g_Id = 0;

bool HasFlash(kroVariant id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_mFlash.find(kroVariantGetInt(id)) != g_mFlash.end();
}

// Runs fn on the main thread on the form that made the call; neutral on a
// wrong count, an unknown id, or when that form is no longer open.
template <class T, class F>
T OnCallingForm(const vorn4CallInfo_t* info, int argc, kroVariant* argv, int count, T neutral, F fn)
{
    if (argc != count || !HasFlash(argv[0]))
        return neutral;
    const int formId = info->formId;
    return CallOnMainThread<T>(
        [&]() -> T
        {
            VornForm* form = CommandCentre::GetSingleton().FormById(formId);
            return form ? fn(form) : neutral;
        },
        neutral);
}

kroVariant create(const vorn4CallInfo_t*, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = g_Id++;
    g_mFlash[id] = std::make_shared<Flash>();
    return kroVariantNewInt(id);
}

kroVariant callFunction(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    OnCallingForm(info, argc, argv, 4, false,
                  [&](VornForm* f)
                  {
                      f->callFunction(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]));
                      return true;
                  });
    return kroVariantNewInt(0);
}

kroVariant getVar(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    const wxString value = OnCallingForm<wxString>(info, argc, argv, 2, wxString(),
                                                   [&](VornForm* f) { return f->GetVariable(TextArg(argv[1])); });
    return kroVariantNewString(value.utf8_str());
}

// The movie is loaded one level above the level given (wrapping at the top
// of the 32-bit range instead of overflowing).
kroVariant loadMovie(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    OnCallingForm(info, argc, argv, 3, false,
                  [&](VornForm* f)
                  {
                      const auto level = static_cast<int32_t>(static_cast<uint32_t>(kroVariantGetInt(argv[1])) + 1u);
                      return f->LoadMovie(level, TextArg(argv[2]));
                  });
    return kroVariantNewInt(0);
}

kroVariant setVar(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    OnCallingForm(info, argc, argv, 3, false,
                  [&](VornForm* f) { return f->SetVariable(TextArg(argv[1]), TextArg(argv[2])); });
    return kroVariantNewInt(0);
}

bool Initialise()
{
    ModuleAddCommand(g_module, "kro.Flash.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Flash.callFunction", callFunction, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Flash.getVar", getVar, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Flash.loadMovie", loadMovie, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Flash.setVar", setVar, ProxyCallback);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mFlash.clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroFlash
