// Wide text (one 32-bit code point per element) to and from UTF-8, integers to
// and from decimal text, substring replacement.
#pragma once

#include <cstdint>
#include <string>

class CSysStringHelper
{
public:
    static CSysStringHelper& GetSingleton();

    std::wstring FromInt(int32_t value) const;
    // Leading decimal number as wcstol reads it, clamped to 32 bits; 0 when there is none.
    int32_t ToInt(const std::wstring& text) const;

    // Both stop at the first code point without a UTF-8 form.
    std::string ToUTF8(const std::wstring& text) const;
    bool NativeToUTF8(const std::wstring& text, std::string& out) const;

    // Strict decoding that stops at the first sequence that is not well-formed.
    std::wstring FromUTF8(const std::string& bytes) const;
    std::wstring FromUTF8(const char* bytes, size_t length) const;
    bool UTF8ToNative(const std::string& bytes, std::wstring& out) const;

    void Replace(std::wstring& text, const std::wstring& search, const std::wstring& replacement) const;

private:
    CSysStringHelper() = default;
};
