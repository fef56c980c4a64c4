/*
 * Converts pictures from file to file through FreeImage, reads picture and SWF sizes, and hands
 * movie making to SwfMaker. Each call loads its own picture and drops it on return, so the methods
 * share no picture state. A chain of load, convert and save stops at the first step that fails,
 * and the caller sees only the final bool. The two event methods are called separately, by whoever
 * wants the outcome reported.
 */
#include "modules/image/image.h"

#include "modules/image/imagefiles.h"
#include "modules/image/swfheader.h"
#include "modules/image/swfmaker.h"
#include "sdk.h"

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>

#include <algorithm>

namespace kroImage
{
namespace
{
bool Load(fipImage& picture, const wxString& path) { return LoadPicture(picture, path); }

bool Save(fipImage& picture, const wxString& path, int flags) { return picture.save(Utf8Path(path).c_str(), flags); }

// The picture is brought to 24 bits first because JPEG has no alpha channel or palette. The result
// goes beside the source under the extension jpg.
bool ToJpeg(const wxString& path, int flags)
{
    fipImage picture;
    return Load(picture, path) && picture.convertTo24Bits() && Save(picture, PathWithExtension(path, "jpg"), flags);
}

wxString EmptyObjectText()
{
    kroVariant empty = kroVariantNewObject();
    // The text is copied into a wxString before the variant it came from is freed.
    const wxString text = wxString::FromUTF8(kroVariantStringify(empty));
    kroVariantFree(empty);
    return text;
}
} // namespace

bool Image::jpgToBmp(const wxString& path)
{
    fipImage picture;
    return Load(picture, path) && Save(picture, PathWithExtension(path, "bmp"), 0);
}

bool Image::bmpToJpg(const wxString& path) { return ToJpeg(path, 0); }

// The quality travels as the save flags, so it is held to 0..100: 150 becomes 100 and -5 becomes
// 0. A quality of 0 gives the same flags as bmpToJpg.
bool Image::bmpToJpgAdv(const wxString& path, int quality) { return ToJpeg(path, std::clamp(quality, 0, 100)); }

bool Image::bmpToPng(const wxString& source, const wxString& destination, bool eightBit, const wxString& keyColour)
{
    uint8_t r, g, b;
    // The colour name is settled before any file is opened, so an unknown name fails without
    // reading or writing anything.
    if (keyColour.IsSameAs("white", false))
        r = g = b = 255;
    else if (keyColour.IsSameAs("black", false))
        r = g = b = 0;
    else if (keyColour.IsSameAs("fuchsia", false))
    {
        r = b = 255;
        g = 0;
    }
    else
        return false;

    fipImage picture;
    if (!Load(picture, source))
        return false;
    if (eightBit)
    {
        if (!picture.convertTo24Bits() || !picture.colorQuantize(FIQ_WUQUANT))
            return false;
        const RGBQUAD* palette = picture.getPalette();
        if (!palette)
            return false;
        // Table entries past the used colours stay opaque. Only a palette entry equal to the key
        // in all three channels gets 0.
        const unsigned colours = std::min(picture.getColorsUsed(), 256u);
        BYTE table[256];
        for (unsigned i = 0; i < 256; ++i)
            table[i] = (i < colours && palette[i].rgbRed == r && palette[i].rgbGreen == g && palette[i].rgbBlue == b)
                           ? 0
                           : 255;
        picture.setTransparencyTable(table, 256);
    }
    else
    {
        if (!picture.convertTo32Bits())
            return false;
        const unsigned width = picture.getWidth(), height = picture.getHeight();
        for (unsigned y = 0; y < height; ++y)
        {
            BYTE* pixel = picture.getScanLine(y);
            for (unsigned x = 0; x < width; ++x, pixel += 4)
            {
                const bool key = pixel[FI_RGBA_RED] == r && pixel[FI_RGBA_GREEN] == g && pixel[FI_RGBA_BLUE] == b;
                // Alpha is overwritten for every pixel, so transparency in the source is lost: a
                // pixel ends as 0 or 255, nothing between.
                pixel[FI_RGBA_ALPHA] = key ? 0 : 255;
            }
        }
    }
    return Save(picture, destination, 0);
}

bool Image::setJpgSize(const wxString& source, int width, int height, const wxString& destination, int filter)
{
    static const FREE_IMAGE_FILTER filters[] = {FILTER_BOX, FILTER_BILINEAR, FILTER_BICUBIC};
    // This check also guards the array index below: filter 3 reads filters[2], while 0 or 4 would
    // read outside it.
    if (filter < 1 || filter > 3 || width < 1 || height < 1)
        return false;
    fipImage picture;
    return Load(picture, source) && picture.rescale(unsigned(width), unsigned(height), filters[filter - 1]) &&
           Save(picture, destination, 0);
}

std::vector<int> Image::getJpgSize(const wxString& path)
{
    // The whole picture is decoded just to learn its size.
    fipImage picture;
    if (!Load(picture, path))
        return {0, 0};
    return {int(picture.getWidth()), int(picture.getHeight())};
}

std::vector<int> Image::getSwfHeader(const wxString& path)
{
    swfHeader_t header{};
    if (!SwfHeader::GetSingleton()->Parse(path, header))
        return {0, 0, 0, 0, 0};
    return {header.width, header.height, header.version, header.frameRate, header.frameCount};
}

bool Image::jpgToSwf(const wxString& path) { return SwfMaker().CreateSwfFromJpeg(path); }

bool Image::pngToSwf(const wxString& path) { return SwfMaker().CreateSwfFromPng(path); }

bool Image::pngToSwfTransparent(const wxString& path) { return SwfMaker().CreateSwfFromPngTransparent(path); }

bool Image::jpgToSwfSlideShow(int fps, const wxString& images, const wxString& frameCounts, const wxString& output,
                              int width, int height)
{
    return SwfMaker().CreateSwfJpegSlideshow(fps, images, frameCounts, output, width, height);
}

void Image::SendCompleteEvent() const { SendEvent("onComplete", EmptyObjectText()); }

void Image::SendIOErrorEvent() const { SendEvent("onIOError", EmptyObjectText()); }
} // namespace kroImage
