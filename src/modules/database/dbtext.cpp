/*
 * Checks text bytes coming from a database and escapes text on its way out to XML, or to XML
 * inside a JSON string. The two append functions copy unchanged stretches whole and break off only
 * at a byte that needs another form. Each has a length function that has to agree with it byte for
 * byte.
 */
#include "modules/database/dbtext.h"

#include "sdk.h"

#include <wx/strconv.h>

#include <array>

#include <cstring>

namespace kroDatabase
{
bool IsUtf8(const char* bytes, size_t length)
{
    // Plain ASCII needs no decoder; most cells are.
    size_t i = 0;
    // Without the cast a signed char such as 0xC3 would be negative and pass as ASCII.
    while (i < length && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    // With a null target the converter only measures, so nothing is stored. Empty input ends the
    // loop at once and counts as valid.
    return i == length || wxMBConvStrictUTF8().ToWChar(nullptr, 0, bytes, length) != wxCONV_FAILED;
}

std::string Utf8OrEmpty(const char* bytes, size_t length)
{
    if (!bytes || length == 0 || !IsUtf8(bytes, length))
        return std::string();
    return std::string(bytes, length);
}

std::string Utf8OrEmpty(const char* bytes) { return Utf8OrEmpty(bytes, bytes ? std::strlen(bytes) : 0); }

size_t XmlEscapedLength(std::string_view text)
{
    // Each figure is the entity's length less the byte it replaces: "a<b" gives 3 + 3 = 6, the
    // size of "a&lt;b".
    size_t length = text.size();
    for (char c : text)
        length += c == '&' ? 4 : (c == '<' || c == '>' ? 3 : 0);
    return length;
}

void AppendXmlEscaped(std::string& out, std::string_view text)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char* entity = nullptr;
        switch (text[i])
        {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        // This continues the for loop, so an ordinary byte just lengthens the pending stretch from
        // start.
        default: continue;
        }
        out.append(text.data() + start, i - start);
        out.append(entity);
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}
namespace
{
// What each byte becomes in XML inside a JSON string; none for itself.
const std::array<std::string, 256>& XmlJsonForms()
{
    // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe.
    static const std::array<std::string, 256> forms = []
    {
        std::array<std::string, 256> f;
        for (int c = 0; c < 256; ++c)
        {
            std::string xml;
            AppendXmlEscaped(xml, std::string_view(reinterpret_cast<const char*>(&c), 1));
            std::string json;
            kroJsonAppendEscaped(json, xml);
            if (json.size() != 1)
                f[c] = json;
        }
        return f;
    }();
    return forms;
}
} // namespace

void AppendXmlJsonEscaped(std::string& out, std::string_view text)
{
    const auto& forms = XmlJsonForms();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The cast keeps bytes from 0x80 up from becoming negative indexes.
        const std::string& form = forms[static_cast<unsigned char>(text[i])];
        if (form.empty())
            continue;
        out.append(text.data() + start, i - start);
        out.append(form);
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

size_t XmlJsonEscapedLength(std::string_view text)
{
    const auto& forms = XmlJsonForms();
    size_t length = text.size();
    for (char c : text)
    {
        const size_t n = forms[static_cast<unsigned char>(c)].size();
        length += n ? n - 1 : 0;
    }
    return length;
}
} // namespace kroDatabase
