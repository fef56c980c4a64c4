// A page's bytes as text, in the encoding WebKit decoded the page with, so
// that the source reads as the page shows.
#pragma once

#include <string>

namespace kroBrowser
{
// The bytes as UTF-8. encoding is the name WebKit gives the page's
// encoding (document.characterSet: "Shift_JIS", "windows-1252", "UTF-8"...),
// read with the web's table for it, as the view shows the page (a page that
// names nothing is windows-1252 to WebKit, whatever its bytes). Each sequence
// the encoding does not have reads as one U+FFFD. A name that is empty or
// unknown here reads the bytes as UTF-8, or as Latin-1 when they are not UTF-8.
std::string PageText(const std::string& bytes, const std::string& encoding);
} // namespace kroBrowser
