#include "modules/menu/kromenu.h"

#include "command.h"
#include "modules/menu/mainmenu.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kroMenu
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

std::mutex g_mutex; // guards the map and counter below
int32_t g_IdMain = 0;
std::map<int32_t, std::shared_ptr<MainMenu>> g_mMain;

kroVariant mainCreate(const vorn4CallInfo_t* info, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = g_IdMain++;
    g_mMain[id] = std::make_shared<MainMenu>(info->formId, info->objectId);
    return kroVariantNewInt(id);
}

bool Initialise()
{
    ModuleAddCommand(g_module, "kro.Menu.Main.create", mainCreate, ProxyCallback);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mMain.clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }

void DispatchMainMenuEventsToForm(int formId, const wxString& name, const wxString& value)
{
    std::vector<std::shared_ptr<MainMenu>> receivers;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& [id, menu] : g_mMain)
            if (menu->GetFormId() == formId)
                receivers.push_back(menu);
    }
    for (auto& menu : receivers)
        menu->SendEvent(name, value);
}
} // namespace kroMenu
