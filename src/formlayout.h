// How a form record becomes a window: style bits, size and position, embed
// settings, and the names of the styles a movie may ask for at run time.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

class CPackageForm;

// The frame style of a record; borderless is set for border 5. Output
// mode 2 (full screen) gives style 0.
long FormStyle(const CPackageForm& record, bool firstForm, int32_t outputMode, bool& borderless);
wxSize FormSize(const CPackageForm& record, const wxSize& display);
wxPoint FormPosition(const CPackageForm& record, const wxSize& display);

// Embed settings: "#rrggbb" from 0x00BBGGRR, window mode and scale codes.
std::string FormBackground(uint32_t colour);
int32_t FormWindowMode(const CPackageForm& record);
int32_t FormScale(const CPackageForm& record);

// "standard", "sizeablestandard", "tool", "sizeabletool", "dialog",
// "noborder", "transparent" (exact); false for any other name.
bool RuntimeFormStyle(const wxString& name, int32_t& kind, int32_t& border);
// A path whose extension, lower-cased, is exactly "swf".
bool IsSwfFileName(const wxString& path);
