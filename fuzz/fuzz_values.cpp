// The value layer: any text a movie sends is parsed, read back in every kind
// and written again (and, as a file's bytes, written as one JSON string); what the runtime writes must parse as JSON again, and
// big strings read beside json-c must read as json-c reads them.
#include "sdk.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void ReadAll(kroVariant v, int depth)
{
    kroVariantGetBoolean(v);
    kroVariantGetInt(v);
    kroVariantGetDouble(v);
    kroVariantGetString(v);
    const int n = kroVariantArrayLength(v);
    for (int i = 0; i < n && depth < 64; ++i)
        ReadAll(kroVariantArrayGetElement(v, i), depth + 1);
    if (kroVariantIsObject(v))
        kroVariantObjectGet(v, "a");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The bytes as a file's text: the one-pass writer answers as the separate steps do.
    std::string checked;
    const bool utf8 = kroJsonAppendUtf8(checked, text);
    if (utf8 != kroUtf8Valid(text))
        std::abort();
    std::string separate;
    kroJsonAppendString(separate, std::string_view(text).substr(0, text.find('\0')));
    if (utf8 && checked != separate)
        std::abort();
    // The same bytes in pieces, split where the first bytes say.
    std::string pieces;
    kroJsonUtf8Writer writer(pieces);
    bool ok = true;
    size_t from = 0;
    for (size_t i = 0; i < 4 && i < size; ++i)
    {
        const size_t end = std::min(size, from + data[i] % 17);
        ok = writer.Add(std::string_view(text).substr(from, end - from), false) && ok;
        from = end;
    }
    ok = writer.Add(std::string_view(text).substr(from), true) && ok;
    if (ok != utf8 || (utf8 ? pieces != checked : !pieces.empty()))
        std::abort();
    // Sixteen bytes at a time, as a processor without wider blocks writes it.
    kroUseWideEscapes(false);
    std::string narrow;
    kroJsonAppendString(narrow, text);
    kroUseWideEscapes(true);
    std::string wide;
    kroJsonAppendString(wide, text);
    if (narrow != wide)
        std::abort();
    kroVariant v = kroVariantDeStringify(text.c_str());
    if (!v)
    {
        if (kroVariant lifted = kroVariantDeStringifyLifting(text.c_str(), 1))
            std::abort(); // a text json-c refuses was read
        return 0;
    }
    ReadAll(v, 0);
    const std::string written = kroVariantStringify(v);
    ReadAll(v, 0); // after the text cache was made
    kroVariant again = kroVariantDeStringify(written.c_str());
    if (!again && written != "null")
        std::abort(); // the runtime wrote something that is no JSON
    if (again && written != kroVariantStringify(again))
        std::abort(); // its own text reads back as another value
    kroVariantFree(again);
    // Big strings read beside json-c read as json-c alone reads them.
    kroVariant lifted = kroVariantDeStringifyLifting(text.c_str(), 1);
    if (!lifted || written != kroVariantStringify(lifted))
        std::abort();
    for (int i = 0; i < kroVariantArrayLength(v); ++i)
    {
        const char* a = kroVariantGetString(kroVariantArrayGetElement(v, i));
        const char* b = kroVariantGetString(kroVariantArrayGetElement(lifted, i));
        if (std::strcmp(a ? a : "", b ? b : "") != 0)
            std::abort();
    }
    kroVariantFree(lifted);
    kroVariantFree(v);
    return 0;
}
