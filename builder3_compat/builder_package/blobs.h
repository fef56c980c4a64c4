// Reading length-prefixed blobs and handing out compressed images.
#pragma once

#include <cstdint>

class CSysFile;

namespace kroBlobs
{
// int32 N, then N bytes when N > 0 (checked against the bytes left first).
// data stays null when N <= 0; false on a short read or a length that lies.
bool ReadBlob(CSysFile& file, uint8_t*& data, int32_t& length);
// The same with an int32 stored between the length and the bytes.
bool ReadBlobWithSecond(CSysFile& file, uint8_t*& data, int32_t& length, int32_t& second);
// int32 N, a second int32, then N bytes, none of which are kept.
bool SkipBlobWithSecond(CSysFile& file);
// Unscrambles a copy of the C stored bytes and inflates them; the image is
// handed out with the length zlib produced (at most R).
bool InflateScrambled(const uint8_t* stored, int32_t storedLength, int32_t rawLength, uint8_t add,
                      uint8_t*& data, int32_t& length);
} // namespace kroBlobs
