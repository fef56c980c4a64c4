/*
 * Builds test pictures from simple arithmetic on pixel coordinates, and reads picture files back
 * to compare them with such arithmetic. LongHeaderPixel is the shared reference: LongHeaderBmp
 * encodes its colours into BMP bytes, and MeanDifference measures how far a decoded file is from
 * them. Callers count y from the top while FreeImage counts rows from the bottom, hence the height
 * - 1 - y conversions.
 */
#include "pictures.h"

#include "bmpfixture.h"

#include <cstdlib>

namespace pictures
{
fipImage Make24(unsigned width, unsigned height)
{
    fipImage p(FIT_BITMAP, width, height, 24);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            RGBQUAD c{};
            // The cast keeps the low byte: x = 40 gives 280, stored as 24.
            c.rgbRed = uint8_t(x * 7);
            c.rgbGreen = uint8_t(y * 11);
            c.rgbBlue = 128;
            p.setPixelColor(x, height - 1 - y, &c);
        }
    return p;
}

fipImage Solid24(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b)
{
    fipImage p(FIT_BITMAP, width, height, 24);
    RGBQUAD c{};
    c.rgbRed = r;
    c.rgbGreen = g;
    c.rgbBlue = b;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            p.setPixelColor(x, y, &c);
    return p;
}

fipImage Make8(unsigned width, unsigned height)
{
    fipImage p = Make24(width, height);
    p.colorQuantize(FIQ_WUQUANT);
    return p;
}

bool Save(fipImage& picture, const std::string& path, int flags) { return picture.save(path.c_str(), flags); }

Loaded Inspect(const std::string& path)
{
    Loaded l;
    // The type comes from the file's content, not its extension. It stays set when the load then
    // fails, so success is told by ok alone.
    l.format = FreeImage_GetFileType(path.c_str(), 0);
    fipImage p;
    if (l.format == FIF_UNKNOWN || !p.load(path.c_str(), 0))
        return l;
    l.ok = true;
    l.width = p.getWidth();
    l.height = p.getHeight();
    l.bpp = p.getBitsPerPixel();
    return l;
}

Rgba PixelAt(const std::string& path, unsigned x, unsigned yFromTop)
{
    fipImage p;
    // Checked before the unsigned subtraction below, which would wrap for a row past the bottom.
    // No channel can be -1, so it marks failure.
    if (!p.load(path.c_str(), 0) || yFromTop >= p.getHeight())
        return {-1, -1, -1, -1};
    RGBQUAD c{};
    if (!p.getPixelColor(x, p.getHeight() - 1 - yFromTop, &c))
        return {-1, -1, -1, -1};
    return {c.rgbRed, c.rgbGreen, c.rgbBlue, p.getBitsPerPixel() == 32 ? c.rgbReserved : 255};
}

namespace
{
// Gentle steps, so that JPEG noise stays small.
uint32_t PaletteColour(unsigned i) { return (i * 16) << 16 | (255 - i * 12) << 8 | (100 + i * 8); }
unsigned PaletteIndex(unsigned x, unsigned y) { return (x / 2 + y / 4) % 16; }
} // namespace

Rgba LongHeaderPixel(BmpKind kind, unsigned x, unsigned y)
{
    switch (kind)
    {
    case BmpKind::Rle8:
    {
        const uint32_t c = PaletteColour(PaletteIndex(x, y));
        return {int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF), 255};
    }
    case BmpKind::BitFields32:
        // Alpha falls by 10 a column: 255 at x = 0, 225 at x = 3, and wraps after x = 25.
        return {int((x * 7) & 0xFF), int((y * 11) & 0xFF), 128, int(255 - (x * 10) % 256)};
    default:
        return {int((x * 7) & 0xFF), int((y * 11) & 0xFF), 128, 255};
    }
}

std::string LongHeaderBmp(BmpKind kind, uint32_t infoSize, unsigned width, unsigned height, bool topDown)
{
    bmpfixture::Layout s;
    s.infoSize = infoSize;
    s.width = int32_t(width);
    // A negative height is how a BMP says that its first row is the top one.
    s.height = topDown ? -int32_t(height) : int32_t(height);
    // BMP rows are padded to a multiple of four bytes: width 5 takes 15 bytes, stored as 16. The
    // RLE8 branch doesn't use this.
    const unsigned stride = kind == BmpKind::Rgb24 ? (width * 3 + 3) / 4 * 4 : width * 4;
    for (unsigned row = 0; row < height; ++row)
    {
        const unsigned y = topDown ? row : height - 1 - row;
        std::string line;
        for (unsigned x = 0; x < width; ++x)
        {
            const Rgba c = LongHeaderPixel(kind, x, y);
            if (kind == BmpKind::Rle8)
                line += std::string{char(1), char(PaletteIndex(x, y))};
            else
            {
                line += std::string{char(c.b), char(c.g), char(c.r)};
                if (kind == BmpKind::BitFields32)
                    line += char(c.a);
            }
        }
        // The explicit length keeps the zero bytes, at which a plain C string would end.
        if (kind == BmpKind::Rle8)
            line += std::string("\x00\x00", 2); // end of row
        else
            line.resize(stride, '\0');
        s.pixels += line;
    }
    if (kind == BmpKind::Rle8)
    {
        s.bpp = 8;
        s.compression = 1;
        for (unsigned i = 0; i < 16; ++i)
            s.palette.push_back(PaletteColour(i));
        s.pixels += std::string("\x00\x01", 2); // end of the bitmap
    }
    else if (kind == BmpKind::BitFields32)
    {
        s.bpp = 32;
        s.compression = 3;
        // In the order red, green, blue, alpha, to match the b, g, r, a bytes above read as a
        // little-endian number: pixel (1, 1) is 0xF5070B80.
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }
    return bmpfixture::File(s);
}

double MeanDifference(const std::string& path, BmpKind kind, unsigned width, unsigned height)
{
    fipImage p;
    // The conversion drops alpha, so the result speaks for colour only.
    if (!p.load(path.c_str(), 0) || !p.convertTo24Bits() || p.getWidth() != width || p.getHeight() != height)
        return -1;
    double sum = 0;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            RGBQUAD c{};
            p.getPixelColor(x, height - 1 - y, &c);
            const Rgba e = LongHeaderPixel(kind, x, y);
            sum += std::abs(c.rgbRed - e.r) + std::abs(c.rgbGreen - e.g) + std::abs(c.rgbBlue - e.b);
        }
    return sum / (3.0 * width * height);
}
} // namespace pictures
