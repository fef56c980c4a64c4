/*
 * Assembles an SWF in memory: the setters keep the header values, and each tag is encoded at once
 * onto m_tags in call order. Body puts the header fields in front of the tags, and Fws or Cws adds
 * the eight-byte file header. No end tag is added unless End is called.
 */
#include "swfbuilder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace swf
{
namespace
{
void PutU16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void PutU32(std::string& s, uint32_t v)
{
    PutU16(s, v & 0xffff);
    PutU16(s, v >> 16);
}
// The smallest two's-complement width that holds v: 0 needs 1 bit, 1 needs 2, and 11000 needs 15
// because it lies between 2^13 and 2^14.
unsigned BitsFor(int32_t v)
{
    unsigned n = 1;
    while (n < 32 && !(v >= -(1ll << (n - 1)) && v < (1ll << (n - 1))))
        ++n;
    return n;
}
} // namespace

std::string EncodeRectBits(const Rect& r, unsigned nbits)
{
    std::vector<int> bits;
    auto put = [&](uint32_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;)
            bits.push_back((v >> i) & 1);
    };
    put(nbits, 5);
    for (int32_t v : {r.xmin, r.xmax, r.ymin, r.ymax})
        put(static_cast<uint32_t>(v), nbits);
    // Rounded up to whole bytes, the rest zero: the default stage takes 5 + 4 * 15 = 65 bits, so 9
    // bytes.
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
}

std::string EncodeRect(const Rect& r)
{
    unsigned n = 0;
    for (int32_t v : {r.xmin, r.xmax, r.ymin, r.ymax})
        n = std::max(n, BitsFor(v));
    return EncodeRectBits(r, n);
}

Builder& Builder::Tag(uint16_t code, const std::string& body, bool longForm)
{
    // Code and length share 16 bits, the length in the low six: code 9 with 3 bytes gives 0x0243.
    // The length 63 marks a 32-bit length after it, so a body of 63 bytes or more needs the long
    // form.
    if (body.size() < 63 && !longForm)
        PutU16(m_tags, (static_cast<uint32_t>(code) << 6) | static_cast<uint32_t>(body.size()));
    else
    {
        PutU16(m_tags, (static_cast<uint32_t>(code) << 6) | 63);
        PutU32(m_tags, static_cast<uint32_t>(body.size()));
    }
    m_tags += body;
    return *this;
}

Builder& Builder::Background(uint8_t r, uint8_t g, uint8_t b)
{
    return Tag(9, std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)});
}

Builder& Builder::Script(const std::string& lines)
{
    std::string text = "#standin-script\n" + lines;
    if (text.back() != '\n')
        text += '\n';
    return Tag(77, text + '\0', true);
}

Builder& Builder::Padding(size_t bytes)
{
    // An unknown tag the player skips.
    return Tag(1023, std::string(bytes, '\x5a'), true);
}

std::string Builder::Body() const
{
    std::string body = EncodeRect(m_rect);
    body += static_cast<char>(m_rate[0]);
    body += static_cast<char>(m_rate[1]);
    PutU16(body, m_frames);
    body += m_tags;
    return body;
}

std::string Builder::Fws() const
{
    std::string body = Body();
    std::string out = "FWS";
    out += static_cast<char>(m_version);
    // The length counts the eight bytes of signature, version and length too.
    PutU32(out, static_cast<uint32_t>(body.size() + 8));
    return out + body;
}

std::string Builder::Cws() const
{
    std::string body = Body();
    // room goes in as the capacity and comes back as the packed size.
    uLongf room = compressBound(body.size());
    std::string packed(room, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &room,
                  reinterpret_cast<const Bytef*>(body.data()), body.size(), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    packed.resize(room);
    std::string out = "CWS";
    out += static_cast<char>(m_version);
    // The length is that of the uncompressed file, the same number Fws writes.
    PutU32(out, static_cast<uint32_t>(body.size() + 8));
    return out + packed;
}
} // namespace swf
