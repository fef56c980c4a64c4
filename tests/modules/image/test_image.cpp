/*
 * Drives the image module through its textual commands and checks three things: the returned
 * string, the recorded events and the files left on disk. The fixture creates one image object
 * before each test, and its id goes into the commands that follow. Inputs are generated by the
 * pictures helpers in a temporary directory. Conversions answer "0" whether they succeed or not,
 * so most tests go through AsyncEvents, which returns the event names, and then decode the output
 * file.
 */
#include "harness.h"
#include "pictures.h"
#include "swfreader.h"

#include "modules/image/kroimage.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Adds the quotes without escaping, so the text must already be valid inside a command string.
std::string Q(const std::string& s) { return "\"" + s + "\""; }

class ImageCommands : public ::testing::Test
{
protected:
    CommandHarness h{{kroImage::GetModule()}};
    TempDir dir;
    std::string id;

    // The numbers 3 and 7 given here are the form and object that AsyncEvents expects in each
    // event.
    void SetUp() override { id = h.Call("[\"kro.Image.create\"]", 3, 7); }

    // A synchronous call, then the same asynchronously; answers the event names.
    std::vector<std::string> AsyncEvents(const std::string& call)
    {
        // Drops events of earlier calls, so that the names returned belong to this call alone.
        h.ClearEvents();
        // The call is made with 1 and 2, unlike the 3 and 7 of the creation, to prove that events
        // go to the object's creator and not to the caller. They are read right afterwards, so the
        // work must be finished when this returns.
        EXPECT_EQ(h.CallAsyncHere(call, 1, 2), "0") << call;
        std::vector<std::string> names;
        for (const RecordedEvent& e : h.Events())
        {
            EXPECT_EQ(e.formId, 3);
            EXPECT_EQ(e.objectId, 7);
            EXPECT_EQ(e.value, "{ }");
            names.push_back(e.name);
        }
        return names;
    }

    std::string Bmp(const std::string& name, unsigned w = 12, unsigned h = 8)
    {
        fipImage p = pictures::Make24(w, h);
        // The format is given outright, so the file holds BMP data whatever its name says; the
        // conversion test relies on this with a ".jpg" name. A function that returns a value can't
        // use ASSERT_TRUE, so a failed save is recorded and the test goes on.
        EXPECT_TRUE(p.save(FIF_BMP, dir.file(name).c_str(), 0));
        return dir.file(name);
    }
};

// Compared as a whole list, so a missing, repeated or additional event fails the test too.
const std::vector<std::string> kComplete{"onComplete"};
const std::vector<std::string> kIOError{"onIOError"};
} // namespace

TEST_F(ImageCommands, CreateCountsIdsAndRefusesArguments)
{
    const int first = std::stoi(id);
    EXPECT_GE(first, 0);
    // A refused creation must not use up an id: if the fixture got 0, this answers -1 and the next
    // creation answers 1.
    EXPECT_EQ(h.Call("[\"kro.Image.create\",1]"), "-1");
    EXPECT_EQ(h.Call("[\"kro.Image.create\"]"), std::to_string(first + 1));
}

TEST_F(ImageCommands, WrongCountOrUnknownIdGivesNeutralResultAndNoEvent)
{
    const std::string f = Q(Bmp("a.bmp"));
    const std::string bad = "9999";
    // Each row has either an id that was never handed out or the wrong number of arguments. The
    // neutral answer depends on the command: "0" for an action, "[ ]" for a query and "-1" for a
    // creation. "[ ]" differs from the "[ 0, 0 ]" that getJpgSize gives for an unreadable picture.
    const std::pair<std::string, std::string> cases[] = {
        {"[\"kro.Image.jpgToBmp\"," + bad + "," + f + "]", "0"},
        {"[\"kro.Image.jpgToBmp\"," + id + "]", "0"},
        {"[\"kro.Image.bmpToJpg\"," + bad + "," + f + "]", "0"},
        {"[\"kro.Image.bmpToJpgAdv\"," + id + "," + f + "]", "0"},
        {"[\"kro.Image.bmpToPng\"," + bad + "," + f + ",\"x.png\",false,\"white\"]", "0"},
        {"[\"kro.Image.setJpgSize\"," + id + "," + f + ",5,5," + f + "]", "0"},
        {"[\"kro.Image.getJpgSize\"," + bad + "," + f + "]", "[ ]"},
        {"[\"kro.Image.getJpgSize\"," + id + "]", "[ ]"},
        {"[\"kro.Image.getSwfHeader\"," + bad + "," + f + "]", "[ ]"},
        {"[\"kro.Image.jpgToSwf\"," + bad + "," + f + "]", "0"},
        {"[\"kro.Image.pngToSwf\"," + id + "," + f + ",1]", "0"},
        {"[\"kro.Image.pngToSwfTransparent\"," + bad + "," + f + "]", "0"},
        {"[\"kro.Image.jpgToSwfSlideShow\"," + id + ",12," + f + ",\"1\"," + f + ",10]", "0"},
        {"[\"kro.Image.ScreenCapture.create\",1]", "-1"},
        {"[\"kro.Image.ScreenCapture.toJpg\"," + bad + ",0,0,100,50," + f + "]", "0"},
        {"[\"kro.Image.ScreenCapture.toBmp\"," + bad + ",0,0,100,50," + f + "]", "0"},
        {"[\"kro.Image.ScreenCapture.toBmpAlt\"," + bad + ",0,0,100,50," + f + "]", "0"},
        {"[\"kro.Image.ScreenCapture.movieToBmp\"," + bad + "," + f + "]", "0"},
    };
    for (const auto& [call, neutral] : cases)
    {
        EXPECT_EQ(h.Call(call), neutral) << call;
        EXPECT_EQ(h.CallAsyncHere(call), neutral) << call;
    }
    // Nothing clears the events inside the loop, so this one check covers all the calls above.
    EXPECT_TRUE(h.Events().empty());
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    EXPECT_EQ(entries, 1); // nothing written beside the source
}

TEST_F(ImageCommands, ConversionsWriteBesideTheSource)
{
    // The dot in the directory name checks that the extension is looked for in the file name only:
    // "my.pics/noext" must become "my.pics/noext.bmp", not "my.bmp".
    std::filesystem::create_directory(dir.file("my.pics"));
    Bmp("a.photo.jpg");
    Bmp("my.pics/noext");
    fipImage png = pictures::Make24(5, 4);
    ASSERT_TRUE(pictures::Save(png, dir.file("p.png")));

    struct Case
    {
        std::string command, source, output;
        FREE_IMAGE_FORMAT format;
        unsigned bpp;
    };
    // The order matters: the first row writes a.photo.bmp, which the fourth reads, and the second
    // writes nothing that the fifth needs, since that one starts again from "noext".
    const Case cases[] = {
        {"jpgToBmp", "a.photo.jpg", "a.photo.bmp", FIF_BMP, 24},
        {"jpgToBmp", "my.pics/noext", "my.pics/noext.bmp", FIF_BMP, 24},
        {"jpgToBmp", "p.png", "p.bmp", FIF_BMP, 24}, // any readable format
        {"bmpToJpg", "a.photo.bmp", "a.photo.jpg", FIF_JPEG, 24},
        {"bmpToJpg", "my.pics/noext", "my.pics/noext.jpg", FIF_JPEG, 24},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.command + " " + k.source);
        // Removes an older file of that name, such as the original a.photo.jpg in the fourth row,
        // which could otherwise pass for the command's output.
        std::filesystem::remove(dir.file(k.output));
        EXPECT_EQ(AsyncEvents("[\"kro.Image." + k.command + "\"," + id + "," + Q(dir.file(k.source)) + "]"), kComplete);
        const pictures::Loaded out = pictures::Inspect(dir.file(k.output));
        EXPECT_EQ(out.format, k.format);
        EXPECT_EQ(out.bpp, k.bpp);
        EXPECT_EQ(out.width, k.source == "p.png" ? 5u : 12u);
    }
    // No JPEG step lies between the source and this file, so the colours are exact: 3 * 7 = 21 and
    // 2 * 11 = 22.
    const pictures::Rgba c = pictures::PixelAt(dir.file("a.photo.bmp"), 3, 2);
    EXPECT_EQ(c.r, 21);
    EXPECT_EQ(c.g, 22);
    EXPECT_EQ(c.b, 128);

    // Missing source: nothing said synchronously, "onIOError" asynchronously.
    const std::string missing = "[\"kro.Image.bmpToJpg\"," + id + "," + Q(dir.file("none.bmp")) + "]";
    // The loop above left its last events behind.
    h.ClearEvents();
    EXPECT_EQ(h.Call(missing), "0");
    EXPECT_TRUE(h.Events().empty());
    EXPECT_EQ(AsyncEvents(missing), kIOError);
    EXPECT_EQ(AsyncEvents("[\"kro.Image.jpgToBmp\"," + id + "," + Q(dir.file("none.jpg")) + "]"), kIOError);
    // This is the name the failed bmpToJpg would have written to.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.jpg")));
}

TEST_F(ImageCommands, JpegQualityIsClamped)
{
    const std::string src = Bmp("q.bmp", 64, 48);
    // Encodes the same source directly with FreeImage, whose JPEG flags carry the quality. The
    // command's file must then match byte for byte, which is stricter than comparing sizes or
    // pixels.
    auto reference = [&](int flags)
    {
        fipImage p;
        p.load(src.c_str(), 0);
        p.convertTo24Bits();
        const std::string path = dir.file("ref.jpg");
        p.save(FIF_JPEG, path.c_str(), flags);
        return ReadFileBytes(path);
    };
    // Pairs of the quality given and the one that must take effect. For 0, and so for -5, the
    // reference is a save with flags 0, which FreeImage treats as its default quality.
    const std::pair<int, int> cases[] = {{150, 100}, {100, 100}, {-5, 0}, {0, 0}, {30, 30}};
    for (auto [given, used] : cases)
    {
        EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToJpgAdv\"," + id + "," + Q(src) + "," + std::to_string(given) + "]"),
                  kComplete);
        // Compared inside EXPECT_TRUE so that a failure prints the quality and not two binary
        // files.
        EXPECT_TRUE(ReadFileBytes(dir.file("q.jpg")) == reference(used)) << given;
    }
    // The last round left a file of quality 30. Were it equal to quality 100, the matches above
    // would prove nothing about the setting.
    EXPECT_FALSE(ReadFileBytes(dir.file("q.jpg")) == reference(100));
}

TEST_F(ImageCommands, KeyColourTransparency)
{
    fipImage p = pictures::Solid24(6, 4, 10, 200, 30);
    RGBQUAD fuchsia{255, 0, 255, 0}; // blue, green, red
    // Rows count from the bottom here and in the checks below, so (2, 1) needs no conversion.
    p.setPixelColor(2, 1, &fuchsia);
    ASSERT_TRUE(p.save(FIF_BMP, dir.file("k.bmp").c_str(), 0));
    const std::string src = Q(dir.file("k.bmp"));

    // The flag false asks for a 32-bit PNG, true further down for an 8-bit one. The differing
    // spellings "Fuchsia" and "FUCHSIA" check that case is ignored in colour names.
    EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToPng\"," + id + "," + src + "," + Q(dir.file("k32.png")) +
                          ",false,\"Fuchsia\"]"),
              kComplete);
    fipImage out;
    ASSERT_TRUE(out.load(dir.file("k32.png").c_str(), 0));
    EXPECT_EQ(FreeImage_GetFileType(dir.file("k32.png").c_str(), 0), FIF_PNG);
    ASSERT_EQ(out.getBitsPerPixel(), 32u);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 6; ++x)
        {
            RGBQUAD c;
            ASSERT_TRUE(out.getPixelColor(x, y, &c));
            // Only the one fuchsia pixel may become transparent; the other 23 stay opaque.
            EXPECT_EQ(c.rgbReserved, (x == 2 && y == 1) ? 0 : 255) << x << "," << y;
        }

    EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToPng\"," + id + "," + src + "," + Q(dir.file("k8.png")) +
                          ",true,\"FUCHSIA\"]"),
              kComplete);
    fipImage eight;
    ASSERT_TRUE(eight.load(dir.file("k8.png").c_str(), 0));
    ASSERT_EQ(eight.getBitsPerPixel(), 8u);
    ASSERT_TRUE(eight.isTransparent());
    // In a palette picture transparency belongs to the palette entry, so each pixel's index is
    // fetched first and then looked up here. The table is owned by the image and is valid only
    // while that lives.
    const BYTE* table = eight.getTransparencyTable();
    BYTE keyIndex = 0, otherIndex = 0;
    eight.getPixelIndex(2, 1, &keyIndex);
    eight.getPixelIndex(0, 0, &otherIndex);
    EXPECT_EQ(table[keyIndex], 0);
    EXPECT_EQ(table[otherIndex], 255);

    // An unknown key colour fails before anything is read.
    EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToPng\"," + id + "," + Q(dir.file("none.bmp")) + "," +
                          Q(dir.file("r.png")) + ",false,\"red\"]"),
              kIOError);
    // The same name with a readable source, so that the failure can't be put down to the missing
    // file.
    EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToPng\"," + id + "," + src + "," + Q(dir.file("r.png")) +
                          ",false,\"red\"]"),
              kIOError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.png")));
    // Black doesn't occur in the picture: a known key colour that matches no pixel is still a
    // success.
    EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToPng\"," + id + "," + src + "," + Q(dir.file("b.png")) +
                          ",false,\"Black\"]"),
              kComplete);
}

TEST_F(ImageCommands, ResizingNeverReports)
{
    const std::string src = Q(Bmp("big.bmp", 100, 50));
    struct Case
    {
        int width, height, filter;
        std::string output;
        bool written;
    };
    // Filters 1 to 3 are accepted; 0 and 4 are the nearest values outside. The rest are a zero
    // width, a negative height and an extension that names no format. Every row has its own output
    // name, so no file of an earlier row can be taken for a result.
    const Case cases[] = {
        {50, 25, 1, "s1.jpg", true}, {50, 25, 2, "s2.jpg", true}, {7, 3, 3, "s3.png", true},
        {50, 25, 0, "f0.jpg", false}, {50, 25, 4, "f4.jpg", false}, {0, 25, 2, "w0.jpg", false},
        {50, -1, 2, "h.jpg", false}, {50, 25, 2, "s.unknownext", false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.output);
        const std::string call = "[\"kro.Image.setJpgSize\"," + id + "," + src + "," + std::to_string(k.width) + "," +
                                 std::to_string(k.height) + "," + Q(dir.file(k.output)) + "," +
                                 std::to_string(k.filter) + "]";
        // Success and failure are equally silent for this command, so only the output file tells
        // them apart.
        EXPECT_TRUE(AsyncEvents(call).empty());
        // For a file that was never written this gives ok = false.
        const pictures::Loaded out = pictures::Inspect(dir.file(k.output));
        EXPECT_EQ(out.ok, k.written);
        if (k.written)
        {
            // The size is taken as given, without keeping proportions: 100 x 50 becomes 7 x 3 in
            // the third row.
            EXPECT_EQ(out.width, unsigned(k.width));
            EXPECT_EQ(out.height, unsigned(k.height));
            EXPECT_EQ(out.format, k.output.ends_with(".png") ? FIF_PNG : FIF_JPEG);
        }
    }
}

TEST_F(ImageCommands, PictureAndMovieSizes)
{
    const std::string src = Bmp("s.bmp", 33, 21);
    // A file that exists but can't be decoded gives zeros, in contrast to the "[ ]" of an unknown
    // id.
    WriteFileBytes(dir.file("junk.jpg"), "not a picture");
    EXPECT_EQ(h.Call("[\"kro.Image.getJpgSize\"," + id + "," + Q(src) + "]"), "[ 33, 21 ]");
    EXPECT_EQ(h.Call("[\"kro.Image.getJpgSize\"," + id + "," + Q(dir.file("junk.jpg")) + "]"), "[ 0, 0 ]");

    fipImage jpeg = pictures::Make24(100, 50);
    ASSERT_TRUE(jpeg.save(FIF_JPEG, dir.file("m.jpg").c_str(), 0));
    // This must come before the header query, which reads the m.swf it writes. The "0" doesn't
    // prove success; the header does, with the picture's 100 and 50 in front.
    EXPECT_EQ(h.Call("[\"kro.Image.jpgToSwf\"," + id + "," + Q(dir.file("m.jpg")) + "]"), "0");
    EXPECT_EQ(h.Call("[\"kro.Image.getSwfHeader\"," + id + "," + Q(dir.file("m.swf")) + "]"), "[ 100, 50, 5, 10, 1 ]");
    // A BMP is no movie, so all five values are zero.
    EXPECT_EQ(h.Call("[\"kro.Image.getSwfHeader\"," + id + "," + Q(src) + "]"), "[ 0, 0, 0, 0, 0 ]");
}

TEST_F(ImageCommands, MoviesFromPictures)
{
    fipImage jpeg = pictures::Make24(40, 30);
    ASSERT_TRUE(jpeg.save(FIF_JPEG, dir.file("a.jpg").c_str(), 0));
    fipImage png = pictures::Make24(20, 10);
    ASSERT_TRUE(pictures::Save(png, dir.file("p.png")));
    // The 8-bit picture is for pngToSwfTransparent, which is expected to refuse the 24-bit p.png
    // further down.
    fipImage eight = pictures::Make8(9, 9);
    ASSERT_TRUE(pictures::Save(eight, dir.file("e.png")));

    const std::pair<std::string, std::string> made[] = {
        {"[\"kro.Image.jpgToSwf\"," + id + "," + Q(dir.file("a.jpg")) + "]", "a.swf"},
        {"[\"kro.Image.pngToSwf\"," + id + "," + Q(dir.file("p.png")) + "]", "p.swf"},
        {"[\"kro.Image.pngToSwfTransparent\"," + id + "," + Q(dir.file("e.png")) + "]", "e.swf"},
        {"[\"kro.Image.jpgToSwfSlideShow\"," + id + ",12," + Q(dir.file("a.jpg") + "|" + dir.file("a.jpg")) +
             ",\"2|3\"," + Q(dir.file("show.swf")) + ",640,480]",
         "show.swf"},
    };
    for (const auto& [call, output] : made)
    {
        EXPECT_EQ(AsyncEvents(call), kComplete) << call;
        const swfreader::Movie m = swfreader::ReadFile(dir.file(output));
        // The streamed text is evaluated only when the check fails, so front() is not reached on
        // an empty list.
        EXPECT_TRUE(m.errors.empty()) << output << ": " << m.errors.front();
    }
    // The sum of the "2|3" given above: two frames for the first picture and three for the second.
    EXPECT_EQ(swfreader::ReadFile(dir.file("show.swf")).frameCount, 5);

    // In turn: a PNG given to the JPEG command, a PNG without a palette, a missing file, and a
    // list entry that isn't a number.
    const std::string failing[] = {
        "[\"kro.Image.jpgToSwf\"," + id + "," + Q(dir.file("p.png")) + "]",
        "[\"kro.Image.pngToSwfTransparent\"," + id + "," + Q(dir.file("p.png")) + "]",
        "[\"kro.Image.pngToSwf\"," + id + "," + Q(dir.file("none.png")) + "]",
        "[\"kro.Image.jpgToSwfSlideShow\"," + id + ",12," + Q(dir.file("a.jpg")) + ",\"x\"," +
            Q(dir.file("bad.swf")) + ",640,480]",
    };
    for (const std::string& call : failing)
        EXPECT_EQ(AsyncEvents(call), kIOError) << call;
    // Only this name can be checked, because p.swf was already made by the successful calls.
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.swf")));
}

TEST_F(ImageCommands, NonAsciiPaths)
{
    // The euro sign lies outside Latin-1, so a path squeezed into that character set on the way
    // would not find the file.
    const std::string src = Bmp("bild-ä€.bmp");
    EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToJpg\"," + id + "," + Q(src) + "]"), kComplete);
    EXPECT_EQ(pictures::Inspect(dir.file("bild-ä€.jpg")).format, FIF_JPEG);
}

TEST_F(ImageCommands, BmpFilesWithTheLongerHeadersAreReadAsOthersReadThem)
{
    using pictures::BmpKind;
    // Named hgt because h is the command harness. At this size x * 7 and y * 11 stay below 256, so
    // the gradients have no sudden jumps that would add JPEG noise.
    const unsigned w = 24, hgt = 16;
    struct Case
    {
        const char* name;
        BmpKind kind;
        uint32_t infoSize;
        bool topDown;
    } cases[] = {
        {"v4-24.bmp", BmpKind::Rgb24, 108, false},      {"v5-24.bmp", BmpKind::Rgb24, 124, false},
        {"v5-24-top.bmp", BmpKind::Rgb24, 124, true},   {"v4-32.bmp", BmpKind::BitFields32, 108, false},
        {"v5-32.bmp", BmpKind::BitFields32, 124, false}, {"v4-rle8.bmp", BmpKind::Rle8, 108, false},
        {"v5-rle8.bmp", BmpKind::Rle8, 124, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cuts off ".bmp", the four characters every name in the table ends with.
        const std::string src = dir.file(c.name), stem = src.substr(0, src.size() - 4);
        WriteFileBytes(src, pictures::LongHeaderBmp(c.kind, c.infoSize, w, hgt, c.topDown));
        // Holds for the top-down file too: the negative height in its header must come out as 16.
        EXPECT_EQ(h.Call("[\"kro.Image.getJpgSize\"," + id + "," + Q(src) + "]"), "[ 24, 16 ]");

        EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToJpg\"," + id + "," + Q(src) + "]"), kComplete);
        const double jpeg = pictures::MeanDifference(stem + ".jpg", c.kind, w, hgt);
        // MeanDifference answers -1 for an unreadable file or a wrong size, which would pass the
        // upper limit below.
        EXPECT_GE(jpeg, 0);
        EXPECT_LT(jpeg, 8); // JPEG noise; a flipped or channel-swapped picture is far off

        // PNG is lossless: every pixel as stored, the key colour nowhere.
        EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToPng\"," + id + "," + Q(src) + "," + Q(stem + ".png") +
                              ",false,\"white\"]"),
                  kComplete);
        EXPECT_EQ(pictures::MeanDifference(stem + ".png", c.kind, w, hgt), 0);
        const pictures::Rgba corner = pictures::PixelAt(stem + ".png", w - 1, 0);
        const pictures::Rgba want = pictures::LongHeaderPixel(c.kind, w - 1, 0);
        // The wanted alpha is 255 even for the files with an alpha channel, whose own value at x =
        // 23 is 25: in this PNG the key colour alone decides transparency. White never occurs, as
        // blue is 128 or, with the palette, at most 220.
        EXPECT_EQ(std::vector<int>({corner.r, corner.g, corner.b, corner.a}),
                  std::vector<int>({want.r, want.g, want.b, 255}));

        // Saved again as BMP (over itself), with the alpha channel when the file had one.
        EXPECT_EQ(AsyncEvents("[\"kro.Image.jpgToBmp\"," + id + "," + Q(src) + "]"), kComplete);
        EXPECT_EQ(pictures::MeanDifference(src, c.kind, w, hgt), 0);
        // At x = 3 the stored alpha is 255 - 30 = 225 for the 32-bit files; the other kinds must
        // read as 255.
        EXPECT_EQ(pictures::PixelAt(src, 3, 1).a, pictures::LongHeaderPixel(c.kind, 3, 1).a);
    }
}

TEST_F(ImageCommands, TruncatedOrLyingLongHeadersGiveTheNeutralAnswer)
{
    using pictures::BmpKind;
    const std::string good = pictures::LongHeaderBmp(BmpKind::BitFields32, 124, 8, 4);
    const std::string rle = pictures::LongHeaderBmp(BmpKind::Rle8, 124, 8, 4);
    // Overwrites four bytes in little-endian order, as BMP stores its numbers. It works on its own
    // copy, so one good file serves several cases.
    auto withU32 = [](std::string bytes, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(v >> (8 * i));
        return bytes;
    };
    // The offsets count from the start of the file: the pixel offset is at 10, the info header
    // begins at 14 with its size, then come the width at 18 and the height at 22. Each case spoils
    // one thing in an otherwise valid file.
    const std::pair<const char*, std::string> cases[] = {
        {"header cut short", good.substr(0, 14 + 100)},
        {"pixels cut short", good.substr(0, good.size() - 5)},
        {"header longer than the file", withU32(good, 14, 4000)},
        {"pixels inside the header", withU32(good, 10, 14 + 60)},
        {"taller than its pixels", withU32(good, 22, 400)},
        {"run past its row", withU32(rle, 18, 2)},
        {"palette index past the palette", withU32(rle, 14 + 32, 3)},
    };
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE(what);
        WriteFileBytes(dir.file("bad.bmp"), bytes);
        EXPECT_EQ(h.Call("[\"kro.Image.getJpgSize\"," + id + "," + Q(dir.file("bad.bmp")) + "]"), "[ 0, 0 ]");
        EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToJpg\"," + id + "," + Q(dir.file("bad.bmp")) + "]"), kIOError);
        EXPECT_EQ(AsyncEvents("[\"kro.Image.bmpToPng\"," + id + "," + Q(dir.file("bad.bmp")) + "," +
                              Q(dir.file("bad.png")) + ",false,\"white\"]"),
                  kIOError);
        // Checked in each round, so a partial output is reported under the case that left it.
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.jpg")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.png")));
    }
}
