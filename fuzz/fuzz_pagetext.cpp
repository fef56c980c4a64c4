// A page's bytes read as text under one of WebKit's encoding names, or any
// name at all: the text is valid UTF-8, and UTF-8 read as UTF-8 is unchanged.
#include "modules/browser/pagetext.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace
{
const char* const kNames[] = {"Shift_JIS", "windows-1252", "ISO-8859-1", "UTF-8",        "UTF-16LE",
                              "UTF-16BE",  "EUC-KR",       "Big5",       "GBK",          "gb18030",
                              "EUC-JP",    "ISO-2022-JP",  "KOI8-R",     "ISO-8859-8-I", ""};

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
    size_t at = 1;
    if (data[0] < std::size(kNames))
        name = kNames[data[0]];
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
    return 0;
}
