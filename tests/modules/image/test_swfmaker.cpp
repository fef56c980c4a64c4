/*
 * Makes pictures in a temporary folder, turns them into SWF movies with SwfMaker and reads the
 * results back. The tests' own reader, swfreader, takes the movies apart, and the program's header
 * parser is then held against that reading. One test pins a whole movie byte for byte, while
 * others decode single tags for ids, depths, outlines and pixels. Movie lengths are in twips, 20
 * to a pixel, hence the factor 20 in the expected sizes. Several refusal cases also check that no
 * output file is left behind.
 */
#include "harness.h"
#include "pictures.h"
#include "swfreader.h"

#include "modules/image/swfheader.h"
#include "modules/image/swfmaker.h"
#include "modules/image/swfwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using kroImage::SwfMaker;

namespace
{
// Turns pairs of hex digits into bytes. Blanks may stand between pairs but not inside one, and a
// lone digit at the very end is dropped because the loop needs two characters.
std::string Hex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();)
    {
        if (hex[i] == ' ')
        {
            ++i;
            continue;
        }
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Lowest byte first, the order SWF uses for its integers: 0x1234 gives 34 12 00 00.
std::string U32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
    return s;
}

// The format is passed to save() outright, so the name may lack an extension, which
// OutputNamedAfterThePicture relies on. A failed save is recorded but the path is still returned.
std::string WriteJpeg(const TempDir& dir, const std::string& name, unsigned w, unsigned h)
{
    fipImage p = pictures::Make24(w, h);
    const std::string path = dir.file(name);
    EXPECT_TRUE(p.save(FIF_JPEG, path.c_str(), 0));
    return path;
}

// The header reader must agree with the tests' reader on every written movie.
void ExpectHeaderAgrees(const std::string& path, const swfreader::Movie& m)
{
    swfHeader_t h{};
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(SwfHeader::GetSingleton()->Parse(wxString::FromUTF8(path), h)) << path;
    EXPECT_EQ(h.width, int(m.frame.xMax / 20));
    EXPECT_EQ(h.height, int(m.frame.yMax / 20));
    EXPECT_EQ(h.version, 5);
    EXPECT_EQ(h.frameRate, m.rate);
    EXPECT_EQ(h.frameCount, m.frameCount);
    // A slide show without pictures has no tags and so no background colour to compare.
    if (!m.tags.empty())
    {
        EXPECT_EQ(h.red, 255);
        EXPECT_EQ(h.green, 255);
        EXPECT_EQ(h.blue, 255);
    }
}

// Sum of a shape's edges and whether each fits a 17-bit delta field.
void ExpectClosedRectangle(const swfreader::Shape& shape, int64_t w, int64_t h)
{
    // The outline starts at the far corner (w, h), and the edges are deltas from there. Adding
    // them up must stay inside the picture and end where it began, or the fill would not be
    // closed.
    int64_t x = shape.moveX, y = shape.moveY;
    EXPECT_EQ(x, w);
    EXPECT_EQ(y, h);
    for (auto [dx, dy] : shape.edges)
    {
        // A signed 17-bit field reaches 65535, so a longer side has to be split into several
        // edges.
        EXPECT_LE(std::abs(dx), 0xFFFF);
        EXPECT_LE(std::abs(dy), 0xFFFF);
        x += dx;
        y += dy;
        EXPECT_TRUE(x >= 0 && x <= w && y >= 0 && y <= h);
    }
    EXPECT_EQ(x, w);
    EXPECT_EQ(y, h);
    EXPECT_EQ(shape.bounds.xMin, 0);
    EXPECT_EQ(shape.bounds.xMax, w);
    EXPECT_EQ(shape.bounds.yMin, 0);
    EXPECT_EQ(shape.bounds.yMax, h);
}
} // namespace

TEST(SwfWriter, SignedBitsAndTagHeaders)
{
    // The width is that of the magnitude plus a sign bit: 2000 needs 11 bits and gives 12. Hence
    // -2048 expects 13, although 12 bits of two's complement could hold it, and zero still takes
    // one bit.
    const std::pair<int64_t, int> bits[] = {{0, 1}, {1, 2}, {-1, 2}, {2000, 12}, {-2000, 12},
                                            {1000, 11}, {0x140000, 22}, {-2048, 13}, {65535, 17}};
    for (auto [v, n] : bits)
        EXPECT_EQ(kroImage::SwfSignedBits(v), n) << v;

    // A tag header is code * 64 + length in 16 bits, low byte first: 9 * 64 + 3 = 0x0243 gives 43
    // 02. A length field of 63 marks the long form, so 62 is the last short length and 63 itself
    // already needs the 32-bit length after it.
    kroImage::SwfBytes out;
    kroImage::SwfPutTagHeader(out, 9, 3);
    kroImage::SwfPutTagHeader(out, 21, 62);
    kroImage::SwfPutTagHeader(out, 21, 63);
    EXPECT_EQ(std::string(out.begin(), out.end()), Hex("43 02 7E 05 7F 05 3F 00 00 00"));
}

TEST(SwfMaker, OnePictureMovieByteForByte)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("a"));
    const std::string jpeg = WriteJpeg(dir, "a/b.jpg", 100, 50);
    const std::string j = ReadFileBytes(jpeg);
    // The bitmap tag holds the JPEG plus 8 bytes, and 55 + 8 = 63 is the smallest length with a
    // long header. A shorter JPEG would not match the 7F 05 expected below.
    ASSERT_GE(j.size(), 55u);

    ASSERT_TRUE(SwfMaker().CreateSwfFromJpeg(wxString::FromUTF8(jpeg)));
    const std::string movie = ReadFileBytes(dir.file("a/b.swf"));
    // In order: the file header with a stage of 2000 x 1000 twips, rate 10 and one frame; the
    // white background; the bitmap with id 1; the shape with id 2; its placing at depth 1;
    // ShowFrame and End. Everything but the JPEG comes to 104 bytes. The 8 extra bytes in the
    // bitmap tag are its id (2), the FF D9 FF D8 lead (4) and the closing FF D9 (2).
    const std::string expected =
        Hex("46 57 53 05") + U32(uint32_t(j.size() + 104)) + Hex("88 00 00 0F A0 00 00 01 F4 00 00 0A 01 00") +
        Hex("43 02 FF FF FF") + Hex("7F 05") + U32(uint32_t(j.size() + 8)) + Hex("01 00 FF D9 FF D8") + j +
        Hex("FF D9") +
        Hex("B2 00 02 00 60 00 3E 80 00 1F 40 02 41 FF FF D9 40 00 05 00 00 01 00 41 01 00 D9 40 00 05 00 00 "
            "01 00 00 20 35 8F A0 7D 17 44 18 72 C1 8E 87 D0 E5 7D 00 00") +
        Hex("85 06 02 01 00 02 00 40 00 00 00");
    EXPECT_EQ(movie.size(), j.size() + 104);
    EXPECT_TRUE(movie == expected);

    const swfreader::Movie m = swfreader::Read(movie);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m.errors.empty()) << m.errors.front();
    EXPECT_EQ(swfreader::DecodeJpeg2(m.tags[1]).data, Hex("FF D9 FF D8") + j + Hex("FF D9"));
    ExpectHeaderAgrees(dir.file("a/b.swf"), m);
}

TEST(SwfMaker, OutputNamedAfterThePicture)
{
    TempDir dir;
    // The dot is in the folder's name and the picture has no extension. Cutting the path at its
    // last dot would write my.swf beside the folder.
    std::filesystem::create_directory(dir.file("my.pics"));
    const std::string jpeg = WriteJpeg(dir, "my.pics/photo", 8, 8);
    ASSERT_TRUE(SwfMaker().CreateSwfFromJpeg(wxString::FromUTF8(jpeg)));
    EXPECT_TRUE(std::filesystem::exists(dir.file("my.pics/photo.swf")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("my.swf")));
}

TEST(SwfMaker, RefusesWhatIsNotAJpegAndUnwritableOutput)
{
    TempDir dir;
    fipImage png = pictures::Make24(10, 10);
    ASSERT_TRUE(pictures::Save(png, dir.file("p.png")));
    // A PNG's bytes would be a broken bitmap tag.
    EXPECT_FALSE(SwfMaker().CreateSwfFromJpeg(wxString::FromUTF8(dir.file("p.png"))));
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.swf")));
    EXPECT_FALSE(SwfMaker().CreateSwfFromJpeg(wxString::FromUTF8(dir.file("missing.jpg"))));
    WriteFileBytes(dir.file("empty.jpg"), "");
    EXPECT_FALSE(SwfMaker().CreateSwfFromJpeg(wxString::FromUTF8(dir.file("empty.jpg"))));

    const std::string jpeg = WriteJpeg(dir, "a.jpg", 10, 10);
    EXPECT_FALSE(SwfMaker().CreateSwfJpegSlideshow(12, wxString::FromUTF8(jpeg), "1",
                                                   wxString::FromUTF8(dir.file("no/such/folder.swf")), 10, 10));
    // Created but not fully written: the device is left as it is.
    EXPECT_FALSE(SwfMaker().CreateSwfJpegSlideshow(12, wxString::FromUTF8(jpeg), "1", "/dev/full", 10, 10));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

TEST(SwfMaker, SlideShows)
{
    TempDir dir;
    const std::string a = WriteJpeg(dir, "a.jpg", 40, 30);
    const std::string b = WriteJpeg(dir, "b.jpg", 20, 10);
    fipImage png = pictures::Make24(10, 10);
    ASSERT_TRUE(pictures::Save(png, dir.file("c.png")));
    const std::string c = dir.file("c.png");

    // The two lists are joined with '|', one count per picture; frames is looked at only when ok
    // is true.
    struct Case
    {
        std::string images, counts;
        bool ok;
        int frames;
    };
    // The accepted cases fix how counts are read: a sign or leading blank is allowed, and surplus
    // counts are ignored, so "+2| 1|7" for two pictures gives 2 + 1 = 3 frames. A trailing blank
    // is refused. The limit of 65535 holds for the sum too, which is why 40000 twice fails though
    // each fits alone.
    const Case cases[] = {
        {a + "|" + b, "3|0", true, 3},
        {a + "|" + b, "3|-1", true, 3}, // the header counts the ShowFrame tags
        {a + "|" + b, "+2| 1|7", true, 3},
        {a, "2|", true, 2},
        {"", "", true, 0},
        {"", "5", true, 0},
        {a + "|" + b, "3|x", false, 0},
        {a + "|" + b, "3", false, 0}, // shorter list of counts
        {a, "3 ", false, 0},
        {a, "", false, 0},
        {a + "||" + b, "1|1|1", false, 0}, // an empty path is no picture
        {a + "|" + c, "1|1", false, 0},    // not a JPEG
        {a + "|" + dir.file("none.jpg"), "1|1", false, 0},
        {a, "65535", true, 65535},
        {a, "65536", false, 0}, // would not fit the header
        {a + "|" + b, "40000|40000", false, 0},
        {a, "99999999999999999999", false, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.images + " / " + k.counts);
        const std::string out = dir.file("show.swf");
        // All cases share one output path, so a movie left by the previous case would spoil the
        // check that a refused one writes nothing.
        std::filesystem::remove(out);
        EXPECT_EQ(SwfMaker().CreateSwfJpegSlideshow(24, wxString::FromUTF8(k.images), wxString::FromUTF8(k.counts),
                                                    wxString::FromUTF8(out), 320, 240),
                  k.ok);
        if (!k.ok)
        {
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        const swfreader::Movie m = swfreader::ReadFile(out);
        EXPECT_TRUE(m.errors.empty()) << m.errors.front();
        EXPECT_EQ(m.frameCount, k.frames);
        EXPECT_EQ(m.rate, 24);
        EXPECT_EQ(m.frame.xMax, 320 * 20);
        EXPECT_EQ(m.frame.yMax, 240 * 20);
        ExpectHeaderAgrees(out, m);
        if (k.images.empty())
        {
            // 22 bytes of file header, with the stage in 17-bit fields, and the 2 bytes of the End
            // tag.
            EXPECT_EQ(ReadFileBytes(out).size(), 24u);
        }
    }
}

TEST(SwfMaker, SlideShowTagOrderIdsAndDepths)
{
    TempDir dir;
    const std::string a = WriteJpeg(dir, "a.jpg", 40, 30);
    const std::string b = WriteJpeg(dir, "b.jpg", 20, 10);
    const std::string out = dir.file("s.swf");
    ASSERT_TRUE(SwfMaker().CreateSwfJpegSlideshow(5, wxString::FromUTF8(a + "|" + b), "3|0", wxString::FromUTF8(out),
                                                  100, 100));
    const swfreader::Movie m = swfreader::ReadFile(out);
    ASSERT_TRUE(m.errors.empty()) << m.errors.front();
    // Each picture brings background (9), JPEG (21), shape (2) and placing (26), then a ShowFrame
    // (1) per count and a removal (28). The second has count 0, so its removal follows its placing
    // directly.
    EXPECT_EQ(swfreader::Codes(m), (std::vector<int>{9, 21, 2, 26, 1, 1, 1, 28, 9, 21, 2, 26, 28}));

    EXPECT_EQ(swfreader::DecodeJpeg2(m.tags[1]).id, 1);
    // The JPEG starts after the 4 lead bytes FF D9 FF D8.
    EXPECT_EQ(swfreader::DecodeJpeg2(m.tags[1]).data.substr(4, ReadFileBytes(a).size()), ReadFileBytes(a));
    const swfreader::Shape first = swfreader::DecodeShape(m.tags[2]);
    EXPECT_EQ(first.id, 2);
    // Fill styles are numbered from 1, so fillStyle1 == 2 picks fills[1], the one with the real
    // bitmap. Its scale 0x140000 is 20.0 in 16.16 fixed point, one bitmap pixel to 20 twips.
    ASSERT_EQ(first.fills.size(), 2u);
    EXPECT_EQ(first.fills[0].bitmapId, 0xFFFF);
    EXPECT_EQ(first.fills[1].bitmapId, 1);
    EXPECT_EQ(first.fills[1].matrix.scaleX, 0x140000);
    EXPECT_EQ(first.fillStyle1, 2);
    ExpectClosedRectangle(first, 40 * 20, 30 * 20);
    const swfreader::Place p1 = swfreader::DecodePlace(m.tags[3]);
    EXPECT_EQ(p1.depth, 1);
    EXPECT_EQ(p1.id, 2);
    EXPECT_EQ(swfreader::DecodeRemove(m.tags[7]), 1);

    // Ids go up by two per picture, bitmap then shape, giving 1 and 2, then 3 and 4. The depth
    // goes up by one, and the removal must name the same depth as the placing.
    EXPECT_EQ(swfreader::DecodeJpeg2(m.tags[9]).id, 3);
    const swfreader::Shape second = swfreader::DecodeShape(m.tags[10]);
    EXPECT_EQ(second.id, 4);
    EXPECT_EQ(second.fills[1].bitmapId, 3);
    ExpectClosedRectangle(second, 20 * 20, 10 * 20);
    const swfreader::Place p2 = swfreader::DecodePlace(m.tags[11]);
    EXPECT_EQ(p2.depth, 2);
    EXPECT_EQ(p2.id, 4);
    EXPECT_EQ(swfreader::DecodeRemove(m.tags[12]), 2);
}

TEST(SwfMaker, LargePictureAndStage)
{
    // Beyond 3276 pixels the edges no longer fit one record and the stage a 17-bit field.
    TempDir dir;
    const std::string jpeg = WriteJpeg(dir, "wide.jpg", 7000, 8);
    ASSERT_TRUE(SwfMaker().CreateSwfFromJpeg(wxString::FromUTF8(jpeg)));
    const swfreader::Movie m = swfreader::ReadFile(dir.file("wide.swf"));
    ASSERT_TRUE(m.errors.empty()) << m.errors.front();
    EXPECT_EQ(m.frame.xMax, 7000 * 20);
    EXPECT_EQ(m.frame.yMax, 8 * 20);
    const swfreader::Shape shape = swfreader::DecodeShape(m.tags[2]);
    ASSERT_TRUE(shape.ok);
    ExpectClosedRectangle(shape, 7000 * 20, 8 * 20);
    // 7000 pixels are 140000 twips, more than twice 65535, so each long side takes at least three
    // edges.
    EXPECT_GT(shape.edges.size(), 4u);
    ExpectHeaderAgrees(dir.file("wide.swf"), m);
}

TEST(SwfMaker, TransparentPalettePicture)
{
    TempDir dir;
    fipImage eight = pictures::Make8(13, 7);
    ASSERT_EQ(eight.getBitsPerPixel(), 8u);
    ASSERT_TRUE(pictures::Save(eight, dir.file("t.png")));
    ASSERT_TRUE(SwfMaker().CreateSwfFromPngTransparent(wxString::FromUTF8(dir.file("t.png"))));

    const swfreader::Movie m = swfreader::ReadFile(dir.file("t.swf"));
    ASSERT_TRUE(m.errors.empty()) << m.errors.front();
    EXPECT_EQ(swfreader::Codes(m), (std::vector<int>{9, 36, 2, 26, 1}));
    ExpectHeaderAgrees(dir.file("t.swf"), m);
    const swfreader::Lossless2 l = swfreader::DecodeLossless2(m.tags[1]);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.id, 1);
    EXPECT_EQ(l.width, 13);
    EXPECT_EQ(l.height, 7);
    EXPECT_EQ(l.colours, 256);

    // Compared with the PNG as loaded from disk, the same file the maker was given, not with the
    // picture in memory.
    fipImage back;
    ASSERT_TRUE(back.load(dir.file("t.png").c_str(), 0));
    const RGBQUAD* palette = back.getPalette();
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ(uint8_t(l.table[i * 4]), palette[i].rgbRed);
        EXPECT_EQ(uint8_t(l.table[i * 4 + 1]), palette[i].rgbGreen);
        EXPECT_EQ(uint8_t(l.table[i * 4 + 2]), palette[i].rgbBlue);
        // Table entries are four bytes, red, green, blue and alpha. Only palette index 0 is
        // transparent.
        EXPECT_EQ(uint8_t(l.table[i * 4 + 3]), i == 0 ? 0 : 255);
    }
    // Rows top to bottom, 13 bytes padded with zeros to 16.
    for (unsigned row = 0; row < 7; ++row)
    {
        const BYTE* line = back.getScanLine(6 - row);
        EXPECT_EQ(l.pixels.substr(row * 16, 13), std::string(reinterpret_cast<const char*>(line), 13));
        EXPECT_EQ(l.pixels.substr(row * 16 + 13, 3), std::string(3, '\0'));
    }
    const swfreader::Shape shape = swfreader::DecodeShape(m.tags[2]);
    EXPECT_EQ(shape.fills[1].bitmapId, 1);
    ExpectClosedRectangle(shape, 13 * 20, 7 * 20);

    // A 24-bit picture has no palette to take the transparent entry from and must be refused.
    fipImage deep = pictures::Make24(5, 5);
    ASSERT_TRUE(pictures::Save(deep, dir.file("deep.png")));
    EXPECT_FALSE(SwfMaker().CreateSwfFromPngTransparent(wxString::FromUTF8(dir.file("deep.png"))));
    EXPECT_FALSE(std::filesystem::exists(dir.file("deep.swf")));
}

TEST(SwfMaker, PngThroughTemporaryJpeg)
{
    TempDir dir, tmp;
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    // A folder of its own for temporary files lets the test see that none remain, after the
    // conversion that works and after the one that fails.
    setenv("TMPDIR", tmp.path().c_str(), 1);

    fipImage png = pictures::Make24(30, 20);
    ASSERT_TRUE(pictures::Save(png, dir.file("p.png")));
    EXPECT_TRUE(SwfMaker().CreateSwfFromPng(wxString::FromUTF8(dir.file("p.png"))));
    WriteFileBytes(dir.file("bad.png"), "not a picture");
    EXPECT_FALSE(SwfMaker().CreateSwfFromPng(wxString::FromUTF8(dir.file("bad.png"))));

    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.swf")));

    const swfreader::Movie m = swfreader::ReadFile(dir.file("p.swf"));
    ASSERT_TRUE(m.errors.empty()) << m.errors.front();
    ExpectHeaderAgrees(dir.file("p.swf"), m);
    const swfreader::Jpeg2 j = swfreader::DecodeJpeg2(m.tags[1]);
    ASSERT_TRUE(j.ok);
    // The embedded bytes are a JPEG of the PNG's size.
    const std::string payload = j.data.substr(4, j.data.size() - 6);
    WriteFileBytes(dir.file("payload.jpg"), payload);
    const pictures::Loaded loaded = pictures::Inspect(dir.file("payload.jpg"));
    EXPECT_EQ(loaded.format, FIF_JPEG);
    EXPECT_EQ(loaded.width, 30u);
    EXPECT_EQ(loaded.height, 20u);
}

TEST(SwfMaker, SlideListSplitting)
{
    // A single empty piece at the end is dropped, so "a|" gives one entry and "a||" two. Empty
    // pieces elsewhere stay, which keeps pictures and counts paired by position.
    const std::pair<const char*, std::vector<wxString>> cases[] = {
        {"", {}}, {"a", {"a"}}, {"a|b", {"a", "b"}}, {"a||b", {"a", "", "b"}},
        {"|a", {"", "a"}}, {"a|", {"a"}}, {"a||", {"a", ""}}, {"|", {""}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(kroImage::SplitSlideList(text), expected) << text;
}
