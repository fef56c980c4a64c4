// The BMP reader of masks and the splash image: the formats it reads, and
// crafted files it refuses.
#include "bmpimage.h"
#include "bmpfixture.h"
#include "package_writer/package_writer.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/mstream.h>

namespace
{
using bmpfixture::File;
using bmpfixture::Layout;

// Pixels as 0xRRGGBB, top row first.
std::vector<uint32_t> Colours(const BmpPixels& p)
{
    std::vector<uint32_t> out;
    // Adding to i instead of subtracting from the size avoids unsigned wrap-around when there are
    // no pixels, and leaves out an incomplete last triple.
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        out.push_back(uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2]);
    return out;
}

bool Decode(const std::string& bytes, BmpPixels& out)
{
    return DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

// Every stored form the reader knows, each a small file.
struct StoredForm
{
    const char* what;
    Layout layout;
    int width, height;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> alpha = {}; // only bit fields with an alpha mask have one
};

// One Layout is altered from case to case inside a block. push_back stores a copy, so earlier
// cases keep their settings, while a field that is not set again carries over to the next case:
// moving a case changes what it tests.
std::vector<StoredForm> StoredForms()
{
    const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0;
    std::vector<StoredForm> cases;
    {
        Layout s; // 2 x 2, bottom row first, rows padded to 4 bytes
        s.width = 2;
        s.height = 2;
        // Pixels are stored blue first, so 00 00 FF is red. Two pixels take 6 bytes and two zeros
        // fill the row to 8. The length is passed because a plain C string would end at the first
        // zero byte.
        s.pixels = std::string("\x00\x00\xFF\x00\xFF\x00\0\0", 8) + std::string("\xFF\x00\x00\xFF\xFF\xFF\0\0", 8);
        cases.push_back({"24 bits", s, 2, 2, {B, W, R, G}});
        // The same bytes with a negative height: the first stored row is now the top one, and the
        // height reported is still 2.
        s.height = -2;
        cases.push_back({"24 bits top-down", s, 2, 2, {R, G, B, W}});
    }
    {
        Layout s;
        s.width = 3;
        s.bpp = 8;
        s.palette = {K, R, G};
        s.pixels = std::string("\x02\x01\x00\x00", 4);
        cases.push_back({"8 bits", s, 3, 1, {G, R, K}});
        s.bpp = 4;
        // Two pixels a byte, high half first: 0x21 gives entries 2 and 1, and the high half of the
        // next byte gives 0.
        s.pixels = std::string("\x21\x00\x00\x00", 4);
        cases.push_back({"4 bits", s, 3, 1, {G, R, K}});
        s.bpp = 1;
        s.palette = {K, W};
        // 0xA0 is 1010 0000 in bits; read from the top, the first three pick entries 1, 0 and 1.
        s.pixels = std::string("\xA0\x00\x00\x00", 4);
        cases.push_back({"1 bit", s, 3, 1, {W, K, W}});
        s.core = true;
        cases.push_back({"1 bit, OS/2 header", s, 3, 1, {W, K, W}});
    }
    {
        Layout s;
        s.width = 2;
        s.bpp = 16;
        // The little-endian words are 0x7C00 and 0x001F. A full 5-bit field, 31, has to widen to
        // 255 to match R and B; a plain shift would give 248.
        s.pixels = std::string("\x00\x7C\x1F\x00", 4); // 5-5-5
        cases.push_back({"16 bits", s, 2, 1, {R, B}});
        s.bpp = 32;
        s.compression = 3;
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        s.pixels = std::string("\xFF\x00\x00\x00\x00\x00\xFF\x00", 8);
        cases.push_back({"32 bits with bit fields", s, 2, 1, {R, B}});
        // Without masks the lowest byte is blue, so the bytes that read red, blue with the masks
        // above now read blue, red.
        s.compression = 0;
        s.masks.clear();
        cases.push_back({"32 bits", s, 2, 1, {B, R}});
        s.bpp = 16;
        s.compression = 3;
        // Red now sits in the low five bits, so the words of the 5-5-5 case come out in the
        // opposite order.
        s.masks = {0x001F, 0x03E0, 0x7C00};
        s.pixels = std::string("\x00\x7C\x1F\x00", 4);
        cases.push_back({"16 bits with bit fields", s, 2, 1, {B, R}});
    }
    {
        Layout s; // 4 x 2: a run of 3, an absolute run, a jump, end
        s.width = 4;
        s.height = 2;
        s.bpp = 8;
        s.compression = 1;
        s.palette = {K, R, G};
        // bottom: an absolute run R R R (padded), a run G, end of row; top: a jump of 3, G, end
        s.pixels = std::string("\x00\x03\x01\x01\x01\x00\x01\x02\x00\x00\x00\x02\x03\x00\x01\x02\x00\x01", 18);
        // The jump 00 02 03 00 moves 3 right and 0 up, and the pixels it passes come out as K.
        cases.push_back({"RLE8", s, 4, 2, {K, K, K, G, R, R, R, G}});
        s.bpp = 4;
        s.compression = 2;
        // bottom: a run of 1 2 1 2, end of row; top: an absolute run of 2 1 2, end
        s.pixels = std::string("\x04\x12\x00\x00\x00\x03\x21\x20\x00\x01", 10);
        // The run 04 12 alternates the two halves of its byte. The top row ends after 3 of its 4
        // pixels, and the last one stays K.
        cases.push_back({"RLE4", s, 4, 2, {G, R, G, K, R, G, R, G}});
        s.infoSize = 124;
        cases.push_back({"RLE4, fifth header", s, 4, 2, {G, R, G, K, R, G, R, G}});
        s.bpp = 8;
        s.compression = 1;
        s.pixels = std::string("\x00\x03\x01\x01\x01\x00\x01\x02\x00\x00\x00\x02\x03\x00\x01\x02\x00\x01", 18);
        s.infoSize = 108;
        cases.push_back({"RLE8, fourth header", s, 4, 2, {K, K, K, G, R, R, R, G}});
    }
    // The fourth (108-byte) and fifth (124-byte) headers hold the masks, alpha too.
    {
        Layout s;
        s.width = 2;
        s.infoSize = 124;
        s.pixels = std::string("\x00\x00\xFF\x00\xFF\x00\0\0", 8);
        cases.push_back({"24 bits, fifth header", s, 2, 1, {R, G}});
        s.bpp = 32;
        s.compression = 3;
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        // As little-endian words these are 0x80FF0000, red with alpha 0x80, and 0xFF0000FF, blue
        // with alpha 0xFF.
        s.pixels = std::string("\x00\x00\xFF\x80\xFF\x00\x00\xFF", 8);
        cases.push_back({"32 bits with alpha, fifth header", s, 2, 1, {R, B}, {0x80, 0xFF}});
        s.infoSize = 108;
        // With no fourth mask the top bytes 0x80 and 0xFF are ignored and alpha must stay empty.
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        cases.push_back({"32 bits, fourth header without alpha", s, 2, 1, {B, R}});
        s.bpp = 16;
        // A fourth mask of 0 counts as no alpha as well. Green has six bits here, so 63 has to
        // widen to 255.
        s.masks = {0xF800, 0x07E0, 0x001F, 0};
        s.pixels = std::string("\x00\xF8\xE0\x07", 4); // 5-6-5
        cases.push_back({"16 bits 5-6-5, fourth header", s, 2, 1, {R, G}});
        s.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
        // 0xFC00 is 0x8000 plus 0x7C00: the single alpha bit is set and widens to 0xFF. In 0x001F
        // it is clear, giving 0x00.
        s.pixels = std::string("\x00\xFC\x1F\x00", 4); // 1-5-5-5
        cases.push_back({"16 bits with one bit of alpha", s, 2, 1, {R, B}, {0xFF, 0x00}});
    }
    return cases;
}
} // namespace

TEST(BmpImage, ReadsEveryStoredForm)
{
    for (auto& c : StoredForms())
    {
        BmpPixels p;
        ASSERT_TRUE(Decode(File(c.layout), p)) << c.what;
        EXPECT_EQ(p.width, c.width) << c.what;
        EXPECT_EQ(p.height, c.height) << c.what;
        EXPECT_EQ(Colours(p), c.pixels) << c.what;
        EXPECT_EQ(p.alpha, c.alpha) << c.what;
    }
}

// What the project's own writers make reads back.
TEST(BmpImage, ReadsTheWritersFiles)
{
    BmpPixels p;
    // The three channels differ, so swapping red and blue would show up as 0x996633.
    ASSERT_TRUE(Decode(kroPackageWriter::Bmp(5, 3, 0x336699), p));
    EXPECT_EQ(Colours(p), std::vector<uint32_t>(15, 0x336699));

    wxImage image(7, 4, true);
    image.SetRGB(wxRect(2, 1, 3, 2), 200, 100, 50);
    wxMemoryOutputStream out;
    ASSERT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_BMP));
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    wxImage back;
    ASSERT_TRUE(LoadBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back));
    // This has to stop the test on a mismatch, because the comparison below reads 7 * 4 * 3 = 84
    // bytes from both images.
    ASSERT_EQ(back.GetSize(), image.GetSize());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.GetData()), 7 * 4 * 3),
              std::string(reinterpret_cast<char*>(image.GetData()), 7 * 4 * 3));
}

TEST(BmpImage, RefusesMalformedFiles)
{
    std::vector<bmpfixture::Hostile> files = bmpfixture::HostileFiles();
    Layout good;
    good.width = 2;
    good.pixels = std::string(8, '\x7F');
    const std::string whole = File(good);
    files.push_back({"not BM", "XY" + whole.substr(2)});
    files.push_back({"empty", ""});
    files.push_back({"header only", whole.substr(0, 30)});
    // Three bytes are dropped because the last two are only row padding; this way the second pixel
    // is cut as well.
    files.push_back({"pixels cut short", whole.substr(0, whole.size() - 3)});
    {
        Layout s = good;
        s.bpp = 7;
        files.push_back({"7 bits a pixel", File(s)});
        // The bit depth, and later the compression, is put back before the next field is spoilt,
        // so that each refusal has one cause.
        s.bpp = 24;
        s.compression = 9;
        files.push_back({"unknown compression", File(s)});
        s.compression = 0;
        s.width = 0;
        files.push_back({"no width", File(s)});
        s.width = 16385;
        files.push_back({"a side past the bound", File(s)});
    }
    {
        Layout s; // RLE8: a jump out of the image, a run past the row, a top-down run-length file
        s.width = 2;
        s.height = 2;
        s.bpp = 8;
        s.compression = 1;
        s.palette = {0, 0xFFFFFF};
        s.pixels = std::string("\x00\x02\x05\x00", 4);
        files.push_back({"RLE8 jump past the row", File(s)});
        s.pixels = std::string("\x03\x01", 2);
        files.push_back({"RLE8 run past the row", File(s)});
        s.pixels = std::string("\x00\x03\x01\x01\x05\x00", 6);
        files.push_back({"RLE8 absolute run past the row end", File(s)});
        // The stream itself is well formed, a run of 2 and an end, which leaves the negative
        // height as the reason to refuse.
        s.pixels = std::string("\x02\x01\x00\x01", 4);
        s.height = -2;
        files.push_back({"RLE8 top-down", File(s)});
        s.height = 2;
        s.pixels = std::string("\x02\x07\x00\x01", 4);
        files.push_back({"RLE8 index past the palette", File(s)});
    }
    for (auto& f : files)
    {
        BmpPixels p;
        // A marker no decoded image could have: a failed decode must leave the caller's pixels as
        // they were.
        p.width = -5;
        EXPECT_FALSE(Decode(f.bytes, p)) << f.what;
        EXPECT_EQ(p.width, -5) << f.what << ": untouched";
        wxImage image;
        EXPECT_FALSE(LoadBmp(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size(), image)) << f.what;
    }
    wxImage image;
    EXPECT_FALSE(LoadBmpFile("/nonexistent/m.bmp", image));
    // This device yields zeros without end, so the loader has to give up instead of reading until
    // the file ends.
    EXPECT_FALSE(LoadBmpFile("/dev/zero", image));
}

// The pixel offset may leave a gap after the headers and the colour table, but
// never points into them: header bytes are not pixels.
TEST(BmpImage, PixelOffsetAfterTheHeadersAndColourTable)
{
    auto withOffset = [](std::string bytes, uint32_t offset)
    {
        // The pixel offset is the four bytes from byte 10 on, lowest first: 54 is written as 36 00
        // 00 00 in hex.
        for (int i = 0; i < 4; ++i)
            bytes[10 + i] = static_cast<char>(offset >> (8 * i));
        return bytes;
    };
    for (const StoredForm& f : StoredForms())
    {
        const std::string file = File(f.layout);
        const uint32_t end = static_cast<uint32_t>(file.size() - f.layout.pixels.size());
        BmpPixels p;
        ASSERT_TRUE(Decode(file, p)) << f.what << ": pixels right after the colour table";
        EXPECT_EQ(Colours(p), f.pixels) << f.what;

        std::string gap = file;
        // The gap holds no zero bytes and has an odd length, so a reader that ignored the offset
        // or rounded it would return other colours.
        gap.insert(end, "\xAB\xCD\xEF\x01\x23\x45\x67", 7);
        ASSERT_TRUE(Decode(withOffset(gap, end + 7), p)) << f.what << ": a gap before the pixels";
        EXPECT_EQ(Colours(p), f.pixels) << f.what;

        const std::pair<const char*, uint32_t> refused[] = {
            {"a byte before the end", end - 1},
            {"inside the info header", 14 + 8},
            {"inside the file header", 10},
            {"0", 0},
        };
        for (const auto& [where, offset] : refused)
        {
            // The successful decodes above have set the width, so the marker is put back before
            // each refusal.
            p.width = -5;
            EXPECT_FALSE(Decode(withOffset(file, offset), p)) << f.what << ": offset " << where;
            EXPECT_EQ(p.width, -5) << f.what << ": " << where;
        }
    }
}
