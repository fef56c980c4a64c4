/*
 * Translates the codes of a form record into wxWidgets frame styles, pixel geometry and embed
 * settings. The functions keep no state between calls and leave the record unchanged. A centred
 * position is worked out from the computed size, so FormSize and FormPosition need the same
 * display value to agree.
 */
#include "formlayout.h"

#include "builder_package/packageform.h"

#include <wx/filename.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdio>
#include <limits>

// The build stops if wxWidgets gives one of these flags another value.
static_assert(wxCLIP_CHILDREN == 0x00400000 && wxSYSTEM_MENU == 0x0800 && wxCAPTION == 0x20000000);
static_assert(wxMAXIMIZE_BOX == 0x0200 && wxMINIMIZE_BOX == 0x0400 && wxCLOSE_BOX == 0x1000);
static_assert(wxRESIZE_BORDER == 0x0040 && wxFRAME_TOOL_WINDOW == 0x0004);
static_assert(wxFRAME_FLOAT_ON_PARENT == 0x0008 && wxFRAME_SHAPED == 0x0010 && wxSTAY_ON_TOP == 0x8000);

namespace
{
// Halves away from zero.
int32_t Percent(int32_t value, int32_t whole)
{
    // Multiplying as double avoids 32-bit overflow. The final cast truncates, hence the half added
    // by sign: -25 percent of 1366 is -341.5, shifted to -342.
    const double v = value * static_cast<double>(whole) / 100.0;
    // A huge percentage would not fit; out-of-range conversion is undefined.
    const double rounded = std::clamp(v >= 0 ? v + 0.5 : v - 0.5,
                                      static_cast<double>(std::numeric_limits<int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(rounded);
}
} // namespace

long FormStyle(const CPackageForm& r, bool firstForm, int32_t outputMode, bool& borderless)
{
    borderless = false;
    if (outputMode == 2)
        return 0;
    long style = wxCLIP_CHILDREN | wxSYSTEM_MENU;
    if (!r.m_hideCaption)
        style |= wxCAPTION;
    if (r.m_maximizeBox)
        style |= wxMAXIMIZE_BOX;
    if (r.m_minimizeBox)
        style |= wxMINIMIZE_BOX;
    if (r.m_closeBox)
        style |= wxCLOSE_BOX;
    // Must follow the box flags, since borders 0, 4 and 5 take some of them away again.
    switch (r.m_border)
    {
    case 0: style &= ~wxMAXIMIZE_BOX; break;
    case 1: style |= wxRESIZE_BORDER; break;
    case 2: style |= wxFRAME_TOOL_WINDOW; break;
    case 3: style |= wxFRAME_TOOL_WINDOW | wxRESIZE_BORDER; break;
    case 4: style &= ~(wxMAXIMIZE_BOX | wxMINIMIZE_BOX); break;
    case 5:
        style = wxCLIP_CHILDREN | wxSYSTEM_MENU;
        borderless = true;
        break;
    default: break;
    }
    // Added after the border switch, so even a borderless form gets it in this state.
    if (r.m_state == 2)
        style |= wxRESIZE_BORDER;
    // These kinds replace the whole mask, dropping caption, boxes and resize border, but
    // borderless keeps what border 5 set.
    if (r.m_kind == 2)
        style = wxCLIP_CHILDREN | wxSYSTEM_MENU | wxFRAME_SHAPED;
    else if (r.m_kind == 3)
        style = wxCLIP_CHILDREN;
    // Comes last so that the replacements above cannot lose it.
    if (r.m_onTop)
        style |= firstForm ? wxSTAY_ON_TOP : wxFRAME_FLOAT_ON_PARENT;
    return style;
}

wxSize FormSize(const CPackageForm& r, const wxSize& display)
{
    switch (r.m_sizeUnit)
    {
    case 0: return wxSize(r.m_width, r.m_height);
    case 1: return wxSize(Percent(r.m_width, display.x), Percent(r.m_height, display.y));
    default: return wxSize(0, 0);
    }
}

wxPoint FormPosition(const CPackageForm& r, const wxSize& display)
{
    if (r.m_centre)
    {
        const wxSize size = FormSize(r, display);
        // Each half is truncated separately: display 1366 and width 801 give 683 - 400 = 283. A
        // form larger than the display gets a negative coordinate.
        return wxPoint(display.x / 2 - size.x / 2, display.y / 2 - size.y / 2);
    }
    switch (r.m_positionUnit)
    {
    case 0: return wxPoint(r.m_x, r.m_y);
    case 1: return wxPoint(Percent(r.m_x, display.x), Percent(r.m_y, display.y));
    default: return wxPoint(0, 0);
    }
}

std::string FormBackground(uint32_t colour)
{
    char text[8];
    // Red is the lowest byte, so 0x00336699 becomes "#996633"; the top byte is ignored. The text
    // and its terminator fill the buffer exactly.
    std::snprintf(text, sizeof text, "#%2.2x%2.2x%2.2x", colour & 0xff, (colour >> 8) & 0xff,
                  (colour >> 16) & 0xff);
    return text;
}

int32_t FormWindowMode(const CPackageForm& r)
{
    // Kind 3 takes precedence over m_wmodeDirect.
    if (r.m_kind == 3)
        return 2;
    return r.m_wmodeDirect ? 4 : 1;
}

int32_t FormScale(const CPackageForm& r)
{
    // m_keepAspect counts only when content is scaled.
    if (!r.m_scaleContent)
        return 2;
    return r.m_keepAspect ? 1 : 4;
}

bool RuntimeFormStyle(const wxString& name, int32_t& kind, int32_t& border)
{
    static const struct
    {
        const char* name;
        int32_t kind, border;
    } kStyles[] = {
        {"standard", 0, 0}, {"sizeablestandard", 0, 1}, {"tool", 0, 2}, {"sizeabletool", 0, 3},
        {"dialog", 0, 4},   {"noborder", 0, 5},         {"transparent", 3, 0},
    };
    for (const auto& s : kStyles)
        if (name == s.name)
        {
            kind = s.kind;
            border = s.border;
            return true;
        }
    // kind and border are left untouched here.
    return false;
}

bool IsSwfFileName(const wxString& path)
{
    return wxFileName(path).GetExt().Lower() == "swf";
}
