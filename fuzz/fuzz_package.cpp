// The package reader: a whole kro.dat, then everything a loaded package
// hands out (movies, protected movies, masks, binaries, variables, splash).
#include "builder_package/package.h"
#include "builder_package/packagebinary.h"
#include "builder_package/packageform.h"
#include "encryption/encryptedstring.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace
{
int g_file = -1;
std::wstring g_path;

// Frees nothing after a failed call: bytes is reused from call to call and may still hold an
// address that was already freed.
void Give(bool ok, uint8_t* data)
{
    if (ok)
        delete[] data;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // CPackage::Load takes a path, so the input sits in an anonymous memory file that is reached
    // through /proc/self/fd. That path is plain ASCII, so copying it char by char widens it
    // correctly.
    g_file = memfd_create("kro.dat", 0);
    const std::string path = "/proc/self/fd/" + std::to_string(g_file);
    g_path.assign(path.begin(), path.end());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Truncating first drops the tail of the previous input: 10 bytes after a run of 100 leave a
    // 10-byte file.
    if (ftruncate(g_file, 0) != 0 || pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    CPackage package;
    // A refused package is an ordinary outcome, so the run just ends.
    if (!package.Load(g_path))
        return 0;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    for (const CPackageForm* form : package.m_forms)
    {
        Give(form->UnpackSWFToRam(bytes, length), bytes);
        Give(form->UnpackMaskToRam(bytes, length), bytes);
        form->GetSWFVersion();
    }
    for (const CPackageBinary* binary : package.m_binaries)
        Give(binary->UnPackDataAndDecrypt(bytes, length), bytes);
    for (const auto& [name, file] : package.m_files)
        Give(file->UnPackDataAndDecrypt(bytes, length), bytes);
    // The strings are discarded; the calls are made only to run the decoding.
    for (const auto* vars : {&package.m_secureVars, &package.m_globalVars})
        for (const auto& [name, value] : *vars)
            value->GetString();
    Give(package.UnpackSplashToRam(bytes, length), bytes);
    return 0;
}
