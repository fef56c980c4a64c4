/*
 * Finds functions in shared objects that are opened at the first request and then kept by file
 * name. One mutex covers both the table and the loading, so two threads asking for the same file
 * open it once.
 */
#include "modulelibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace
{
std::string ProgramFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the text is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    const std::string exe(path, static_cast<size_t>(n));
    // The slash is kept: "/opt/demo/player" gives "/opt/demo/".
    return exe.substr(0, exe.rfind('/') + 1);
}

void* Open(const std::string& file)
{
    if (file.empty() || file.find('/') != std::string::npos)
        return nullptr;
    std::string error;
    for (const std::string& folder : {ProgramFolder(), std::string(KRO_MODULE_LIBRARY_DIR "/")})
    {
        // Skips an empty folder, which ProgramFolder gives on failure, and a bare "/".
        if (folder.size() <= 1)
            continue;
        const std::string path = folder + file;
        if (access(path.c_str(), R_OK) != 0)
            continue;
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
        error = dlerror();
    }
    std::fprintf(stderr, "projector: cannot load %s%s%s\n", file.c_str(), error.empty() ? "" : ": ",
                 error.c_str());
    return nullptr;
}
} // namespace

void* ModuleLibrarySymbol(const char* file, const char* symbol)
{
    static std::mutex lock;
    static std::map<std::string, void*> handles; // a failed load is not tried again
    std::lock_guard<std::mutex> hold(lock);
    auto it = handles.find(file);
    if (it == handles.end())
        it = handles.emplace(file, Open(file)).first;
    return it->second ? dlsym(it->second, symbol) : nullptr;
}
