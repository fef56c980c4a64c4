/*
 * Parses an SWF movie, plain or zlib-compressed, into its header fields and tags and checks that
 * it is consistent. Problems are collected as texts in the movie instead of being thrown; parsing
 * stops early only where the position of later data is no longer known. A cursor reads both bytes
 * and bit fields, and its sticky failure flag lets decoders read several fields before checking
 * once. While walking the tags, the reader decodes shapes and placements to check the ids they
 * name, and tests can call the same decoders on the stored tags.
 */
#include "swfreader.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace swfreader
{
namespace
{
// Reads bytes and bit fields from a text of bytes; reading past the end
// sets failed and yields zeros.
class Cursor
{
public:
    // Keeps a reference, so the text must outlive the cursor.
    explicit Cursor(const std::string& bytes, size_t pos = 0) : m_bytes(bytes), m_pos(pos) {}

    // Never cleared once set, so one check after a group of reads covers them all.
    bool failed = false;
    size_t pos() const { return m_pos; }
    // A byte whose bits are partly read no longer counts as left.
    size_t left() const { return m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0; }

    uint32_t u8()
    {
        align();
        if (m_pos >= m_bytes.size())
        {
            failed = true;
            return 0;
        }
        return uint8_t(m_bytes[m_pos++]);
    }
    // Low byte first. The separate statement fixes the reading order, which the operands of |
    // would not guarantee.
    uint32_t u16()
    {
        const uint32_t lo = u8();
        return lo | u8() << 8;
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | u16() << 16;
    }
    // When fewer than n bytes remain, returns those that are there and sets failed.
    std::string take(size_t n)
    {
        align();
        if (n > left())
        {
            failed = true;
            n = left();
        }
        std::string s = m_bytes.substr(m_pos, n);
        m_pos += n;
        return s;
    }

    // Takes the highest bit of each byte first: 5 bits from 0x78 (01111000) give 15, and the other
    // 3 bits wait for the next call.
    uint64_t ub(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
        {
            if (m_bit == 0)
            {
                if (m_pos >= m_bytes.size())
                {
                    failed = true;
                    return 0;
                }
                m_cur = uint8_t(m_bytes[m_pos++]);
                m_bit = 8;
            }
            --m_bit;
            v = v << 1 | ((m_cur >> m_bit) & 1);
        }
        return v;
    }
    int64_t sb(int n)
    {
        // Without this, the shift by n - 1 below would be negative.
        if (n == 0)
            return 0;
        const uint64_t v = ub(n);
        const uint64_t sign = uint64_t(1) << (n - 1);
        // Extends the sign from bit n - 1. With n = 5 and v = 30 (11110), 30 ^ 16 = 14 and 14 - 16
        // = -2.
        return int64_t(v ^ sign) - int64_t(sign);
    }
    // Drops the unread bits of the current byte; m_pos already points to the next one.
    void align() { m_bit = 0; }

private:
    const std::string& m_bytes;
    size_t m_pos;
    uint8_t m_cur = 0;
    int m_bit = 0;
};

Rect ReadRect(Cursor& c)
{
    Rect r;
    // One 5-bit width serves all four values. A width of 15 takes 5 + 60 = 65 bits, so the
    // rectangle fills 9 bytes and the last 7 bits are padding.
    r.bits = int(c.ub(5));
    r.xMin = c.sb(r.bits);
    r.xMax = c.sb(r.bits);
    r.yMin = c.sb(r.bits);
    r.yMax = c.sb(r.bits);
    c.align();
    return r;
}

Matrix ReadMatrix(Cursor& c)
{
    Matrix m;
    m.hasScale = c.ub(1);
    if (m.hasScale)
    {
        const int n = int(c.ub(5));
        m.scaleX = c.sb(n);
        m.scaleY = c.sb(n);
    }
    m.hasRotate = c.ub(1);
    if (m.hasRotate)
    {
        const int n = int(c.ub(5));
        // The rotation values are not kept but must be read, or the translation would start at the
        // wrong bit.
        c.sb(n);
        c.sb(n);
    }
    const int n = int(c.ub(5));
    m.translateX = c.sb(n);
    m.translateY = c.sb(n);
    c.align();
    return m;
}

// Succeeds only if the data inflates to exactly the expected size. The result has that size even
// on failure, with zeros where nothing was written.
std::string Inflate(const std::string& in, size_t expected, bool& ok)
{
    std::string out(expected, '\0');
    uLongf size = uLongf(expected);
    ok = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                    uLong(in.size())) == Z_OK &&
         size == expected;
    return out;
}

// Tells the shape tags (2, 22, 32, 83) and bitmap tags (6, 20, 21, 35, 36), whose bodies begin
// with a character id. Characters of other kinds are not recorded, so Read reports placing one as
// undefined.
bool Defines(int code)
{
    return code == 2 || code == 6 || code == 20 || code == 21 || code == 22 || code == 32 || code == 35 ||
           code == 36 || code == 83;
}
} // namespace

Movie Read(const std::string& file)
{
    Movie movie;
    auto error = [&](const std::string& what) { movie.errors.push_back(what); };
    if (file.size() < 8)
    {
        error("shorter than the 8-byte header");
        return movie;
    }
    movie.signature = file.substr(0, 3);
    movie.version = uint8_t(file[3]);
    Cursor head(file, 4);
    movie.fileLength = head.u32();

    std::string bytes = file;
    if (movie.signature == "CWS")
    {
        bool ok = false;
        // The first 8 bytes are never compressed, and the length field counts them plus the
        // inflated body. A length below 8 would wrap around in the subtraction, so 0 is used.
        bytes = file.substr(0, 8) + Inflate(file.substr(8), movie.fileLength >= 8 ? movie.fileLength - 8 : 0, ok);
        if (!ok)
            error("compressed body does not inflate to the header's length");
    }
    else if (movie.signature != "FWS")
    {
        error("signature is neither FWS nor CWS");
        return movie;
    }
    // Compares with the inflated size, not the size on disk. Inflate returns the length asked for,
    // so for compressed movies this can differ only when the field is below 8.
    if (movie.fileLength != bytes.size())
        error("length field " + std::to_string(movie.fileLength) + " but the movie has " +
              std::to_string(bytes.size()) + " bytes");

    Cursor c(bytes, 8);
    movie.frame = ReadRect(c);
    // The frame rate is 8.8 fixed point with its low byte first, so the fraction comes before the
    // whole number.
    movie.rateFraction = int(c.u8());
    movie.rate = int(c.u8());
    movie.frameCount = int(c.u16());
    if (c.failed)
    {
        error("header runs past the end");
        return movie;
    }

    bool ended = false;
    while (c.left() > 0)
    {
        // The upper 10 bits are the code and the lower 6 the length: 0x0243 is code 9 with 3
        // bytes. A length of 0x3F means that the real one follows in 32 bits.
        const uint32_t word = c.u16();
        Tag tag;
        tag.code = int(word >> 6);
        uint32_t length = word & 0x3F;
        if (length == 0x3F)
        {
            tag.longHeader = true;
            length = c.u32();
        }
        // Without a believable length the next tag cannot be found, so the walk ends here and the
        // closing checks are skipped.
        if (c.failed || length > c.left())
        {
            error("tag " + std::to_string(tag.code) + " runs past the end");
            return movie;
        }
        tag.body = c.take(length);
        if (tag.code == 0)
        {
            // Leaving the loop here keeps the End tag out of movie.tags.
            ended = true;
            if (length != 0)
                error("End tag with a body");
            break;
        }
        if (tag.code == 1)
            ++movie.showFrames;
        if (Defines(tag.code) && tag.body.size() >= 2)
        {
            const int id = uint8_t(tag.body[0]) | uint8_t(tag.body[1]) << 8;
            if (movie.characters.count(id))
                error("character id " + std::to_string(id) + " defined twice");
            // After a duplicate, the later definition's code is kept.
            movie.characters[id] = tag.code;
        }
        if (tag.code == 2)
        {
            // Ids are looked up among the characters seen so far, so a bitmap must come before the
            // shape that uses it. Fills read before a malformed spot are still checked, and bitmap
            // id 0xFFFF is exempt.
            const Shape shape = DecodeShape(tag);
            if (!shape.ok)
                error("malformed DefineShape");
            for (const FillStyle& fill : shape.fills)
                if (fill.type >= 0x40 && fill.type <= 0x43 && fill.bitmapId != 0xFFFF &&
                    !movie.characters.count(fill.bitmapId))
                    error("shape fill names undefined bitmap " + std::to_string(fill.bitmapId));
        }
        if (tag.code == 26)
        {
            // Without flag 0x02 the tag carries no character id, so there is none to look up.
            const Place place = DecodePlace(tag);
            if (!place.ok)
                error("malformed PlaceObject2");
            else if ((place.flags & 0x02) && !movie.characters.count(place.id))
                error("PlaceObject2 of undefined character " + std::to_string(place.id));
        }
        // Comes last because the move empties the body that the checks above read.
        movie.tags.push_back(std::move(tag));
    }
    if (!ended)
        error("no End tag");
    else if (c.left() != 0)
        error("bytes after the End tag");
    if (movie.frameCount != movie.showFrames)
        error("frame count " + std::to_string(movie.frameCount) + " but " + std::to_string(movie.showFrames) +
              " ShowFrame tags");
    return movie;
}

Movie ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        Movie movie;
        movie.errors.push_back("cannot open " + path);
        return movie;
    }
    return Read(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// Sets ok only on reaching the end record with no failed read and no bytes left over. Other exits
// return what was decoded until then.
Shape DecodeShape(const Tag& tag)
{
    Shape s;
    Cursor c(tag.body);
    s.id = int(c.u16());
    s.bounds = ReadRect(c);
    int count = int(c.u8());
    for (int i = 0; i < count && !c.failed; ++i)
    {
        FillStyle f;
        f.type = int(c.u8());
        if (f.type == 0x00)
            c.take(3);
        else if (f.type >= 0x40 && f.type <= 0x43)
        {
            f.bitmapId = int(c.u16());
            f.matrix = ReadMatrix(c);
        }
        else
            return s; // gradients are not used by picture movies
        s.fills.push_back(f);
    }
    count = int(c.u8());
    for (int i = 0; i < count; ++i)
        c.take(5); // width and RGB
    // These widths give the number of bits in each style index read by the records below.
    s.fillBits = int(c.ub(4));
    s.lineBits = int(c.ub(4));
    // Each pass reads one record: a first bit of 0 is a style change or the end, 1 is an edge.
    for (int guard = 0; guard < 1000000 && !c.failed; ++guard)
    {
        if (c.ub(1) == 0)
        {
            const int flags = int(c.ub(5));
            if (flags == 0)
            {
                // A read past the end yields zeros, which look just like an end record; the failed
                // check tells them apart. Padding bits in the last byte do not count as left.
                s.ok = !c.failed && c.left() == 0;
                return s;
            }
            if (flags & 0x10)
                return s; // new styles: not used by picture movies
            // The fields come in this fixed order, each present only if its flag is set. The shape
            // keeps the last value read for each.
            if (flags & 0x01)
            {
                const int n = int(c.ub(5));
                s.moveX = c.sb(n);
                s.moveY = c.sb(n);
            }
            if (flags & 0x02)
                s.fillStyle0 = int(c.ub(s.fillBits));
            if (flags & 0x04)
                s.fillStyle1 = int(c.ub(s.fillBits));
            if (flags & 0x08)
                s.lineStyle = int(c.ub(s.lineBits));
        }
        else if (c.ub(1) == 1)
        {
            // The width is stored less 2, so a stored 3 means 5-bit deltas.
            const int n = int(c.ub(4)) + 2;
            int64_t dx = 0, dy = 0;
            // A 1 bit means both deltas follow. Otherwise one more bit picks a vertical (1) or
            // horizontal (0) line, and the other delta stays 0. Edges are kept as deltas, not
            // positions.
            if (c.ub(1))
            {
                dx = c.sb(n);
                dy = c.sb(n);
            }
            else if (c.ub(1))
                dy = c.sb(n);
            else
                dx = c.sb(n);
            s.edges.push_back({dx, dy});
        }
        else
            return s; // curves are not used by picture movies
    }
    return s;
}

Jpeg2 DecodeJpeg2(const Tag& tag)
{
    Jpeg2 j;
    if (tag.code != 21 || tag.body.size() < 2)
        return j;
    Cursor c(tag.body);
    j.id = int(c.u16());
    j.data = tag.body.substr(2);
    j.ok = true;
    return j;
}

Lossless2 DecodeLossless2(const Tag& tag)
{
    Lossless2 l;
    if (tag.code != 36)
        return l;
    Cursor c(tag.body);
    l.id = int(c.u16());
    l.format = int(c.u8());
    l.width = int(c.u16());
    l.height = int(c.u16());
    if (l.format != 3)
        return l; // only colour-mapped pictures are read here
    // The count is stored less one, so a byte of 255 means 256 colours.
    l.colours = int(c.u8()) + 1;
    if (c.failed)
        return l;
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives (5 + 3) / 4 * 4 = 8.
    const size_t pitch = (size_t(l.width) + 3) / 4 * 4;
    const size_t tableSize = size_t(l.colours) * 4;
    bool ok = false;
    // Table and pixels share one zlib stream, with 4 bytes a colour, so its exact inflated size is
    // known beforehand.
    const std::string data = Inflate(c.take(c.left()), tableSize + pitch * l.height, ok);
    if (!ok)
        return l;
    l.table = data.substr(0, tableSize);
    // The row padding stays in, so the pixel at x, y is at y * pitch + x.
    l.pixels = data.substr(tableSize);
    l.ok = true;
    return l;
}

// The id is read only with flag 0x02. Flags beyond 0x01 and 0x02, or leftover bytes, keep ok from
// being set.
Place DecodePlace(const Tag& tag)
{
    Place p;
    if (tag.code != 26)
        return p;
    Cursor c(tag.body);
    p.flags = int(c.u8());
    p.depth = int(c.u16());
    if (p.flags & 0x02)
        p.id = int(c.u16());
    // Matrices, colour transforms and names are not written by picture movies.
    p.ok = !c.failed && (p.flags & ~0x03) == 0 && c.left() == 0;
    return p;
}

// Answers the 16-bit value in the body, 0 to 65535, so -1 cannot be mistaken for one.
int DecodeRemove(const Tag& tag)
{
    if (tag.code != 28 || tag.body.size() != 2)
        return -1;
    return uint8_t(tag.body[0]) | uint8_t(tag.body[1]) << 8;
}

// Keeps file order; a movie from Read has no 0 for its End tag here.
std::vector<int> Codes(const Movie& movie)
{
    std::vector<int> codes;
    for (const Tag& t : movie.tags)
        codes.push_back(t.code);
    return codes;
}
} // namespace swfreader
