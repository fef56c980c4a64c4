// Path helpers and picture loading shared by the picture commands and the SWF writer.
#pragma once

#include <wx/string.h>

#include <string>

class fipImage;

namespace kroImage
{
// The path with the extension of its file name replaced by ext (appended
// after a "." when the file name has none); folder and base name stay.
wxString PathWithExtension(const wxString& path, const wxString& ext);

// The UTF-8 bytes of a path, as the image library takes them.
inline std::string Utf8Path(const wxString& path) { return path.utf8_string(); }

// Loads any picture the image library reads, and the BMP files it refuses
// (the longer headers most programs now write) through our own BMP reader:
// 32 bits a pixel when the file has an alpha channel, else 24. On failure
// the picture is as the library left it.
bool LoadPicture(fipImage& picture, const wxString& path);
} // namespace kroImage
