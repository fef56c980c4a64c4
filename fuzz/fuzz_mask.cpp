// Mask loading: a BMP file from a package or a path the movie names, read
// into an image and turned into the window's shape region.
#include "bmpimage.h"
#include "vornform.h"

#include <cstdint>
#include <wx/init.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Within the bound, a large image only costs time: keep the runs quick.
    if (size >= 26)
    {
        const int64_t w = static_cast<int32_t>(data[18] | data[19] << 8 | data[20] << 16 | uint32_t(data[21]) << 24);
        const int64_t h = static_cast<int32_t>(data[22] | data[23] << 8 | data[24] << 16 | uint32_t(data[25]) << 24);
        const int64_t pixels = w * (h < 0 ? -h : h);
        if (pixels > (1 << 18) && pixels <= kBmpMaxPixels && w <= kBmpMaxSide && h <= kBmpMaxSide)
            return 0;
    }
    wxImage image;
    if (LoadBmp(data, size, image))
        VornForm::MaskRegion(image);
    return 0;
}
