/*
 * Turns textual position and size settings into a pixel rectangle inside a form. Sizes are
 * resolved first, because centring and right or bottom alignment depend on them. Any text that
 * cannot be read fails the whole call and leaves rect unchanged.
 */
#include "recthelper.h"

#include <algorithm>
#include <limits>

namespace
{
// A whole decimal integer, leading white space and sign allowed, inside 32 bits.
bool IntegerText(const wxString& text, int32_t& value)
{
    long v = 0;
    // A long can be wider than 32 bits, so the range is checked before narrowing.
    if (!text.ToLong(&v, 10) || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool Extent(const wxString& text, int32_t formExtent, int32_t& value)
{
    if (IntegerText(text, value))
        return true;
    if (!text.Contains("%"))
        return false;
    wxString rest = text;
    // Only the first sign goes, so "50%%" still fails as a number.
    rest.Replace("%", "", false);
    int32_t percent = 0;
    if (!IntegerText(rest, percent))
        return false;
    // "0%" and "-5%" count as 1 %, "250%" as 100 %; plain pixel numbers are not clamped.
    percent = std::clamp(percent, 1, 100);
    // Integer arithmetic: 100 % of 105 pixels is 105.
    value = static_cast<int32_t>(static_cast<int64_t>(formExtent) * percent / 100);
    return true;
}

bool Place(const wxString& text, const char* start, const char* end, int32_t formExtent,
           int32_t extent, int32_t& value)
{
    // Each half is truncated separately: 101 and 51 give 50 - 25 = 25.
    if (text.IsSameAs("c", false))
        value = formExtent / 2 - extent / 2;
    else if (text.IsSameAs(start, false))
        value = 0;
    else if (text.IsSameAs(end, false))
        value = formExtent - extent;
    else
        return IntegerText(text, value);
    return true;
}
} // namespace

bool CalcRect(int32_t formWidth, int32_t formHeight, const wxString& x, const wxString& y,
              const wxString& width, const wxString& height, wxRect& rect)
{
    int32_t w = 0, h = 0, left = 0, top = 0;
    if (!Extent(width, formWidth, w) || !Extent(height, formHeight, h) ||
        !Place(x, "l", "r", formWidth, w, left) || !Place(y, "t", "b", formHeight, h, top))
        return false;
    rect = wxRect(left, top, w, h);
    return true;
}
