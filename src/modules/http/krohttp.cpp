/*
 * Binds the kro.HTTP commands to CurlHttp objects kept in one table. create stores an object and
 * the other commands find it again by the id in argv[0], then pass their text arguments to it.
 * Shutdown empties the table and closes what it held.
 */
#include "modules/http/krohttp.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/http/curlhttp.h"
#include "objecttable.h"

#include <memory>

namespace kroHTTP
{
namespace
{
bool Initialise();
void Shutdown();
// The functions are declared ahead because this record needs their addresses, while Initialise
// needs the command table below.
module_t g_module = {Initialise, Shutdown, nullptr, 0};

ObjectTable<CurlHttp> g_mHttp;

kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    return Created(g_mHttp, std::make_shared<CurlHttp>(info->formId, info->objectId));
}

// Every command reports through the transfer's events and answers 0.
kroVariant abort(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mHttp, argv[0], [](CurlHttp& http) { http.abort(); });
}

kroVariant close(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mHttp, argv[0], [](CurlHttp& http) { http.close(); });
}

kroVariant getFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mHttp, argv[0],
                [&](CurlHttp& http)
                { http.getFile(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3]), TextArg(argv[4])); });
}

kroVariant getString(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mHttp, argv[0],
                [&](CurlHttp& http) { http.getString(TextArg(argv[1]), TextArg(argv[2]), TextArg(argv[3])); });
}

// The number after each handler counts the id too: getFile takes 5, which are id, url, user,
// password and local path.
constexpr CommandEntry kCommands[] = {
    {"kro.HTTP.create", create, 0, kNeutralMinusOne},
    {"kro.HTTP.abort", abort, 1, kNeutralZero, kIdFirst},
    {"kro.HTTP.close", close, 1, kNeutralZero, kIdFirst},
    {"kro.HTTP.getFile", getFile, 5, kNeutralZero, kIdFirst},
    {"kro.HTTP.getString", getString, 4, kNeutralZero, kIdFirst},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    // Each held transfer is closed and waited for before its object goes,
    // also when a command still holds the object.
    const auto objects = g_mHttp.All();
    // The copied pointers keep the objects alive past Clear, so close can still be called on them.
    g_mHttp.Clear();
    for (const auto& http : objects)
        http->close();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroHTTP
