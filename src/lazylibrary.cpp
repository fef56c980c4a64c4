#include "lazylibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kroLazy
{
namespace
{
std::mutex g_lock;
std::map<std::string, void*> g_handles; // a library that failed to load is not tried again
std::set<std::string> g_missing;        // symbols already said missing
} // namespace

void* Symbol(const char* soname, const char* symbol)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_handles.find(soname);
    if (it == g_handles.end())
    {
        // Global, as if linked: libraries loaded later (plug-ins of these
        // libraries among them) find these symbols as they always did.
        void* handle = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
        if (!handle)
            std::fprintf(stderr, "projector: cannot load %s: %s\n", soname, dlerror());
        it = g_handles.emplace(soname, handle).first;
    }
    if (!it->second)
        return nullptr;
    void* address = dlsym(it->second, symbol);
    if (!address && g_missing.insert(std::string(soname) + " " + symbol).second)
        std::fprintf(stderr, "projector: %s has no %s\n", soname, symbol);
    return address;
}

bool IsLoaded(const char* soname)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_handles.find(soname);
    return it != g_handles.end() && it->second;
}
} // namespace kroLazy
