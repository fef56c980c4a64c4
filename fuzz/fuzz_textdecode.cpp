// The page source's decoder: any bytes in any of the view's encodings (the
// first byte picks one, and its high bit a part of a page rather than a
// whole) read as valid UTF-8, and a name that names none reads as nothing.
#include "modules/browser/textdecode.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

namespace
{
const char* const kEncodings[] = {
    "UTF-8",        "IBM866",         "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",     "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",    "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",
    "KOI8-R",       "KOI8-U",         "macintosh",    "windows-874",  "windows-1250",
    "windows-1251", "windows-1252",   "windows-1253", "windows-1254", "windows-1255",
    "windows-1256", "windows-1257",   "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",           "EUC-JP",       "ISO-2022-JP",  "Shift_JIS",
    "EUC-KR",       "replacement",    "UTF-16BE",     "UTF-16LE",     "x-user-defined",
    " latin1 ",     "no such thing",  "",
};

bool ValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        uint32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k)
        {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t >> 6) != 2)
                return false;
            c = (c << 6) | (t & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string name = kEncodings[(data[0] & 0x7F) % std::size(kEncodings)];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto text = kroText::Decode(name, bytes, !(data[0] & 0x80));
    const bool named = name != "no such thing" && !name.empty();
    if (text.has_value() != named || (text && !ValidUtf8(*text)))
        std::abort();
    return 0;
}
