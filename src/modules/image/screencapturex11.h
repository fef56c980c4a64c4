// Screen capture on X11: the root window read on a connection of its own
// (so any thread may capture), written through FreeImage.
#pragma once

#include "modules/image/screencapture.h"

namespace kroImage
{
class ScreenCaptureX11 : public ScreenCapture
{
public:
    using ScreenCapture::ScreenCapture;

    // Only toJpg and toBmp capture; the others always fail.
    bool movieAreaToBmp(void* windowHandle, int x, int y, int width, int height, const wxString& path) override;
    bool movieAreaToBmpAlt(void* windowHandle, int x, int y, int width, int height, const wxString& path) override;
    bool movieToBmp(void* windowHandle, const wxString& path) override;
    bool movieToBmpAlt(void* windowHandle, const wxString& path) override;
    bool toBmp(int x, int y, int width, int height, const wxString& path) override;
    bool toBmpAlt(int x, int y, int width, int height, const wxString& path) override;
    bool toJpg(int x, int y, int width, int height, const wxString& path) override;

    enum class Format
    {
        Jpeg,
        Bmp,
    };
    // The rectangle as a width x height picture, black where it leaves the
    // screen, written once to path (through a temporary file beside it).
    // False, and nothing at path changed, when the size is 0 or less or
    // anything fails.
    static bool Capture(Format format, int x, int y, int width, int height, const wxString& path);
};
} // namespace kroImage
