/*
 * Turns values into the bytes of a SWF file. The bit writer packs fields into a byte buffer, the
 * SwfPut functions build records from it or append whole bytes, and SwfWriteFile puts the header
 * together, works out the file length and streams the tags to disk. Bits and bytes share one
 * buffer, so a bit writer must be aligned or destroyed before whole bytes follow; otherwise its
 * pending bits would land behind them.
 */
#include "modules/image/swfwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace kroImage
{
int SwfSignedBits(int64_t v)
{
    // Negating as unsigned also works for the lowest int64_t, which has no positive counterpart.
    uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    int digits = 0;
    while (m)
    {
        ++digits;
        m >>= 1;
    }
    return digits + 1;
}

// An unfinished byte stays in m_byte until later calls fill it, so fields run on across byte
// borders. A value of 5 in 3 bits adds 1, 0, 1.
void SwfBitWriter::WriteUB(uint32_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i)
    {
        m_byte = uint8_t(m_byte << 1 | ((value >> i) & 1));
        if (++m_used == 8)
        {
            m_out.push_back(m_byte);
            m_byte = 0;
            m_used = 0;
        }
    }
}

// Bits above the width are cut off, so callers take the width from SwfSignedBits. For example, -3
// in 4 bits is written as 1101.
void SwfBitWriter::WriteSB(int64_t value, int bits)
{
    // Two's complement in the low bits.
    WriteUB(uint32_t(uint64_t(value) & ((uint64_t(1) << bits) - 1)), bits);
}

void SwfBitWriter::Align()
{
    // Does nothing on a byte border, so the destructor can follow an explicit call without adding
    // a byte.
    if (m_used)
        WriteUB(0, 8 - m_used);
}

void SwfPutU8(SwfBytes& out, uint8_t v) { out.push_back(v); }

// Low byte first: 0x1234 is stored as 34 12.
void SwfPutU16(SwfBytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void SwfPutU32(SwfBytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void SwfPutBytes(SwfBytes& out, const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); }

void SwfPutRect(SwfBytes& out, int64_t xMin, int64_t xMax, int64_t yMin, int64_t yMax, int minBits)
{
    // All four values share the widest width needed, which must stay within 31 to fit its 5-bit
    // field. At 17 bits the record has 5 + 4 * 17 = 73 bits and takes 10 bytes.
    int n = minBits;
    for (int64_t v : {xMin, xMax, yMin, yMax})
        n = std::max(n, SwfSignedBits(v));
    SwfBitWriter bits(out);
    bits.WriteUB(uint32_t(n), 5);
    for (int64_t v : {xMin, xMax, yMin, yMax})
        bits.WriteSB(v, n);
}

void SwfPutScaleMatrix(SwfBytes& out, int32_t scaleX, int32_t scaleY, int32_t translateX, int32_t translateY)
{
    SwfBitWriter bits(out);
    bits.WriteUB(1, 1);
    // A scale of 20.0 (0x140000) has 21 binary digits and so gets 22 bits; a translation of 0, 0
    // gets 1 bit each.
    const int s = std::max(SwfSignedBits(scaleX), SwfSignedBits(scaleY));
    bits.WriteUB(uint32_t(s), 5);
    bits.WriteSB(scaleX, s);
    bits.WriteSB(scaleY, s);
    bits.WriteUB(0, 1);
    const int t = std::max(SwfSignedBits(translateX), SwfSignedBits(translateY));
    bits.WriteUB(uint32_t(t), 5);
    bits.WriteSB(translateX, t);
    bits.WriteSB(translateY, t);
}

void SwfPutTagHeader(SwfBytes& out, uint16_t code, uint32_t length)
{
    if (length < 63)
    {
        // The code sits above six length bits, where 63 is kept to announce the long form. Code 26
        // with a 5-byte body gives 26 * 64 + 5 = 0x0685.
        SwfPutU16(out, uint16_t(code << 6 | length));
        return;
    }
    SwfPutU16(out, uint16_t(code << 6 | 63));
    SwfPutU32(out, length);
}

namespace
{
bool WriteAll(FILE* f, const uint8_t* data, size_t size) { return size == 0 || fwrite(data, 1, size, f) == size; }
} // namespace

bool SwfWriteFile(const std::string& path, const SwfMovieHeader& header, const std::vector<SwfTag>& tags)
{
    // This and the length checks come before fopen, so a refused movie leaves a file already at
    // path untouched.
    if (header.widthTwips < -kSwfMaxCoordinate || header.widthTwips > kSwfMaxCoordinate ||
        header.heightTwips < -kSwfMaxCoordinate || header.heightTwips > kSwfMaxCoordinate)
        return false;

    SwfBytes head;
    SwfPutBytes(head, reinterpret_cast<const uint8_t*>("FWS"), 3);
    SwfPutU8(head, header.version);
    SwfPutU32(head, 0); // file length, filled in below
    // The stage RECT keeps a 17-bit field; larger stages get a wider one.
    SwfPutRect(head, 0, header.widthTwips, 0, header.heightTwips, 17);
    // The rate is 8.8 fixed point with the low byte first, so the fraction, zero, precedes the
    // whole frames.
    SwfPutU8(head, 0);
    SwfPutU8(head, header.fps);
    SwfPutU16(head, header.frameCount);

    uint64_t total = head.size() + 2; // header and End tag
    for (const SwfTag& tag : tags)
    {
        if (tag.body.size() > UINT32_MAX)
            return false;
        // The 2 or 6 must match the forms SwfPutTagHeader chooses, or the stored file length would
        // be wrong.
        total += (tag.body.size() < 63 ? 2 : 6) + tag.body.size();
    }
    if (total > UINT32_MAX)
        return false;
    // The length belongs at offset 4, after the three signature bytes and the version.
    for (int i = 0; i < 4; ++i)
        head[4 + i] = uint8_t(total >> (8 * i));

    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = WriteAll(f, head.data(), head.size());
    SwfBytes tagHead;
    for (const SwfTag& tag : tags)
    {
        if (!ok)
            break;
        tagHead.clear();
        SwfPutTagHeader(tagHead, tag.code, uint32_t(tag.body.size()));
        ok = WriteAll(f, tagHead.data(), tagHead.size()) && WriteAll(f, tag.body.data(), tag.body.size());
    }
    const uint8_t end[2] = {0, 0};
    ok = ok && WriteAll(f, end, 2);
    // fclose comes first in the expression so that it runs even after a failed write; it can
    // itself fail while flushing buffered data.
    ok = (fclose(f) == 0) && ok;
    // A partial movie is removed; a device or other special file is left alone.
    struct stat info;
    if (!ok && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        std::remove(path.c_str());
    return ok;
}
} // namespace kroImage
