// A PDF in many fonts, for the tests of the fonts PDF views keep.
#pragma once

#include <string>

namespace testpdf
{
// Two letter pages of text in that many fonts: a line in each, a FreeType
// face of its own of one file ("DejaVu Sans"), which cairo embeds as a font
// apart.
void WriteManyFontsPdf(const std::string& path, int fonts);
} // namespace testpdf
