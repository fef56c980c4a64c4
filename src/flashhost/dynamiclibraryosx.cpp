/*
 * Works out a bundle's code file at construction, opens it on the first symbol lookup and closes
 * it in the destructor. Until that lookup, loaded says only that the code file exists, not that it
 * can be opened.
 */
#include "flashhost/dynamiclibraryosx.h"

#include <dlfcn.h>
#include <sys/stat.h>

std::string DynamicLibraryOSX::CodePath(const wxString& bundlePath)
{
    std::string folder = bundlePath.utf8_string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat st;
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    std::string name = folder.substr(folder.rfind('/') + 1);
    const std::string suffix = ".plugin";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    // The path "/a/Foo.plugin/" loses its slash above, gives the name "Foo" and so the code file
    // "/a/Foo.plugin/Contents/MacOS/Foo".
    std::string code = folder + "/Contents/MacOS/" + name;
    if (stat(code.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return code;
}

DynamicLibraryOSX::DynamicLibraryOSX(const wxString& bundlePath) : m_codePath(CodePath(bundlePath))
{
    loaded = !m_codePath.empty();
}

DynamicLibraryOSX::~DynamicLibraryOSX()
{
    if (m_handle)
        dlclose(m_handle);
}

void* DynamicLibraryOSX::GetSymbol(const wxString& name)
{
    if (!loaded)
        return nullptr;
    if (!m_triedOpen)
    {
        // Set before the attempt, so that a failed open is remembered and later lookups answer
        // null without trying again.
        m_triedOpen = true;
        // Never RTLD_DEEPBIND: the plug-in's file calls must reach our wrappers.
        m_handle = dlopen(m_codePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return m_handle ? dlsym(m_handle, name.utf8_str()) : nullptr;
}
