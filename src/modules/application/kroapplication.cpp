#include "modules/application/kroapplication.h"

#include "app.h"
#include "command.h"
#include "commandcentre.h"
#include "modules/application/application.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kroApplication
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

std::mutex g_mutex; // guards the maps and counters below
int32_t g_IdApp = 0;
std::map<int32_t, std::shared_ptr<Application>> g_mApplication;

kroVariant create(const vorn4CallInfo_t* info, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = g_IdApp++;
    g_mApplication[id] = std::make_shared<Application>(info->formId, info->objectId);
    return kroVariantNewInt(id);
}

kroVariant exit(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc != 2)
        return kroVariantNewInt(0);
    const char* caption = kroVariantGetString(argv[0]);
    const char* message = kroVariantGetString(argv[1]);
    const wxString c = wxString::FromUTF8(caption ? caption : "");
    const wxString m = wxString::FromUTF8(message ? message : "");
    // The question is a dialog: main thread.
    RunOnMainThread([&] { App::GetSingleton().Exit(c, m); });
    return kroVariantNewInt(0);
}

kroVariant exitWithCode(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc != 1)
        return kroVariantNewInt(0);
    App::GetSingleton().ExitWithCode(kroVariantGetInt(argv[0]));
    return kroVariantNewInt(0);
}

// The receivers, taken under the lock; the events are posted outside it.
std::vector<std::shared_ptr<Application>> Receivers(bool allForms, int formId)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::shared_ptr<Application>> out;
    for (auto& [id, app] : g_mApplication)
        if (allForms || app->GetFormId() == formId)
            out.push_back(app);
    return out;
}

bool Initialise()
{
    ModuleAddCommand(g_module, "kro.Application.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Application.exit", exit, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Application.exitWithCode", exitWithCode, ProxyCallback);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mApplication.clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }

void DispatchAppEventsToForm(int formId, const wxString& name, const wxString& value)
{
    for (auto& app : Receivers(false, formId))
        app->SendEvent(name, value);
}

void DispatchAppEvents(const wxString& name, const wxString& value)
{
    for (auto& app : Receivers(true, 0))
        app->SendEvent(name, value);
}
} // namespace kroApplication
