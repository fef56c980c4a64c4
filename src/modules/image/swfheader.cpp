#include "modules/image/swfheader.h"

#include "sysfile2.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// How far a body is read. Its header is answered from about kBodyBound bytes
// of body (inflated or as stored) and at most kInputBound bytes of compressed
// input, so a small file that declares gigabytes costs no more than this:
// - a compressed body is inflated until its stream ends or both the walk
//   below is over and kBodyBound bytes came out; within that, a stream that
//   ends corrupt or short, or inflates past its declared length, is refused;
// - the tag walk stops at the first tag boundary past kBodyBound; a walk
//   stopped there without meeting SetBackgroundColor gives a white stage, as a
//   walk that reaches the end does, unless the tag it was skipping runs past
//   the body (the file's size, or a compressed body's declared length);
// - past the bounds the rest of the stream is not checked.
constexpr uint64_t kBodyBound = 16u << 20;
constexpr uint64_t kInputBound = 32u << 20; // past the body bound for any stream but a hostile one

// Reads the body after the 8-byte file header as it arrives, keeping only the
// few bytes of the field or tag header in hand: the rectangle, rate and count,
// then the tags up to SetBackgroundColor. The rest is only counted.
class BodyWalker
{
public:
    void Feed(const uint8_t* data, size_t size)
    {
        while (size > 0 && !Walked())
        {
            if (m_offset >= kBodyBound && Stop())
                return;
            size_t n;
            if (m_state == State::Skip)
            {
                n = static_cast<size_t>(std::min<uint64_t>(m_skip, size));
                if (m_offset < kBodyBound)
                    n = static_cast<size_t>(std::min<uint64_t>(n, kBodyBound - m_offset));
                m_skip -= n;
                if (m_skip == 0)
                    Expect(State::TagHeader, 2);
            }
            else
            {
                n = std::min(size, m_want - m_have);
                std::copy(data, data + n, m_field + m_have);
                m_have += n;
            }
            m_offset += n;
            data += n;
            size -= n;
            if (m_state != State::Skip && m_have == m_want)
                Complete();
        }
    }

    // Nothing more to read from the body: only its length still counts.
    bool Walked() const { return m_state == State::Done || m_state == State::Failed || m_stopped; }

    // Ends the walk early, between tags or inside a skipped one; false when
    // it is in the middle of a field.
    bool Stop()
    {
        if (m_state == State::Skip || (m_state == State::TagHeader && m_have == 0))
            m_stopped = true;
        return Walked();
    }

    // True when a body of `total` bytes (at most `total` unless `whole`, when
    // all of it was walked) held every field; fills the record.
    bool Finish(uint64_t total, bool whole, int32_t version, swfHeader_t& header) const
    {
        if (m_stopped)
        {
            if (m_state == State::Skip && m_skip > total - std::min(total, m_offset))
                return false; // the skipped tag runs past the body
        }
        else
            switch (m_state)
            {
            case State::TagHeader:
                if (!whole || (m_have != 0 && m_have != 1))
                    return false;
                break; // the walk reached the end: a white stage
            case State::Done:
                if (m_needed > total)
                    return false; // the colour tag runs past the body
                break;
            default:
                return false; // the fields, a long tag length or a tag's body ran past the end
            }
        header.width = m_xmax / 20 - m_xmin / 20;
        header.height = m_ymax / 20 - m_ymin / 20;
        header.version = version;
        header.frameRate = m_rate;
        header.frameCount = m_count;
        header.red = m_rgb[0];
        header.green = m_rgb[1];
        header.blue = m_rgb[2];
        return true;
    }

private:
    enum class State
    {
        RectStart,  // the first byte: nbits
        Fields,     // the rest of the rectangle, the rate and the count
        TagHeader,  // code and short length
        TagLength,  // a long length
        Colour,     // SetBackgroundColor's first three bytes
        Skip,       // another tag's body
        Done,       // only counting
        Failed,
    };

    void Expect(State state, size_t bytes)
    {
        m_state = state;
        m_have = 0;
        m_want = bytes;
    }

    int32_t Bits(size_t& bit, unsigned count) const
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i, ++bit)
            v = (v << 1) | ((m_field[bit / 8] >> (7 - bit % 8)) & 1u);
        if (count > 0 && count < 32 && (v & (1u << (count - 1))))
            v |= ~((1u << count) - 1); // sign-extend
        return static_cast<int32_t>(v);
    }

    void StartTag(uint64_t length)
    {
        const uint64_t bodyStart = m_offset;
        if (m_code == 0)
            m_state = State::Done; // End tag: a white stage
        else if (m_code == 9)
        {
            if (length < 3)
            {
                m_state = State::Failed;
                return;
            }
            m_needed = bodyStart + length;
            Expect(State::Colour, 3);
        }
        else if (length == 0)
            Expect(State::TagHeader, 2);
        else
        {
            m_state = State::Skip;
            m_skip = length;
        }
    }

    void Complete()
    {
        switch (m_state)
        {
        case State::RectStart:
        {
            m_nbits = m_field[0] >> 3;
            const size_t rectBytes = (5 + 4 * static_cast<size_t>(m_nbits) + 7) / 8;
            m_want = rectBytes + 4; // the first byte stays in m_field
            m_state = State::Fields;
            break;
        }
        case State::Fields:
        {
            size_t bit = 5;
            m_xmin = Bits(bit, m_nbits);
            m_xmax = Bits(bit, m_nbits);
            m_ymin = Bits(bit, m_nbits);
            m_ymax = Bits(bit, m_nbits);
            const size_t p = (bit + 7) / 8;
            m_rate = m_field[p + 1];
            m_count = U16(m_field + p + 2);
            Expect(State::TagHeader, 2);
            break;
        }
        case State::TagHeader:
        {
            const uint16_t codeAndLength = U16(m_field);
            m_code = codeAndLength >> 6;
            const unsigned length = codeAndLength & 0x3f;
            if (length == 63)
                Expect(State::TagLength, 4);
            else
                StartTag(length);
            break;
        }
        case State::TagLength:
            StartTag(U32(m_field));
            break;
        case State::Colour:
            std::copy(m_field, m_field + 3, m_rgb);
            m_state = State::Done;
            break;
        default:
            break;
        }
    }

    State m_state = State::RectStart;
    bool m_stopped = false; // at the bound
    uint8_t m_field[24] = {}; // the largest field: a rectangle of 17 bytes plus 4
    size_t m_have = 0;
    size_t m_want = 1;
    uint64_t m_offset = 0; // body bytes walked
    uint64_t m_skip = 0;
    uint64_t m_needed = 0;
    unsigned m_nbits = 0;
    unsigned m_code = 0;
    int32_t m_xmin = 0, m_xmax = 0, m_ymin = 0, m_ymax = 0;
    int32_t m_rate = 0, m_count = 0;
    uint8_t m_rgb[3] = {255, 255, 255}; // without SetBackgroundColor the stage is white
};
// Inflates the zlib stream that `read` supplies through a small window into
// the walker, within the bounds above; false when the stream fails, ends
// short or gives more than `room` bytes. `ended` tells whether it came to its
// end, with `produced` bytes.
template <class Read>
bool InflateInto(Read&& read, uint64_t room, BodyWalker& walker, uint64_t& produced, bool& ended)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    std::vector<uint8_t> in(64 * 1024), out(64 * 1024);
    produced = 0;
    ended = false;
    bool ok = false;
    while (true)
    {
        if (zs.avail_in == 0)
        {
            const size_t n = read(in.data(), in.size());
            if (n == 0)
                break; // the input ended before the stream did
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(n);
        }
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t got = out.size() - zs.avail_out;
        produced += got;
        if (produced > room)
            break; // more than the header allows
        walker.Feed(out.data(), got);
        if (rc == Z_STREAM_END)
        {
            ok = ended = true;
            break;
        }
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_in == 0))
            break;
        if ((walker.Walked() && produced >= kBodyBound) || zs.total_in >= kInputBound)
        {
            ok = walker.Stop(); // the rest is not checked
            break;
        }
    }
    inflateEnd(&zs);
    return ok;
}

// The body after the file header, from `read`, which answers 0 at the end.
template <class Read>
bool ParseBody(Read&& read, const uint8_t head[8], uint64_t plainSize, swfHeader_t& header)
{
    const int32_t version = head[3];
    BodyWalker walker;
    if (head[0] == 'C')
    {
        const uint32_t length = U32(head + 4);
        uint64_t produced = 0;
        bool ended = false;
        if (length < 8 || !InflateInto(read, length - 8, walker, produced, ended))
            return false;
        return walker.Finish(ended ? produced : length - 8, ended, version, header);
    }
    // Uncompressed: the body is plainSize bytes; reading stops once walked.
    std::vector<uint8_t> chunk(64 * 1024);
    uint64_t left = plainSize;
    while (left > 0 && !walker.Walked())
    {
        const size_t n = read(chunk.data(), static_cast<size_t>(std::min<uint64_t>(left, chunk.size())));
        if (n == 0)
            return false; // short
        walker.Feed(chunk.data(), n);
        left -= n;
    }
    return walker.Finish(plainSize, left == 0, version, header);
}

bool IsSignature(const uint8_t* p) { return (p[0] == 'F' || p[0] == 'C') && p[1] == 'W' && p[2] == 'S'; }
} // namespace

SwfHeader* SwfHeader::GetSingleton()
{
    static SwfHeader* instance = new SwfHeader; // lives to the end of the process
    return instance;
}

bool SwfHeader::ParseBytes(const uint8_t* data, size_t size, swfHeader_t& header)
{
    if (size < 8 || !IsSignature(data))
        return false;
    const uint8_t* rest = data + 8;
    size_t left = size - 8;
    auto read = [&](uint8_t* buffer, size_t want)
    {
        const size_t n = std::min(want, left);
        std::copy(rest, rest + n, buffer);
        rest += n;
        left -= n;
        return n;
    };
    return ParseBody(read, data, size - 8, header);
}

bool SwfHeader::Parse(const wxString& path, swfHeader_t& header)
{
    CSysFile2 file;
    if (!file.Open(path, "rb"))
        return false;
    uint8_t head[8];
    if (file.Read(head, 3) != 3 || !IsSignature(head))
        return false;
    for (int i = 3; i < 8; ++i)
        if (file.Read(head + i, 1) != 1)
            return false;
    const int64_t here = file.Seek(0, wxFromCurrent);
    const int64_t end = file.Seek(0, wxFromEnd);
    if (here < 0 || end < here || file.Seek(here, wxFromStart) != here)
        return false;
    // The rest of the file in chunks; a file shorter than it was found to be is a short read.
    uint64_t left = static_cast<uint64_t>(end - here);
    bool shortRead = false;
    auto read = [&](uint8_t* buffer, size_t want)
    {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(want, left));
        const size_t got = n ? file.Read(buffer, n) : 0;
        shortRead = shortRead || got != n;
        left -= got;
        return got;
    };
    return ParseBody(read, head, left, header) && !shortRead;
}
