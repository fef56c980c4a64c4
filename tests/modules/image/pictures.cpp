#include "pictures.h"

namespace pictures
{
fipImage Make24(unsigned width, unsigned height)
{
    fipImage p(FIT_BITMAP, width, height, 24);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            RGBQUAD c{};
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
    if (!p.load(path.c_str(), 0) || yFromTop >= p.getHeight())
        return {-1, -1, -1, -1};
    RGBQUAD c{};
    if (!p.getPixelColor(x, p.getHeight() - 1 - yFromTop, &c))
        return {-1, -1, -1, -1};
    return {c.rgbRed, c.rgbGreen, c.rgbBlue, p.getBitsPerPixel() == 32 ? c.rgbReserved : 255};
}
} // namespace pictures
