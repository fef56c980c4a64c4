// A command's text argument in the runtime's string type.
#pragma once

#include "sdk.h"

#include <wx/string.h>

// UTF-8 as the movie sends it; text that is not UTF-8, and JSON null, read as the empty text.
inline wxString TextArg(kroVariant value)
{
    const char* utf8 = kroVariantGetString(value);
    return utf8 ? wxString::FromUTF8(utf8) : wxString();
}
