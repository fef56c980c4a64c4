/*
 * Turns the bytes of an extension into callable entry points and back again. LoadUserModule writes
 * them to a temporary file, loads that as a library and binds five symbols; when it fails, what it
 * got so far stays in the module until UnloadUserModule releases it. The string functions allocate
 * with malloc, so their results must go to ExtStringFree, not delete.
 */
#include "usermodule.h"

#include "flashhost/dynamiclibrarywx.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

bool IsExtensionImage(const uint8_t* data, size_t size)
{
    static const uint8_t kElf[4] = {0x7f, 'E', 'L', 'F'};
    return data && size >= 4 && std::memcmp(data, kElf, 4) == 0;
}

userModule_t* NewUserModule(uint8_t* data, int32_t size)
{
    auto* module = new userModule_t;
    module->data = data;
    module->size = size;
    return module;
}

wchar_t* ExtStringFromUTF8(const char* utf8)
{
    if (!utf8)
        return nullptr;
    const wxString text = wxString::FromUTF8(utf8); // empty for invalid UTF-8
    const std::wstring wide = text.ToStdWstring();
    const size_t n = wide.size();
    // One extra element holds the terminator: "abc" has n = 3 and gets four wchar_t. Null comes
    // back for null input or when malloc fails.
    auto* out = static_cast<wchar_t*>(std::malloc((n + 1) * sizeof(wchar_t)));
    if (!out)
        return nullptr;
    std::wmemcpy(out, wide.data(), n);
    out[n] = L'\0';
    return out;
}

char* ExtStringToUTF8(const wchar_t* wide)
{
    if (!wide)
        return nullptr;
    const std::string utf8 = wxString(wide).utf8_string();
    const size_t n = utf8.size();
    auto* out = static_cast<char*>(std::malloc(n + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, utf8.data(), n);
    out[n] = '\0';
    return out;
}

void ExtStringFree(void* text) { std::free(text); }

namespace
{
// The name is predictable, so the file is made anew and only by us: a file
// or link planted under that name is never opened or loaded.
bool WriteExclusive(const wxString& path, const uint8_t* data, int32_t size)
{
    const std::string p = path.utf8_string();
    ::unlink(p.c_str()); // a stale file of our own; others' files cannot be removed here
    // O_EXCL fails on a name that exists, which is why the unlink has to come first.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < static_cast<size_t>(size))
    {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size) - done);
        // A write may take fewer bytes than asked, so the loop goes on from done; an error ends
        // it, and the size comparison below then gives false.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == static_cast<size_t>(size);
}

template <class F> F Bind(DynamicLibraryWX* library, const char* name)
{
    // With no library, or one that did not load, each entry point binds to null, so LoadUserModule
    // needs no check of its own.
    if (!library || !library->loaded)
        return nullptr;
    return reinterpret_cast<F>(library->GetSymbol(name));
}
} // namespace

bool LoadUserModule(userModule_t& module)
{
    wxLogNull quiet; // failures of extensions are silent
    // The data address and process id tell apart modules held at once: address 4096 in process 42
    // gives kro_vr4_ext_4096_42.dylib.
    module.tempPath = wxFileName(wxFileName::GetTempDir(),
                                 wxString::Format("kro_vr4_ext_%lu_%d.dylib",
                                                  static_cast<unsigned long>(
                                                      reinterpret_cast<uintptr_t>(module.data)),
                                                  static_cast<int>(getpid())))
                          .GetFullPath();
    // A negative size must stop here, as WriteExclusive casts it to size_t.
    const bool written = module.data && module.size > 0 && WriteExclusive(module.tempPath, module.data, module.size);
    // A file we did not write ourselves is never loaded.
    module.library = written ? new DynamicLibraryWX(module.tempPath) : nullptr;
    module.Initialise = Bind<extInitialise_t>(module.library, "Initialise");
    module.Shutdown = Bind<extShutdown_t>(module.library, "Shutdown");
    module.GetNumCommands = Bind<extGetNumCommands_t>(module.library, "GetNumCommands");
    module.GetCommandName = Bind<extGetCommandName_t>(module.library, "GetCommandName");
    module.GetCommand = Bind<extGetCommand_t>(module.library, "GetCommand");
    return module.Initialise && module.Shutdown && module.GetNumCommands && module.GetCommandName &&
           module.GetCommand;
}

void UnloadUserModule(userModule_t& module)
{
    // Shutdown's code lives in the library, so it runs before the delete. Everything is cleared
    // afterwards, so a second call does nothing; the struct itself is not deleted.
    if (module.Shutdown)
        module.Shutdown();
    module.Initialise = nullptr;
    module.Shutdown = nullptr;
    module.GetNumCommands = nullptr;
    module.GetCommandName = nullptr;
    module.GetCommand = nullptr;
    delete module.library; // unloads it
    module.library = nullptr;
    delete[] module.data;
    module.data = nullptr;
    module.size = 0;
    if (!module.tempPath.empty())
        ::unlink(module.tempPath.utf8_str());
    module.tempPath.clear();
}
