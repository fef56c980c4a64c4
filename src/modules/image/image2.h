// A picture held in memory between calls: load, transform, read and write
// pixels, save.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <mutex>

class fipImage;

namespace kroImage
{
class Image2
{
public:
    Image2();
    virtual ~Image2();

    bool loadJpg(const wxString& path);
    bool loadPng(const wxString& path);
    bool saveJpg(const wxString& path);
    bool savePng(const wxString& path);
    bool flipHorizontal();
    bool flipVertical();
    bool scale(int width, int height);
    bool rotate(double angle);
    bool quantize();
    bool convertToGrayscale();
    bool convertTo24Bit();
    bool convertTo32Bit();
    // Blue in the low byte, then green, red, reserved; 0 when unreadable.
    // (x, y) counts from the bottom-left corner.
    uint32_t getPixelColor(int x, int y);
    bool setPixelColor(int x, int y, uint32_t rgbquad);
    int get_width();
    int get_height();
    int get_bpp();
    int get_colorsUsed();
    bool get_isGrayscale();
    bool get_isValid();
    void close();

private:
    bool Load(const wxString& path);
    bool Save(const wxString& path);

    // Calls on one picture may come from the main and the command thread.
    std::mutex m_mutex;
    std::unique_ptr<fipImage> m_picture;
};
} // namespace kroImage
