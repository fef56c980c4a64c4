// Where a module's view goes on a form, from the movie's four texts.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

// Width and height: pixels ("120") or a percentage of the form's client size
// ("50%", clamped to 1..100). x: pixels or "l", "c", "r"; y: pixels or "t",
// "c", "b" (letters in either case). False, rect untouched, for any other text.
bool CalcRect(int32_t formWidth, int32_t formHeight, const wxString& x, const wxString& y,
              const wxString& width, const wxString& height, wxRect& rect);
