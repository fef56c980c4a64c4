/*
 * Converts strings through the C library's locale in two passes, one to measure and one to fill,
 * and opens or removes files by their UTF-8 path.
 */
#include "system/system.h"

#include "system/sysstringhelper.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

CSystem& CSystem::GetSingleton()
{
    static CSystem system;
    return system;
}

wchar_t* CSystem::CharStrToWideCharStr(const char* text) const
{
    if (!text)
        return nullptr;
    // A null destination makes this count the characters without the terminator, hence n + 1
    // below. The locale must stay the same between both passes.
    size_t n = std::mbstowcs(nullptr, text, 0);
    if (n == static_cast<size_t>(-1))
        return nullptr;
    auto* out = new wchar_t[n + 1];
    std::mbstowcs(out, text, n + 1);
    out[n] = 0;
    return out;
}

char* CSystem::WideCharStrToCharStr(const wchar_t* text) const
{
    if (!text)
        return nullptr;
    size_t n = std::wcstombs(nullptr, text, 0);
    // Here the count is in bytes, which can exceed the number of wide characters.
    if (n == static_cast<size_t>(-1))
        return nullptr;
    auto* out = new char[n + 1];
    std::wcstombs(out, text, n + 1);
    out[n] = 0;
    return out;
}

void CSystem::DeleteFile(const std::wstring& path) const
{
    ::unlink(CSysStringHelper::GetSingleton().ToUTF8(path).c_str());
}

bool CSystem::FileExists(const std::wstring& path) const
{
    FILE* f = std::fopen(CSysStringHelper::GetSingleton().ToUTF8(path).c_str(), "r");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}
