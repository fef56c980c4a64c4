/*
 * Both directions of the UTF-8 conversion stop at the first bad element and keep what came before
 * it. Encoding passes each code point through AppendUTF8; decoding ends up in the pointer form of
 * FromUTF8. Of these public methods only NativeToUTF8 reports the early stop: ToUTF8 and FromUTF8
 * just return shorter text, and UTF8ToNative returns true either way. The shared instance holds no
 * state.
 */
#include "system/sysstringhelper.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>

CSysStringHelper& CSysStringHelper::GetSingleton()
{
    static CSysStringHelper helper;
    return helper;
}

std::wstring CSysStringHelper::FromInt(int32_t value) const
{
    // The longest value, -2147483648, takes 11 characters and a terminator.
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%d", value);
    return std::wstring(buf, buf + n);
}

int32_t CSysStringHelper::ToInt(const std::wstring& text) const
{
    // long is 64 bits here: without the clamp a long number would wrap.
    long long v = std::wcstoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

namespace
{
// Refuses surrogates and values above 0x10FFFF before touching out. Otherwise the lead byte shows
// the length and each later byte carries six bits: 0x20AC becomes 0xE2 0x82 0xAC.
bool AppendUTF8(uint32_t cp, std::string& out)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
}
} // namespace

std::string CSysStringHelper::ToUTF8(const std::wstring& text) const
{
    std::string out;
    NativeToUTF8(text, out);
    return out;
}

bool CSysStringHelper::NativeToUTF8(const std::wstring& text, std::string& out) const
{
    // The result is appended, so earlier content of out stays. One byte per element is the least
    // the text can need.
    out.reserve(out.size() + text.size());
    for (wchar_t c : text)
        if (!AppendUTF8(static_cast<uint32_t>(c), out))
            return false;
    return true;
}

std::wstring CSysStringHelper::FromUTF8(const std::string& bytes) const
{
    return FromUTF8(bytes.data(), bytes.size());
}

std::wstring CSysStringHelper::FromUTF8(const char* bytes, size_t length) const
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    std::wstring out;
    out.reserve(length);
    size_t i = 0;
    while (i < length)
    {
        const uint8_t b = p[i];
        if (b < 0x80)
        {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        size_t n;
        uint32_t cp;
        uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
        // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2. Those
        // two, stray continuation bytes and leads above 0xF4 reach the final break.
        if (b >= 0xC2 && b <= 0xDF)
        {
            n = 2;
            cp = b & 0x1F;
        }
        else if (b >= 0xE0 && b <= 0xEF)
        {
            n = 3;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0; // overlong
            else if (b == 0xED)
                hi = 0x9F; // surrogates
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            n = 4;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90; // overlong
            else if (b == 0xF4)
                hi = 0x8F; // above U+10FFFF
        }
        else
            break;
        // Must precede the reads below, which would otherwise run past the end when the last
        // sequence is cut short.
        if (i + n > length)
            break;
        bool ok = p[i + 1] >= lo && p[i + 1] <= hi;
        for (size_t k = 2; ok && k < n; ++k)
            ok = (p[i + k] & 0xC0) == 0x80;
        if (!ok)
            break;
        // For 0xE2 0x82 0xAC, cp goes from 2 to 0x82 and then to 0x20AC.
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        out += static_cast<wchar_t>(cp);
        i += n;
    }
    return out;
}

bool CSysStringHelper::UTF8ToNative(const std::string& bytes, std::wstring& out) const
{
    out = FromUTF8(bytes);
    return true;
}

void CSysStringHelper::Replace(std::wstring& text, const std::wstring& search,
                               const std::wstring& replacement) const
{
    // An empty search would match at the same position forever, as from would not advance.
    if (search.empty())
        return;
    std::wstring out;
    size_t from = 0;
    // Matches are taken left to right without overlap, and inserted text is not searched again:
    // "aa" to "b" turns "aaa" into "ba".
    for (size_t at; (at = text.find(search, from)) != std::wstring::npos; from = at + search.size())
    {
        out.append(text, from, at - from);
        out += replacement;
    }
    out.append(text, from, std::wstring::npos);
    // text changes only here, so search and replacement may refer to text itself.
    text.swap(out);
}
