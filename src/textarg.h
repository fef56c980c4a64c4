// A command's text arguments and results in the runtime's string type.
#pragma once

#include "sdk.h"

#include <wx/string.h>

#include <string_view>
#include <vector>

// UTF-8 as the movie sends it; text that is not UTF-8, and JSON null, read as the empty text.
inline wxString TextArg(kroVariant value)
{
    const char* utf8 = kroVariantGetString(value);
    return utf8 ? wxString::FromUTF8(utf8) : wxString();
}

// The same as UTF-8 bytes, with no wide copy of well-formed text: a view into
// the value (valid while it lives), or into `other` for text that the
// runtime's string type reads otherwise.
inline std::string_view Utf8Arg(kroVariant value, std::string& other)
{
    const std::string_view text = kroVariantGetStringView(value);
    if (kroUtf8Valid(text))
        return text;
    other = wxString::FromUTF8(text.data(), text.size()).utf8_string();
    return other;
}

inline kroVariant TextValue(const wxString& text) { return kroVariantNewString(text.utf8_str()); }

inline kroVariant TextList(const std::vector<wxString>& items)
{
    kroVariant array = kroVariantNewArray();
    for (const wxString& item : items)
        kroVariantArrayAdd(array, TextValue(item));
    return array;
}
