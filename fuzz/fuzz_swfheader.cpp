// The SWF header reader on a whole file, uncompressed or compressed.
#include "modules/image/swfheader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const swfHeader_t untouched{-7, -7, -7, -7, -7, 7, 7, 7};
    swfHeader_t h = untouched;
    if (!SwfHeader::ParseBytes(data, size, h))
    {
        // A refused file leaves the record as it was.
        if (h.width != -7 || h.height != -7 || h.version != -7 || h.frameRate != -7 || h.frameCount != -7 ||
            h.red != 7 || h.green != 7 || h.blue != 7)
            std::abort();
        return 0;
    }
    if (h.frameRate < 0 || h.frameRate > 255 || h.frameCount < 0 || h.frameCount > 65535)
        std::abort();
    return 0;
}
