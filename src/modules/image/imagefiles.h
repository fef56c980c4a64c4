// Path helpers shared by the picture commands and the SWF writer.
#pragma once

#include <wx/string.h>

#include <string>

namespace kroImage
{
// The path with the extension of its file name replaced by ext (appended
// after a "." when the file name has none); folder and base name stay.
wxString PathWithExtension(const wxString& path, const wxString& ext);

// The UTF-8 bytes of a path, as the image library takes them.
inline std::string Utf8Path(const wxString& path) { return path.utf8_string(); }
} // namespace kroImage
