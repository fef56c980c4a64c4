#include "modules/image/swfheader.h"

#include "sysfile2.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Inflates into at most `room` bytes; false unless the stream ends inside it.
bool InflateBounded(const uint8_t* in, size_t inSize, size_t room, std::vector<uint8_t>& out)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(std::min<size_t>(inSize, UINT32_MAX));
    // Grow with the data instead of trusting the header's length up front.
    out.resize(std::min<size_t>(room, 64 * 1024));
    size_t produced = 0;
    int rc = Z_OK;
    while (true)
    {
        if (produced == out.size())
        {
            if (out.size() == room)
            {
                rc = Z_BUF_ERROR; // more data than the header allows
                break;
            }
            out.resize(std::min(room, out.size() * 2));
        }
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, UINT32_MAX));
        const uInt before = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK)
            break;
        if (zs.avail_in == 0 && zs.avail_out != 0)
        {
            rc = Z_BUF_ERROR; // input ended before the stream did
            break;
        }
    }
    inflateEnd(&zs);
    out.resize(produced);
    return rc == Z_STREAM_END;
}

class BitReader
{
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Read(unsigned bits, int32_t& value)
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < bits; ++i)
        {
            const size_t byte = m_bit / 8;
            if (byte >= m_size)
                return false;
            v = (v << 1) | ((m_data[byte] >> (7 - m_bit % 8)) & 1u);
            ++m_bit;
        }
        if (bits > 0 && bits < 32 && (v & (1u << (bits - 1))))
            v |= ~((1u << bits) - 1); // sign-extend
        value = static_cast<int32_t>(v);
        return true;
    }
    size_t NextByte() const { return (m_bit + 7) / 8; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_bit = 0;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The body after the 8-byte file header.
bool ParseBody(const uint8_t* body, size_t size, int32_t version, swfHeader_t& header)
{
    if (size < 1)
        return false;
    BitReader bits(body, size);
    int32_t nbits = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    if (!bits.Read(5, nbits))
        return false;
    nbits = nbits & 0x1f;
    const unsigned n = static_cast<unsigned>(nbits);
    if (!bits.Read(n, xmin) || !bits.Read(n, xmax) || !bits.Read(n, ymin) || !bits.Read(n, ymax))
        return false;
    size_t p = bits.NextByte();
    if (size < p + 4)
        return false;
    const int32_t rate = body[p + 1];
    const int32_t count = U16(body + p + 2);
    p += 4;

    // Without a SetBackgroundColor tag the stage is white.
    uint8_t rgb[3] = {255, 255, 255};
    while (p + 2 <= size)
    {
        const uint16_t codeAndLength = U16(body + p);
        p += 2;
        const unsigned code = codeAndLength >> 6;
        uint64_t length = codeAndLength & 0x3f;
        if (length == 63)
        {
            if (p + 4 > size)
                return false;
            length = U32(body + p);
            p += 4;
        }
        if (code == 0)
            break;
        if (length > size - p)
            return false; // tag runs past the body
        if (code == 9)
        {
            if (length < 3)
                return false;
            std::copy(body + p, body + p + 3, rgb);
            break;
        }
        p += static_cast<size_t>(length);
    }

    header.width = xmax / 20 - xmin / 20;
    header.height = ymax / 20 - ymin / 20;
    header.version = version;
    header.frameRate = rate;
    header.frameCount = count;
    header.red = rgb[0];
    header.green = rgb[1];
    header.blue = rgb[2];
    return true;
}
} // namespace

SwfHeader* SwfHeader::GetSingleton()
{
    static SwfHeader* instance = new SwfHeader; // lives to the end of the process
    return instance;
}

bool SwfHeader::ParseBytes(const uint8_t* data, size_t size, swfHeader_t& header)
{
    if (size < 8 || data[1] != 'W' || data[2] != 'S' || (data[0] != 'F' && data[0] != 'C'))
        return false;
    const bool compressed = data[0] == 'C';
    const int32_t version = data[3];
    const uint32_t length = U32(data + 4);
    const uint8_t* rest = data + 8;
    const size_t restSize = size - 8;
    if (!compressed)
        return ParseBody(rest, restSize, version, header);
    if (length < 8)
        return false;
    std::vector<uint8_t> body;
    if (!InflateBounded(rest, restSize, length - 8, body))
        return false;
    return ParseBody(body.data(), body.size(), version, header);
}

bool SwfHeader::Parse(const wxString& path, swfHeader_t& header)
{
    CSysFile2 file;
    if (!file.Open(path, "rb"))
        return false;
    uint8_t head[8];
    if (file.Read(head, 3) != 3)
        return false;
    if (!((head[0] == 'F' || head[0] == 'C') && head[1] == 'W' && head[2] == 'S'))
        return false;
    for (int i = 3; i < 8; ++i)
        if (file.Read(head + i, 1) != 1)
            return false;
    const int64_t here = file.Seek(0, wxFromCurrent);
    const int64_t end = file.Seek(0, wxFromEnd);
    if (here < 0 || end < here || file.Seek(here, wxFromStart) != here)
        return false;
    const size_t restSize = static_cast<size_t>(end - here);
    std::vector<uint8_t> whole(8 + restSize);
    std::copy(head, head + 8, whole.begin());
    if (restSize && file.Read(whole.data() + 8, restSize) != restSize)
        return false;
    return ParseBytes(whole.data(), whole.size(), header);
}
