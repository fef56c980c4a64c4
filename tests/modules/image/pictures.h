// Picture fixtures written and read back with FreeImage.
#pragma once

#include <wx/string.h>

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>

#include <cstdint>
#include <string>

namespace pictures
{
// A 24-bit picture whose pixel (x, y) (y from the top) has colour
// (x * 7, y * 11, 128) modulo 256, unless a colour is given for all.
fipImage Make24(unsigned width, unsigned height);
fipImage Solid24(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b);
// An 8-bit palette picture made by quantizing Make24.
fipImage Make8(unsigned width, unsigned height);

// Saves with the format its extension names (flags 0); false on failure.
bool Save(fipImage& picture, const std::string& path, int flags = 0);

struct Loaded
{
    bool ok = false;
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    unsigned width = 0, height = 0, bpp = 0;
};
// Loads a file back and reports what the library found.
Loaded Inspect(const std::string& path);

// RGBA of pixel (x, y), y from the top, of a 24- or 32-bit file.
struct Rgba
{
    int r, g, b, a;
};
Rgba PixelAt(const std::string& path, unsigned x, unsigned yFromTop);

// BMP files with the fourth (108-byte) or fifth (124-byte) header, as
// ImageMagick and GIMP write them: 24 bits a pixel, 32 with bit fields and an
// alpha channel, or RLE8; rows bottom-up unless topDown.
enum class BmpKind
{
    Rgb24,
    BitFields32,
    Rle8
};
std::string LongHeaderBmp(BmpKind kind, uint32_t infoSize, unsigned width, unsigned height, bool topDown = false);
// The colour of the pixel (x, y from the top) of such a file; Make24's for
// the first two kinds.
Rgba LongHeaderPixel(BmpKind kind, unsigned x, unsigned yFromTop);
// The mean difference per channel between the picture in a file (any format
// the library reads) and LongHeaderPixel; -1 when it cannot be read or its
// size is not width x height.
double MeanDifference(const std::string& path, BmpKind kind, unsigned width, unsigned height);
} // namespace pictures
