/*
 * Looks up one font file through fontconfig, opens it as many separate FreeType faces, then has
 * cairo write two pages that each show a line in every opened face. When no font file is found or
 * FreeType fails to start, it returns before creating the PDF.
 */
#include "manyfonts.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace testpdf
{
void WriteManyFontsPdf(const std::string& path, int fonts)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch)
        return;
    // Lives on: cairo may let the faces go only later.
    static FT_Library library = nullptr;
    if (!library && FT_Init_FreeType(&library) != 0)
        return;
    static const cairo_user_data_key_t kFace{};
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    std::vector<cairo_font_face_t*> faces;
    for (int i = 0; i < fonts; ++i)
    {
        FT_Face face = nullptr;
        // A face that fails to open ends the loop, and the pages then show just the faces opened
        // so far.
        if (FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) != 0)
            break;
        faces.push_back(cairo_ft_font_face_create_for_ft_face(face, 0));
        // Ties the FreeType face to cairo's: it is closed when cairo drops its last reference, not
        // before.
        cairo_font_face_set_user_data(faces.back(), &kFace, face, [](void* f) { FT_Done_Face(FT_Face(f)); });
    }
    // Only now, since file points into the match's own memory.
    FcPatternDestroy(match);
    for (int page = 0; page < 2; ++page)
    {
        for (size_t i = 0; i < faces.size(); ++i)
        {
            cairo_set_font_face(cr, faces[i]);
            cairo_set_font_size(cr, 8);
            // Two columns, 18 points a row: font 5 starts at x 310, y 50. Baselines stay on the
            // page up to 88 fonts.
            cairo_move_to(cr, 10 + double(i % 2) * 300, 14 + double(i / 2) * 18);
            cairo_show_text(cr, ("Page " + std::to_string(page + 1) + ", font " + std::to_string(i) +
                                 ": the quick brown fox")
                                    .c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    for (cairo_font_face_t* face : faces)
        cairo_font_face_destroy(face);
}
} // namespace testpdf
