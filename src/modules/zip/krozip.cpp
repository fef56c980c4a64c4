#include "modules/zip/krozip.h"
#include "textarg.h"

#include "command.h"
#include "modules/zip/zipper.h"

#include <map>
#include <memory>
#include <mutex>

namespace kroZip
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

std::mutex g_mutex; // guards g_Id and g_mZipper
int32_t g_Id = 0;
std::map<int32_t, std::shared_ptr<Zipper>> g_mZipper;

std::shared_ptr<Zipper> Find(kroVariant id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_mZipper.find(kroVariantGetInt(id));
    return it == g_mZipper.end() ? nullptr : it->second;
}

kroVariant create(const vorn4CallInfo_t*, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t id = g_Id++;
    g_mZipper[id] = std::make_shared<Zipper>();
    return kroVariantNewInt(id);
}

kroVariant zip(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc != 3)
        return kroVariantNewBoolean(false);
    auto zipper = Find(argv[0]);
    if (!zipper)
        return kroVariantNewBoolean(false);
    return kroVariantNewBoolean(zipper->Zip(TextArg(argv[1]), TextArg(argv[2])));
}

kroVariant unzip(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc != 3)
        return kroVariantNewInt(0);
    auto zipper = Find(argv[0]);
    if (!zipper)
        return kroVariantNewInt(0);
    return kroVariantNewInt(zipper->Unzip(TextArg(argv[1]), TextArg(argv[2])) ? 1 : 0);
}

bool Initialise()
{
    ModuleAddCommand(g_module, "kro.Zip.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Zip.zip", zip, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Zip.unzip", unzip, ProxyCallback);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mZipper.clear();
    g_Id = 0;
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroZip
