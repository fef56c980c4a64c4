// A small writer of uncompressed SWF files: bit fields, RECT, MATRIX, tag
// records and the file header, following the published SWF file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kroImage
{
typedef std::vector<uint8_t> SwfBytes;

// Fewest bits that hold v as a signed field (sign bit plus the binary digits
// of |v|); 1 for 0. Works on the magnitude, so -2^k also gets k + 2 bits.
int SwfSignedBits(int64_t v);

// Bit fields written most significant bit first, appended to a byte buffer.
class SwfBitWriter
{
public:
    explicit SwfBitWriter(SwfBytes& out) : m_out(out) {}
    ~SwfBitWriter() { Align(); }

    void WriteUB(uint32_t value, int bits);
    void WriteSB(int64_t value, int bits);
    // Pads with zero bits to the next byte.
    void Align();

private:
    SwfBytes& m_out;
    uint8_t m_byte = 0;
    int m_used = 0;
};

void SwfPutU8(SwfBytes& out, uint8_t v);
void SwfPutU16(SwfBytes& out, uint16_t v);
void SwfPutU32(SwfBytes& out, uint32_t v);
void SwfPutBytes(SwfBytes& out, const uint8_t* data, size_t size);

// RECT with a field width of at least minBits, wider when a value needs it.
void SwfPutRect(SwfBytes& out, int64_t xMin, int64_t xMax, int64_t yMin, int64_t yMax, int minBits = 0);

// MATRIX with a scale and a translation (16.16 scale values, twips), no rotation.
void SwfPutScaleMatrix(SwfBytes& out, int32_t scaleX, int32_t scaleY, int32_t translateX, int32_t translateY);

// Largest coordinate in twips a RECT field can hold (a 31-bit signed field).
constexpr int64_t kSwfMaxCoordinate = (int64_t(1) << 30) - 1;

// One tag: its code and body.
struct SwfTag
{
    uint16_t code;
    SwfBytes body;
};

// Record header: short form for bodies below 63 bytes, else the long form.
void SwfPutTagHeader(SwfBytes& out, uint16_t code, uint32_t length);

enum SwfTagCode : uint16_t
{
    kSwfEnd = 0,
    kSwfShowFrame = 1,
    kSwfDefineShape = 2,
    kSwfSetBackgroundColor = 9,
    kSwfDefineBitsJPEG2 = 21,
    kSwfPlaceObject2 = 26,
    kSwfRemoveObject2 = 28,
    kSwfDefineBitsLossless2 = 36,
};

struct SwfMovieHeader
{
    uint8_t version;
    int64_t widthTwips;
    int64_t heightTwips;
    uint8_t fps;
    uint16_t frameCount;
};

// Writes "FWS", the header, the tags in order and the End tag to path.
// False when a field cannot hold its value, or when the file cannot be
// created or fully written (a partial file is removed).
bool SwfWriteFile(const std::string& path, const SwfMovieHeader& header, const std::vector<SwfTag>& tags);
} // namespace kroImage
