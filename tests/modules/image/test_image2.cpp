/*
 * Drives one image object at a time through JSON text commands and compares the text answers, with
 * saved files read back as a second witness. The fixture creates the object before each test and
 * puts its id into the later calls. Most tests load a picture whose colours encode their own
 * position, so a swapped row or column shows up as a wrong number. The object keeps its picture
 * between calls, so the order of lines inside a test matters. Commands count rows from the bottom,
 * while the helpers that read files count from the top.
 */
#include "harness.h"
#include "pictures.h"

#include "modules/image/kroimage.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Adds the quotes but escapes nothing, so the text must hold no quote or backslash of its own.
std::string Q(const std::string& s) { return "\"" + s + "\""; }

class Image2Commands : public ::testing::Test
{
protected:
    CommandHarness h{{kroImage::GetModule()}};
    TempDir dir;
    std::string id;

    void SetUp() override { id = h.Call("[\"kro.Image2.create\"]"); }

    // The arguments are pasted in as raw JSON after the id, so strings must come through Q first.
    // With id 0, Do("scale", "10,10") sends ["kro.Image2.scale",0,10,10]; without arguments the
    // comma is left out too.
    std::string Do(const std::string& command, const std::string& args = "")
    {
        return h.Call("[\"kro.Image2." + command + "\"," + id + (args.empty() ? "" : "," + args) + "]");
    }
    // Makes three separate calls. An object without a picture gives "0x0x0".
    std::string Size() { return Do("get_width") + "x" + Do("get_height") + "x" + Do("get_bpp"); }

    // Loads a 24-bit picture whose pixel (x, y from the top) is (x*7, y*11, 128).
    void Load24(unsigned w, unsigned hgt)
    {
        // PNG is lossless, so the colour formula survives the trip through the file. It fits in a
        // byte up to x = 36 and y = 23. A failed ASSERT leaves this helper only, and the calling
        // test goes on.
        fipImage p = pictures::Make24(w, hgt);
        ASSERT_TRUE(pictures::Save(p, dir.file("src.png")));
        ASSERT_EQ(Do("loadPng", Q(dir.file("src.png"))), "true");
    }
};
} // namespace

TEST_F(Image2Commands, EmptyObject)
{
    // The object has never loaded anything, so the conversions must refuse. close answers "0" even
    // with nothing to close, and the calls after the loop show the id still works afterwards.
    const std::pair<std::string, std::string> cases[] = {
        {"get_isValid", "false"},   {"get_width", "0"},          {"get_height", "0"},
        {"get_bpp", "0"},           {"get_colorsUsed", "0"},     {"get_isGrayscale", "false"},
        {"flipHorizontal", "false"}, {"flipVertical", "false"},  {"quantize", "false"},
        {"convertToGrayscale", "false"}, {"convertTo24Bit", "false"}, {"convertTo32Bit", "false"},
        {"close", "0"},
    };
    for (const auto& [command, answer] : cases)
        EXPECT_EQ(Do(command), answer) << command;
    EXPECT_EQ(Do("saveJpg", Q(dir.file("x.jpg"))), "false");
    EXPECT_EQ(Do("scale", "10,10"), "false");
    EXPECT_EQ(Do("rotate", "90"), "false");
    // Black is also the answer when there is no picture, so a caller can't tell the two apart from
    // the colour alone.
    EXPECT_EQ(Do("getPixelColor", "0,0"), "[ 0, 0, 0 ]");
    EXPECT_EQ(Do("setPixelColor", "0,0,[1,2,3]"), "false");
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.jpg")));
}

TEST_F(Image2Commands, PixelsCountFromTheBottomLeft)
{
    Load24(10, 6);
    EXPECT_EQ(Size(), "10x6x24");
    EXPECT_EQ(Do("getPixelColor", "0,0"), "[ 0, 55, 128 ]");   // bottom row is row 5 from the top
    EXPECT_EQ(Do("getPixelColor", "3,5"), "[ 21, 0, 128 ]");   // top row
    // Columns run from 0 to 9, so 10 is the first one outside.
    EXPECT_EQ(Do("getPixelColor", "10,0"), "[ 0, 0, 0 ]");     // outside
    EXPECT_EQ(Do("getPixelColor", "-1,0"), "[ 0, 0, 0 ]");

    EXPECT_EQ(Do("setPixelColor", "1,0,[255,0,0]"), "true");
    EXPECT_EQ(Do("getPixelColor", "1,0"), "[ 255, 0, 0 ]");
    // 261 is 256 + 5 and keeps 5, -1 keeps 255, and 512 is 2 * 256 and keeps 0.
    EXPECT_EQ(Do("setPixelColor", "2,0,[261,-1,512]"), "true"); // low 8 bits of each
    EXPECT_EQ(Do("getPixelColor", "2,0"), "[ 5, 255, 0 ]");
    // Four components, two components, a string instead of an array, then a row just above the top
    // (valid rows are 0 to 5) and one below the bottom.
    const std::string refused[] = {"1,0,[0,0,255,0]", "1,0,[0,0]", "1,0,\"red\"", "1,6,[1,2,3]", "0,-1,[1,2,3]"};
    for (const std::string& args : refused)
        EXPECT_EQ(Do("setPixelColor", args), "false") << args;
    // Three of the refused calls named this pixel, so the old red shows that nothing was written
    // in part.
    EXPECT_EQ(Do("getPixelColor", "1,0"), "[ 255, 0, 0 ]");

    EXPECT_EQ(Do("savePng", Q(dir.file("out.png"))), "true");
    // The file is read from the top, so row 5 of 6 is the bottom row that the commands call 0.
    const pictures::Rgba top = pictures::PixelAt(dir.file("out.png"), 1, 5);
    EXPECT_EQ(top.r, 255);
    EXPECT_EQ(top.g, 0);
}

TEST_F(Image2Commands, ThirtyTwoBitPixelsBecomeTransparent)
{
    Load24(4, 4);
    EXPECT_EQ(Do("convertTo32Bit"), "true");
    EXPECT_EQ(Do("get_bpp"), "32");
    // Row 3 of a picture 4 high is the top row, which is row 0 when the file is read back below.
    EXPECT_EQ(Do("setPixelColor", "0,3,[9,8,7]"), "true");
    EXPECT_EQ(Do("savePng", Q(dir.file("t.png"))), "true");
    const pictures::Rgba c = pictures::PixelAt(dir.file("t.png"), 0, 0);
    EXPECT_EQ(c.r, 9);
    EXPECT_EQ(c.b, 7);
    // The colour was given without alpha, yet writing it set the pixel's alpha to 0 and the PNG
    // kept that.
    EXPECT_EQ(c.a, 0);
}

TEST_F(Image2Commands, PalettePictures)
{
    // 16 by 16 pixels with a different colour each make 256 colours, as many as an 8-bit palette
    // holds.
    Load24(16, 16);
    EXPECT_EQ(Do("quantize"), "true");
    EXPECT_EQ(Do("get_bpp"), "8");
    EXPECT_EQ(Do("get_colorsUsed"), "256");
    EXPECT_EQ(Do("get_isGrayscale"), "false");
    // Pixel access does not look through the palette: reading answers black and writing is refused
    // until the picture is converted.
    EXPECT_EQ(Do("getPixelColor", "0,0"), "[ 0, 0, 0 ]");
    EXPECT_EQ(Do("setPixelColor", "0,0,[1,2,3]"), "false");
    EXPECT_EQ(Do("quantize"), "false"); // only 24-bit pictures
    EXPECT_EQ(Do("get_bpp"), "8");

    EXPECT_EQ(Do("convertTo32Bit"), "true");
    // 32 bits are refused as well, and the picture stays as it was.
    EXPECT_EQ(Do("quantize"), "false");
    EXPECT_EQ(Do("get_bpp"), "32");

    EXPECT_EQ(Do("convertToGrayscale"), "true");
    EXPECT_EQ(Do("get_bpp"), "8");
    EXPECT_EQ(Do("get_isGrayscale"), "true");
    EXPECT_EQ(Do("convertTo24Bit"), "true");
    EXPECT_EQ(Do("get_bpp"), "24");
    // Pictures without a palette count 0 colours, however many they show.
    EXPECT_EQ(Do("get_colorsUsed"), "0");
}

TEST_F(Image2Commands, Transformations)
{
    Load24(10, 6);
    EXPECT_EQ(Do("flipHorizontal"), "true");
    // Width 10 sends column 0 to column 9. The vertical flip then sends row 0 to row 5, so one
    // pixel can be followed through both.
    EXPECT_EQ(Do("getPixelColor", "9,0"), "[ 0, 55, 128 ]");
    EXPECT_EQ(Do("flipVertical"), "true");
    EXPECT_EQ(Do("getPixelColor", "9,5"), "[ 0, 55, 128 ]");

    // A zero or negative side is refused before the picture changes, as the size check below
    // shows.
    EXPECT_EQ(Do("scale", "0,10"), "false");
    EXPECT_EQ(Do("scale", "10,-3"), "false");
    EXPECT_EQ(Size(), "10x6x24");
    EXPECT_EQ(Do("scale", "20,12"), "true");
    EXPECT_EQ(Size(), "20x12x24");

    EXPECT_EQ(Do("rotate", "90"), "true");
    EXPECT_EQ(Size(), "12x20x24");
    EXPECT_EQ(Do("rotate", "45.0"), "true");
    // A box around a 12 by 20 picture turned by 45 degrees is about (12 + 20) / 1.414 = 22.6 wide,
    // hence more than 20.
    EXPECT_GT(std::stoi(Do("get_width")), 20);
}

TEST_F(Image2Commands, LoadingAndSaving)
{
    Load24(8, 8);
    // The extension, not the command, chooses the format.
    EXPECT_EQ(Do("savePng", Q(dir.file("a.jpg"))), "true");
    EXPECT_EQ(pictures::Inspect(dir.file("a.jpg")).format, FIF_JPEG);
    EXPECT_EQ(Do("saveJpg", Q(dir.file("a.png"))), "true");
    EXPECT_EQ(pictures::Inspect(dir.file("a.png")).format, FIF_PNG);
    EXPECT_EQ(Do("saveJpg", Q(dir.file("a.nosuchformat"))), "false");

    // An unrecognised file keeps the picture; a recognised but broken one drops it.
    WriteFileBytes(dir.file("text.dat"), "plain text");
    EXPECT_EQ(Do("loadJpg", Q(dir.file("text.dat"))), "false");
    EXPECT_EQ(Size(), "8x8x24");
    EXPECT_EQ(Do("loadJpg", Q(dir.file("missing.jpg"))), "false");
    const std::string png = ReadFileBytes(dir.file("a.png"));
    // A PNG has 8 bytes of signature and 25 of header chunk, so 40 bytes are enough to recognise
    // the format but hold no complete image data.
    WriteFileBytes(dir.file("broken.png"), png.substr(0, 40));
    EXPECT_EQ(Do("loadPng", Q(dir.file("broken.png"))), "false");
    EXPECT_EQ(Do("get_isValid"), "false");

    EXPECT_EQ(Do("loadJpg", Q(dir.file("a.jpg"))), "true");
    EXPECT_EQ(Size(), "8x8x24");
    EXPECT_EQ(Do("close"), "0");
    EXPECT_EQ(Do("get_isValid"), "false");
    EXPECT_EQ(Do("get_width"), "0");
    // Closing empties the object but does not end it: the same id can load again.
    EXPECT_EQ(Do("loadPng", Q(dir.file("a.png"))), "true");
    EXPECT_EQ(Do("get_isValid"), "true");
}

TEST_F(Image2Commands, BmpFilesWithTheLongerHeaders)
{
    using pictures::BmpKind;
    struct Case
    {
        const char* what;
        BmpKind kind;
        uint32_t infoSize;
        // The expected width, height and depth. RLE8 is stored with a palette but is expected as
        // 24 bits, which is why its pixels can be read by command.
        const char* size;
    } cases[] = {
        {"24-bit, fourth header", BmpKind::Rgb24, 108, "10x6x24"},
        {"24-bit, fifth header", BmpKind::Rgb24, 124, "10x6x24"},
        {"bit fields with alpha", BmpKind::BitFields32, 124, "10x6x32"},
        {"RLE8", BmpKind::Rle8, 124, "10x6x24"},
    };
    // The same object and file name serve all cases, so each load also has to replace the picture
    // before it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir.file("v.bmp"), pictures::LongHeaderBmp(c.kind, c.infoSize, 10, 6));
        EXPECT_EQ(Do("loadJpg", Q(dir.file("v.bmp"))), "true");
        EXPECT_EQ(Size(), c.size);
        for (const auto& [x, y] : {std::pair{0u, 0u}, {3u, 5u}, {9u, 2u}})
        {
            // y counts from the bottom row.
            const pictures::Rgba e = pictures::LongHeaderPixel(c.kind, x, 5 - y);
            EXPECT_EQ(Do("getPixelColor", std::to_string(x) + "," + std::to_string(y)),
                      "[ " + std::to_string(e.r) + ", " + std::to_string(e.g) + ", " + std::to_string(e.b) + " ]");
        }
        EXPECT_EQ(Do("flipVertical"), "true");
        EXPECT_EQ(Do("savePng", Q(dir.file("v.png"))), "true");
        // After the flip, row 5 from the top holds what was row 0 from the top, so it is compared
        // with row 0 of the source. Alpha is compared here because getPixelColor does not report
        // it.
        const pictures::Rgba flipped = pictures::PixelAt(dir.file("v.png"), 3, 5);
        const pictures::Rgba e = pictures::LongHeaderPixel(c.kind, 3, 0);
        EXPECT_EQ(std::vector<int>({flipped.r, flipped.g, flipped.b, flipped.a}),
                  std::vector<int>({e.r, e.g, e.b, e.a}));
    }

    // A cut file leaves the object without a picture, as other broken files do.
    const std::string good = pictures::LongHeaderBmp(BmpKind::Rgb24, 124, 10, 6);
    WriteFileBytes(dir.file("cut.bmp"), good.substr(0, good.size() - 7));
    EXPECT_EQ(Do("loadJpg", Q(dir.file("cut.bmp"))), "false");
    EXPECT_EQ(Do("get_isValid"), "false");
    EXPECT_EQ(Size(), "0x0x0");
}
