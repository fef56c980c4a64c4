/*
 * Saves a rectangle of the X11 root window as a JPEG or BMP file. toJpg and toBmp both go through
 * Capture, which allocates a 24-bit picture, has ReadScreen fill it, saves it to a temporary file
 * and renames that onto the destination. Captures share no state: each opens its own display
 * connection, and the unique_ptr deleters release display, image and picture on every return path.
 */
#include "modules/image/screencapturex11.h"

#include <wx/string.h>

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImage.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace kroImage
{
namespace
{
// unique_ptr calls a deleter only for a non-null pointer, so a failed open, read or allocation
// needs no clean-up.
struct DisplayCloser
{
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroyer
{
    void operator()(XImage* i) const { XDestroyImage(i); }
};
struct BitmapUnloader
{
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};

// One colour channel of a pixel, scaled to 8 bits.
struct Channel
{
    explicit Channel(unsigned long mask)
    {
        // Counting the trailing zeros of 0 is undefined; with an empty mask bits stays 0 and the
        // channel reads as 0.
        if (!mask)
            return;
        // Mask 0xF800 gives shift 11 and bits 5; the mask's set bits must be contiguous.
        shift = __builtin_ctzl(mask);
        bits = __builtin_popcountl(mask);
        m_mask = mask;
    }
    uint8_t operator()(unsigned long pixel) const
    {
        if (!bits)
            return 0;
        const unsigned long v = (pixel & m_mask) >> shift;
        // Wide channels keep their top 8 bits: 10-bit 1023 becomes 1023 >> 2 = 255.
        if (bits >= 8)
            return static_cast<uint8_t>(v >> (bits - 8));
        // Narrow channels are stretched so that full stays full: of 5 bits, 31 gives 255 and 16
        // gives 4080 / 31 = 131.
        return static_cast<uint8_t>(v * 255 / ((1ul << bits) - 1));
    }
    unsigned long m_mask = 0;
    int shift = 0;
    int bits = 0;
};

// Copies the part of the rectangle that lies on the screen into picture
// (the rest stays black). False when the screen cannot be read.
bool ReadScreen(FIBITMAP* picture, int x, int y, int width, int height)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display.get());
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.get(), root, &attributes))
        return false;

    // Clipped first: reading outside the root window is an X error.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    // Added in 64 bits, as x + width may overflow an int. With x = -10 and width = 100, columns 0
    // to 89 are read.
    const int64_t right = std::min<int64_t>(int64_t(x) + width, attributes.width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, attributes.height);
    // A rectangle wholly off the screen is no failure: the picture is saved black.
    if (left >= right || top >= bottom)
        return true;

    std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(display.get(), root, int(left), int(top),
                                                            unsigned(right - left), unsigned(bottom - top),
                                                            AllPlanes, ZPixmap));
    if (!image)
        return false;
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    for (int64_t row = top; row < bottom; ++row)
    {
        // FreeImage keeps the bottom row first.
        BYTE* line = FreeImage_GetScanLine(picture, int(height - 1 - (row - y)));
        for (int64_t col = left; col < right; ++col)
        {
            const unsigned long pixel = XGetPixel(image.get(), int(col - left), int(row - top));
            // Counted from x, not from the clipped left: with x = -10, screen column 0 lands at
            // byte 30, after ten black pixels.
            BYTE* p = line + (col - x) * 3;
            p[FI_RGBA_RED] = red(pixel);
            p[FI_RGBA_GREEN] = green(pixel);
            p[FI_RGBA_BLUE] = blue(pixel);
        }
    }
    return true;
}

// A new empty file in the folder of path, so that renaming it to path
// replaces the old file in one step; empty when none could be made.
std::string MakeTemporaryBeside(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The same folder means the same file system, which rename needs. The slash is kept: "a/b.jpg"
    // gives "a/".
    const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char name[40];
        std::snprintf(name, sizeof name, ".kro-capture-%08x", unsigned(random()));
        const std::string candidate = folder + name;
        // O_EXCL refuses a name already taken, so no existing file is overwritten.
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            close(fd);
            return candidate;
        }
        // Only a taken name is worth another try; a missing or read-only folder would fail again.
        if (errno != EEXIST)
            break;
    }
    return {};
}
} // namespace

bool ScreenCaptureX11::Capture(Format format, int x, int y, int width, int height, const wxString& path)
{
    if (width <= 0 || height <= 0 || path.empty())
        return false;
    std::unique_ptr<FIBITMAP, BitmapUnloader> picture(FreeImage_Allocate(width, height, 24));
    if (!picture || !ReadScreen(picture.get(), x, y, width, height))
        return false;

    const std::string destination(path.utf8_str());
    const std::string temporary = MakeTemporaryBeside(destination);
    if (temporary.empty())
        return false;
    // JPEG quality 90.
    const bool saved = format == Format::Jpeg ? FreeImage_Save(FIF_JPEG, picture.get(), temporary.c_str(), 90)
                                              : FreeImage_Save(FIF_BMP, picture.get(), temporary.c_str(), BMP_DEFAULT);
    // The destination is touched only after a complete save, so a failed one leaves the old file
    // whole.
    if (saved && std::rename(temporary.c_str(), destination.c_str()) == 0)
        return true;
    // Reached when the save or the rename failed; the temporary file must not stay behind.
    unlink(temporary.c_str());
    return false;
}

bool ScreenCaptureX11::toJpg(int x, int y, int width, int height, const wxString& path)
{
    return Capture(Format::Jpeg, x, y, width, height, path);
}

bool ScreenCaptureX11::toBmp(int x, int y, int width, int height, const wxString& path)
{
    return Capture(Format::Bmp, x, y, width, height, path);
}

// Not offered on this platform.
bool ScreenCaptureX11::toBmpAlt(int, int, int, int, const wxString&) { return false; }
bool ScreenCaptureX11::movieAreaToBmp(void*, int, int, int, int, const wxString&) { return false; }
bool ScreenCaptureX11::movieAreaToBmpAlt(void*, int, int, int, int, const wxString&) { return false; }
bool ScreenCaptureX11::movieToBmp(void*, const wxString&) { return false; }
bool ScreenCaptureX11::movieToBmpAlt(void*, const wxString&) { return false; }
} // namespace kroImage
