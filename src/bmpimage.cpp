/*
 * Decodes BMP images, from memory or from a file, into RGB bytes with the top row first, and turns
 * them into a wxImage when asked. Decoder::Run checks the headers, works out the channel masks and
 * the palette, sizes the output and hands the pixel data to Plain or Rle, which both find their
 * rows through Row. Later reads and writes rely on the checks in Run, so their order matters.
 * DecodeBmp hands over its result only after complete success, and the other entry points go
 * through it.
 */
#include "bmpimage.h"

#include <wx/ffile.h>
#include <wx/filefn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

const uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel
{
    uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;
    explicit Channel(uint32_t m = 0) : mask(m)
    {
        if (!mask)
            return;
        // This ends because the mask is not zero here. For 0x03E0 the shift becomes 5, and the
        // loop below counts 5 bits.
        while (!((mask >> shift) & 1u))
            ++shift;
        // Only the lowest unbroken run of ones counts. The limit keeps shift + bits below 32, as
        // C++ leaves a shift by 32 undefined.
        while (bits < 32 - shift && ((mask >> (shift + bits)) & 1u))
            ++bits;
    }
    uint8_t Of(uint32_t pixel) const
    {
        if (!bits)
            return 0;
        const uint32_t v = (pixel & mask) >> shift;
        const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // The product needs 64 bits for wide channels. In a five-bit channel 16 becomes 16 * 255 /
        // 31 = 131, and 31 becomes 255.
        return static_cast<uint8_t>(static_cast<uint64_t>(v & max) * 255 / max);
    }
};

class Decoder
{
public:
    Decoder(const uint8_t* data, size_t size, BmpPixels& out) : m_data(data), m_size(size), m_out(out) {}

    bool Run()
    {
        // 26 bytes are the file header's 14 and the smallest info header's 12, so m_size - 14
        // below cannot wrap.
        if (m_size < 26 || m_data[0] != 'B' || m_data[1] != 'M')
            return false;
        const uint32_t pixelsAt = U32(m_data + 10);
        const uint32_t infoSize = U32(m_data + 14);
        if (infoSize < 12 || infoSize > m_size - 14)
            return false;
        const uint8_t* info = m_data + 14;
        // In 64 bits even the most negative 32-bit height can be negated without overflow.
        int64_t width, height;
        unsigned bpp;
        uint32_t compression = kRgb, colours = 0;
        size_t paletteEntry = 4;
        if (infoSize == 12) // the OS/2 core header
        {
            width = U16(info + 4);
            height = U16(info + 6);
            bpp = U16(info + 10);
            paletteEntry = 3;
        }
        else
        {
            if (infoSize < 40)
                return false;
            width = static_cast<int32_t>(U32(info + 4));
            height = static_cast<int32_t>(U32(info + 8));
            bpp = U16(info + 14);
            compression = U32(info + 16);
            colours = U32(info + 32);
        }
        // A negative height marks rows stored from the top down. The core header's height is
        // unsigned, so it always means bottom-up.
        m_topDown = height < 0;
        height = height < 0 ? -height : height;
        if (width <= 0 || height <= 0 || width > kBmpMaxSide || height > kBmpMaxSide ||
            width * height > kBmpMaxPixels)
            return false;
        m_width = static_cast<int>(width);
        m_height = static_cast<int>(height);

        size_t paletteAt = 14 + infoSize;
        if (compression == kBitFields)
        {
            if (bpp != 16 && bpp != 32)
                return false;
            // Headers longer than 40 bytes hold the masks inside, so 52 bytes are needed for three
            // of them and 56 for alpha as well.
            const uint8_t* masks = info + 40;
            if (infoSize == 40) // the masks follow the header
            {
                if (m_size < paletteAt + 12)
                    return false;
                masks = m_data + paletteAt;
                paletteAt += 12;
            }
            else if (infoSize < 52)
                return false;
            m_red = Channel(U32(masks));
            m_green = Channel(U32(masks + 4));
            m_blue = Channel(U32(masks + 8));
            if (infoSize >= 56)
                m_alpha = Channel(U32(info + 52));
        }
        else if (bpp == 16)
        {
            // A 16-bit pixel without masks of its own has five bits each of red, green and blue,
            // with the top bit unused.
            m_red = Channel(0x7C00);
            m_green = Channel(0x03E0);
            m_blue = Channel(0x001F);
        }
        // The count never passes the 256 entries of m_palette. Zero or too large a number means
        // the full table, 16 entries for 4-bit pixels; above 8 bits there is no palette.
        const size_t most = bpp <= 8 ? size_t{1} << bpp : 0;
        const size_t count = colours == 0 || colours > most ? most : colours;
        // The pixels start after the headers and the colour table, else header
        // bytes would be read as pixels; a gap before them is allowed.
        if (pixelsAt < paletteAt + count * paletteEntry || pixelsAt >= m_size)
            return false;
        // The check above also puts the whole table inside the data, as it ends by pixelsAt, which
        // is below m_size. Entries come blue first and are stored red first.
        m_paletteSize = count;
        for (size_t i = 0; i < m_paletteSize; ++i)
        {
            const uint8_t* e = m_data + paletteAt + i * paletteEntry;
            m_palette[i][0] = e[2];
            m_palette[i][1] = e[1];
            m_palette[i][2] = e[0];
        }
        m_out.width = m_width;
        m_out.height = m_height;
        m_out.rgb.assign(static_cast<size_t>(m_width) * m_height * 3, 0);
        if (m_alpha.mask)
            m_out.alpha.assign(static_cast<size_t>(m_width) * m_height, 0);
        const uint8_t* pixels = m_data + pixelsAt;
        const size_t left = m_size - pixelsAt;
        switch (compression)
        {
        case kRgb:
        case kBitFields:
            if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
                return false;
            return Plain(pixels, left, bpp);
        case kRle8:
            return bpp == 8 && !m_topDown && Rle(pixels, left, false);
        case kRle4:
            return bpp == 4 && !m_topDown && Rle(pixels, left, true);
        default:
            return false;
        }
    }

private:
    uint8_t* Row(int fileRow)
    {
        // File row 0 of a bottom-up image with 10 rows lands on y = 9.
        const int y = m_topDown ? fileRow : m_height - 1 - fileRow;
        return m_out.rgb.data() + static_cast<size_t>(y) * m_width * 3;
    }

    bool Index(uint8_t* to, unsigned index) const
    {
        // An index beyond the filled entries fails the whole image.
        if (index >= m_paletteSize)
            return false;
        std::memcpy(to, m_palette[index], 3);
        return true;
    }

    bool Plain(const uint8_t* p, size_t size, unsigned bpp)
    {
        // Rows are padded to four bytes: three 24-bit pixels take 9 bytes and a stride of 12.
        // Dividing by the stride avoids a product that could overflow.
        const size_t stride = (static_cast<size_t>(m_width) * bpp + 31) / 32 * 4;
        if (size / stride < static_cast<size_t>(m_height))
            return false;
        for (int r = 0; r < m_height; ++r, p += stride)
        {
            uint8_t* to = Row(r);
            for (int x = 0; x < m_width; ++x, to += 3)
            {
                switch (bpp)
                {
                case 1:
                case 4:
                case 8:
                {
                    const size_t bit = static_cast<size_t>(x) * bpp;
                    // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0.
                    const unsigned index = (p[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                    if (!Index(to, index))
                        return false;
                    break;
                }
                case 16:
                case 32:
                {
                    const uint32_t v = bpp == 16 ? U16(p + x * 2) : U32(p + x * 4);
                    // Without colour masks a 32-bit pixel holds blue, green and red from its
                    // lowest byte up.
                    if (bpp == 32 && !m_red.mask && !m_green.mask && !m_blue.mask)
                    {
                        to[0] = static_cast<uint8_t>(v >> 16);
                        to[1] = static_cast<uint8_t>(v >> 8);
                        to[2] = static_cast<uint8_t>(v);
                    }
                    else
                    {
                        to[0] = m_red.Of(v);
                        to[1] = m_green.Of(v);
                        to[2] = m_blue.Of(v);
                    }
                    // The distance into rgb divided by three is the pixel's number, so alpha gets
                    // the same row order as the colours.
                    if (m_alpha.mask)
                        m_out.alpha[static_cast<size_t>(to - m_out.rgb.data()) / 3] = m_alpha.Of(v);
                    break;
                }
                case 24:
                    to[0] = p[x * 3 + 2];
                    to[1] = p[x * 3 + 1];
                    to[2] = p[x * 3];
                    break;
                }
            }
        }
        return true;
    }

    // Run-length coded rows, bottom-up; pixels not coded stay black. A
    // stream that ends without its end marker keeps what it coded.
    bool Rle(const uint8_t* p, size_t size, bool four)
    {
        int x = 0, r = 0;
        size_t i = 0;
        auto put = [&](unsigned index)
        {
            // After a full row x equals the width, which is allowed until something is written
            // there. A run does not wrap to the next row; it fails.
            if (x >= m_width || r >= m_height || !Index(Row(r) + static_cast<size_t>(x) * 3, index))
                return false;
            ++x;
            return true;
        };
        while (i + 1 < size)
        {
            const unsigned count = p[i], value = p[i + 1];
            i += 2;
            if (count > 0) // a run of one value (two alternating for RLE4)
            {
                // For RLE4 a count of 5 with the value 0x12 gives 1, 2, 1, 2, 1.
                for (unsigned k = 0; k < count; ++k)
                    if (!put(four ? (k % 2 ? value & 15 : value >> 4) : value))
                        return false;
                continue;
            }
            if (value == 0) // end of row
            {
                x = 0;
                ++r;
            }
            else if (value == 1) // end of the bitmap
                return true;
            else if (value == 2) // a jump
            {
                if (i + 1 >= size)
                    return false;
                x += p[i];
                r += p[i + 1];
                i += 2;
                // A jump may land just past the last column or row; put refuses a pixel there.
                if (x > m_width || r > m_height)
                    return false;
            }
            else // an absolute run of `value` pixels, padded to 16 bits
            {
                // Five RLE4 pixels take 3 bytes and, with padding, move i by 4. Here i is at most
                // size, so size - i cannot wrap.
                const size_t bytes = four ? (value + 1) / 2 : value;
                if (bytes > size - i)
                    return false;
                for (unsigned k = 0; k < value; ++k)
                    if (!put(four ? (k % 2 ? p[i + k / 2] & 15 : p[i + k / 2] >> 4) : p[i + k]))
                        return false;
                i += (bytes + 1) & ~size_t{1};
            }
        }
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    BmpPixels& m_out;
    int m_width = 0, m_height = 0;
    bool m_topDown = false;
    uint8_t m_palette[256][3] = {};
    size_t m_paletteSize = 0;
    Channel m_red, m_green, m_blue, m_alpha;
};

const wxFileOffset kMaxFile = 256 * 1024 * 1024;

bool ToImage(const BmpPixels& pixels, wxImage& image)
{
    // wxImage takes memory from malloc.
    auto* rgb = static_cast<unsigned char*>(std::malloc(pixels.rgb.size()));
    if (!rgb)
        return false;
    std::memcpy(rgb, pixels.rgb.data(), pixels.rgb.size());
    // The image now owns rgb and frees it. Only the colours are passed on; pixels.alpha is not.
    image = wxImage(pixels.width, pixels.height, rgb);
    return image.IsOk();
}
} // namespace

bool DecodeBmp(const uint8_t* data, size_t size, BmpPixels& out)
{
    // Decoding into a local leaves out as it was when the data is refused.
    BmpPixels pixels;
    if (!data || !Decoder(data, size, pixels).Run())
        return false;
    out = std::move(pixels);
    return true;
}

bool LoadBmp(const uint8_t* data, size_t size, wxImage& image)
{
    BmpPixels pixels;
    return DecodeBmp(data, size, pixels) && ToImage(pixels, image);
}

bool DecodeBmpFile(const wxString& path, BmpPixels& out)
{
    // Tested first because wxFFile logs an error when it cannot open a file.
    if (!wxFileExists(path))
        return false;
    wxFFile file(path, "rb");
    // A file that did not open gives -1 and is refused with empty and oversized ones, before the
    // buffer is allocated.
    const wxFileOffset length = file.IsOpened() ? file.Length() : -1;
    if (length <= 0 || length > kMaxFile)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (file.Read(bytes.data(), bytes.size()) != bytes.size())
        return false;
    return DecodeBmp(bytes.data(), bytes.size(), out);
}

bool LoadBmpFile(const wxString& path, wxImage& image)
{
    BmpPixels pixels;
    return DecodeBmpFile(path, pixels) && ToImage(pixels, image);
}
