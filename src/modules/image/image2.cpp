/*
 * Keeps one FreeImage picture in memory and changes it in place. Each public operation takes the
 * mutex, directly or through Load and Save, for its whole run, so calls from two threads do not
 * interleave inside one operation. A sequence of calls is not locked as a whole. Most operations
 * first test that a picture is loaded and answer false if not.
 */
#include "modules/image/image2.h"

#include "modules/image/imagefiles.h"

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>

namespace kroImage
{
typedef std::lock_guard<std::mutex> Lock;

Image2::Image2() : m_picture(std::make_unique<fipImage>()) {}

// Defined here, where fipImage is a complete type; the unique_ptr cannot delete it from the
// header's forward declaration.
Image2::~Image2() = default;

bool Image2::Load(const wxString& path)
{
    Lock lock(m_mutex);
    return LoadPicture(*m_picture, path);
}

bool Image2::Save(const wxString& path)
{
    Lock lock(m_mutex);
    // The library picks the format from the extension in the path, so savePng with a name ending
    // in .bmp writes a BMP. saveJpg and savePng are the same operation.
    return m_picture->isValid() && m_picture->save(Utf8Path(path).c_str(), 0);
}

bool Image2::loadJpg(const wxString& path) { return Load(path); }
bool Image2::loadPng(const wxString& path) { return Load(path); }
bool Image2::saveJpg(const wxString& path) { return Save(path); }
bool Image2::savePng(const wxString& path) { return Save(path); }

bool Image2::flipHorizontal()
{
    Lock lock(m_mutex);
    return m_picture->isValid() && m_picture->flipHorizontal();
}

bool Image2::flipVertical()
{
    Lock lock(m_mutex);
    return m_picture->isValid() && m_picture->flipVertical();
}

bool Image2::scale(int width, int height)
{
    Lock lock(m_mutex);
    // Sizes are tested before the casts, since -1 would turn into a huge unsigned width.
    return m_picture->isValid() && width >= 1 && height >= 1 &&
           m_picture->rescale(unsigned(width), unsigned(height), FILTER_BILINEAR);
}

bool Image2::rotate(double angle)
{
    Lock lock(m_mutex);
    return m_picture->isValid() && m_picture->rotate(angle, nullptr);
}

bool Image2::quantize()
{
    Lock lock(m_mutex);
    // Only 24-bit pictures; the library would also take 32-bit ones.
    return m_picture->isValid() && m_picture->getBitsPerPixel() == 24 && m_picture->colorQuantize(FIQ_WUQUANT);
}

bool Image2::convertToGrayscale()
{
    Lock lock(m_mutex);
    return m_picture->isValid() && m_picture->convertToGrayscale();
}

bool Image2::convertTo24Bit()
{
    Lock lock(m_mutex);
    return m_picture->isValid() && m_picture->convertTo24Bits();
}

bool Image2::convertTo32Bit()
{
    Lock lock(m_mutex);
    return m_picture->isValid() && m_picture->convertTo32Bits();
}

uint32_t Image2::getPixelColor(int x, int y)
{
    Lock lock(m_mutex);
    RGBQUAD c{};
    // A negative coordinate becomes a very large unsigned one, which the library rejects as out of
    // range. It also refuses palette pictures, so those read as 0 too.
    if (!m_picture->isValid() || !m_picture->getPixelColor(unsigned(x), unsigned(y), &c))
        return 0;
    // Red 1, green 2, blue 3 and reserved 0 pack to 0x00010203.
    return uint32_t(c.rgbBlue) | uint32_t(c.rgbGreen) << 8 | uint32_t(c.rgbRed) << 16 |
           uint32_t(c.rgbReserved) << 24;
}

bool Image2::setPixelColor(int x, int y, uint32_t rgbquad)
{
    Lock lock(m_mutex);
    RGBQUAD c;
    // Unpacks in the byte order getPixelColor uses, so a value read there can be written back
    // unchanged.
    c.rgbBlue = uint8_t(rgbquad);
    c.rgbGreen = uint8_t(rgbquad >> 8);
    c.rgbRed = uint8_t(rgbquad >> 16);
    c.rgbReserved = uint8_t(rgbquad >> 24);
    return m_picture->isValid() && m_picture->setPixelColor(unsigned(x), unsigned(y), &c);
}

int Image2::get_width()
{
    Lock lock(m_mutex);
    return int(m_picture->getWidth());
}

int Image2::get_height()
{
    Lock lock(m_mutex);
    return int(m_picture->getHeight());
}

int Image2::get_bpp()
{
    Lock lock(m_mutex);
    return int(m_picture->getBitsPerPixel());
}

int Image2::get_colorsUsed()
{
    Lock lock(m_mutex);
    return int(m_picture->getColorsUsed());
}

bool Image2::get_isGrayscale()
{
    Lock lock(m_mutex);
    return m_picture->isGrayscale();
}

bool Image2::get_isValid()
{
    Lock lock(m_mutex);
    return m_picture->isValid();
}

void Image2::close()
{
    Lock lock(m_mutex);
    if (m_picture->isValid())
        m_picture->clear();
}
} // namespace kroImage
