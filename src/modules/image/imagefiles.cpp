/*
 * Builds output paths and loads pictures. LoadPicture tries FreeImage first and turns to
 * DecodeBmpFile only when that fails, then copies the decoded pixels into the library's own
 * layout.
 */
#include "modules/image/imagefiles.h"

#include "bmpimage.h"

#include <wx/filename.h>

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>

namespace kroImage
{
wxString PathWithExtension(const wxString& path, const wxString& ext)
{
    wxFileName name(path);
    name.SetExt(ext);
    return name.GetFullPath();
}

bool LoadPicture(fipImage& picture, const wxString& path)
{
    if (picture.load(Utf8Path(path).c_str(), 0))
        return true;
    BmpPixels pixels;
    if (!DecodeBmpFile(path, pixels))
        return false;
    const bool alpha = !pixels.alpha.empty();
    const unsigned width = unsigned(pixels.width), height = unsigned(pixels.height);
    if (!picture.setSize(FIT_BITMAP, width, height, alpha ? 32 : 24))
        return false;
    const uint8_t* rgb = pixels.rgb.data();
    const uint8_t* a = pixels.alpha.data();
    // The decoded rows are packed without gaps, so rgb and a simply run on, while each target row
    // is looked up afresh. With height 3, source rows 0, 1, 2 land in rows 2, 1, 0.
    for (unsigned y = 0; y < height; ++y)
    {
        // The library's rows go bottom to top.
        BYTE* to = picture.getScanLine(height - 1 - y);
        for (unsigned x = 0; x < width; ++x, rgb += 3, to += alpha ? 4 : 3)
        {
            to[FI_RGBA_RED] = rgb[0];
            to[FI_RGBA_GREEN] = rgb[1];
            to[FI_RGBA_BLUE] = rgb[2];
            if (alpha)
                to[FI_RGBA_ALPHA] = *a++;
        }
    }
    return true;
}
} // namespace kroImage
