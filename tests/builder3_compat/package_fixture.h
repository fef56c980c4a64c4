// Writes a package with the test writer and loads it with the reader.
#pragma once

#include "harness.h"
#include "package_writer.h"

#include "builder_package/package.h"
#include "builder_package/packagebinary.h"
#include "builder_package/packageform.h"
#include "encryption/encryptedstring.h"
#include "system/sysstringhelper.h"

#include <memory>
#include <string>

namespace pw = kroPackageWriter;

inline std::wstring Wide(const std::string& utf8)
{
    return CSysStringHelper::GetSingleton().FromUTF8(utf8);
}

inline std::string Narrow(const std::wstring& text)
{
    return CSysStringHelper::GetSingleton().ToUTF8(text);
}

// Loads package bytes from a file; null when the load fails.
inline std::unique_ptr<CPackage> LoadBytes(const TempDir& dir, const std::string& bytes)
{
    const std::string path = dir.file("kro.dat");
    WriteFileBytes(path, bytes);
    auto package = std::make_unique<CPackage>();
    if (!package->Load(Wide(path)))
        return nullptr;
    return package;
}

inline std::unique_ptr<CPackage> LoadPackage(const TempDir& dir, const pw::Package& p)
{
    return LoadBytes(dir, pw::Write(p));
}

// Takes ownership of an array handed out by the reader.
inline std::string Take(uint8_t* data, int32_t length)
{
    std::string s(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    delete[] data;
    return s;
}

inline std::string Swf(int version, size_t length)
{
    std::string s = "FWS";
    s += static_cast<char>(version);
    while (s.size() < length)
        s += static_cast<char>(s.size() * 31 + 7);
    s.resize(length);
    return s;
}
