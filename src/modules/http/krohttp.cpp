#include "modules/http/krohttp.h"
#include "textarg.h"

#include "command.h"
#include "modules/http/curlhttp.h"

#include <map>
#include <memory>
#include <mutex>

namespace kroHTTP
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

std::mutex g_mutex;
int g_Id = 0;
std::map<int, std::shared_ptr<CurlHttp>> g_mHttp;

std::shared_ptr<CurlHttp> Find(kroVariant id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_mHttp.find(kroVariantGetInt(id));
    return it == g_mHttp.end() ? nullptr : it->second;
}

kroVariant create(const vorn4CallInfo_t* info, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    int id = g_Id++;
    g_mHttp[id] = std::make_shared<CurlHttp>(info->formId, info->objectId);
    return kroVariantNewInt(id);
}

kroVariant abort(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc == 1)
        if (auto http = Find(argv[0]))
            http->abort();
    return kroVariantNewInt(0);
}

kroVariant close(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc == 1)
        if (auto http = Find(argv[0]))
            http->close();
    return kroVariantNewInt(0);
}

kroVariant getFile(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc == 5)
        if (auto http = Find(argv[0]))
            http->getFile(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]), TextArg(argv[4]));
    return kroVariantNewInt(0);
}

kroVariant getString(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (argc == 4)
        if (auto http = Find(argv[0]))
            http->getString(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]));
    return kroVariantNewInt(0);
}

bool Initialise()
{
    const command_t commands[] = {
        {"kro.HTTP.create", create, ProxyCallback},
        {"kro.HTTP.abort", abort, ProxyCallback},
        {"kro.HTTP.close", close, ProxyCallback},
        {"kro.HTTP.getFile", getFile, ProxyCallback},
        {"kro.HTTP.getString", getString, ProxyCallback},
    };
    for (const command_t& c : commands)
        ModuleAddCommand(g_module, c.strName, c.fnCommand, c.fnProxy);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    std::map<int, std::shared_ptr<CurlHttp>> objects;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        objects.swap(g_mHttp);
        g_Id = 0;
    }
    // Each held transfer is closed and waited for as the objects go.
    for (auto& entry : objects)
        entry.second->close();
    objects.clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroHTTP
