// Locale text conversions and two file questions.
#pragma once

#include <string>

class CSystem
{
public:
    static CSystem& GetSingleton();

    // Conversions in the current locale; the caller owns the result (delete[]),
    // null when the input does not convert.
    wchar_t* CharStrToWideCharStr(const char* text) const;
    char* WideCharStrToCharStr(const wchar_t* text) const;

    void DeleteFile(const std::wstring& path) const;
    // True when the file opens for reading.
    bool FileExists(const std::wstring& path) const;

private:
    CSystem() = default;
};
