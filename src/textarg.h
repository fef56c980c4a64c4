// A command's text arguments and results in the runtime's string type.
#pragma once

#include "sdk.h"

#include <wx/string.h>

#include <vector>

// UTF-8 as the movie sends it; text that is not UTF-8, and JSON null, read as the empty text.
inline wxString TextArg(kroVariant value)
{
    const char* utf8 = kroVariantGetString(value);
    return utf8 ? wxString::FromUTF8(utf8) : wxString();
}

inline kroVariant TextValue(const wxString& text) { return kroVariantNewString(text.utf8_str()); }

inline kroVariant TextList(const std::vector<wxString>& items)
{
    kroVariant array = kroVariantNewArray();
    for (const wxString& item : items)
        kroVariantArrayAdd(array, TextValue(item));
    return array;
}
