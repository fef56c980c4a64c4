// A page's bytes read as text under one of WebKit's encoding names, or any
// name at all: the text is valid UTF-8, UTF-8 read as UTF-8 is unchanged, and
// so is ASCII read in any encoding that keeps ASCII as it is.
#include "modules/browser/pagetext.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace
{
struct Name
{
    const char* name;
    bool keepsAscii; // every byte below 0x80 is the character of its number
};
const Name kNames[] = {
    {"Shift_JIS", true}, {"windows-1252", true}, {"ISO-8859-1", true},   {"UTF-8", true},
    {"UTF-16LE", false}, {"UTF-16BE", false},    {"EUC-KR", true},       {"Big5", true},
    {"GBK", true},       {"gb18030", true},      {"EUC-JP", true},       {"ISO-2022-JP", false},
    {"KOI8-R", true},    {"ISO-8859-8-I", true}, {"windows-1255", true}, {"windows-1258", true},
    {"", true}};

// UTF-8 with NUL characters in it.
bool Utf8(const std::string& text)
{
    for (size_t at = 0; at <= text.size();)
    {
        const size_t end = std::min(text.find('\0', at), text.size());
        if (!g_utf8_validate(text.data() + at, static_cast<gssize>(end - at), nullptr))
            return false;
        at = end + 1;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks one of the names, or says how many bytes after it are the name.
    std::string name;
    bool keepsAscii = false;
    size_t at = 1;
    if (data[0] < std::size(kNames))
    {
        name = kNames[data[0]].name;
        keepsAscii = kNames[data[0]].keepsAscii;
    }
    else
    {
        const size_t length = std::min<size_t>(data[0] & 31, size - 1);
        name.assign(reinterpret_cast<const char*>(data) + 1, length);
        at += length;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + at, size - at);
    const std::string text = kroBrowser::PageText(bytes, name);
    if (!Utf8(text))
        std::abort();
    if (name == "UTF-8" && Utf8(bytes) && text != bytes)
        std::abort();
    if (keepsAscii)
    {
        // The same page with every byte made ASCII.
        std::string ascii = bytes;
        for (char& c : ascii)
            c = static_cast<char>(c & 0x7F);
        if (kroBrowser::PageText(ascii, name) != ascii)
            std::abort();
    }
    return 0;
}
