// Windows bitmap (BMP) files, the one image format of form masks and the
// splash image, read by our own small reader: the files come from packages
// and from paths the movie names, and must never drive a decoder outside its
// buffers or into huge allocations.
#pragma once

#include <wx/image.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct BmpPixels
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom, 3 bytes a pixel
    // One byte a pixel in the same order, only for bit fields whose header
    // (56 bytes or more) gives an alpha mask; else empty.
    std::vector<uint8_t> alpha;
};

// Larger images are refused: masks and splash images cover a screen at most.
constexpr int kBmpMaxSide = 16384;
constexpr int64_t kBmpMaxPixels = int64_t{1} << 25;

// Uncompressed 1, 4, 8, 16, 24 and 32 bits a pixel, RLE8, RLE4 and bit
// fields, bottom-up or top-down, under any header from the 12-byte OS/2 one
// to the 124-byte fifth version. False for anything malformed: a run or a
// jump past its row, a palette index past the palette, pixels past the file.
bool DecodeBmp(const uint8_t* data, size_t size, BmpPixels& out);
// The same from a file at most a few hundred megabytes long.
bool DecodeBmpFile(const wxString& path, BmpPixels& out);

// The same into an image, without the alpha.
bool LoadBmp(const uint8_t* data, size_t size, wxImage& image);
bool LoadBmpFile(const wxString& path, wxImage& image);
