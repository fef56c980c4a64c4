// A JSON string as the runtime writes one, written a byte at a time: the
// slash escaped too, other control bytes as \u00XX, everything else as it is.
#pragma once

#include <string>

namespace testjson
{
inline std::string Json(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text)
    {
        switch (c)
        {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20)
                out += std::string("\\u00") + hex[c >> 4] + hex[c & 15];
            else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}
} // namespace testjson
