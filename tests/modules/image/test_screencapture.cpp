// kro.Image.ScreenCapture on the test display: windows painted with known
// pixels, captured through the commands and read back from the files.
#include "harness.h"
#include "xpattern.h"

#include "modules/image/kroimage.h"

#include <wx/string.h>

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace
{
namespace fs = std::filesystem;
using xpattern::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlack{0, 0, 0};

// Left half red, right half blue, with a green row at the top.
Rgb Pattern(int x, int y) { return y == 0 ? kGreen : x < 50 ? kRed : kBlue; }

// Nothing is escaped, so a path containing quotes has to be written into the call by hand.
std::string Q(const std::string& s) { return "\"" + s + "\""; }

// A picture file read back for checking. If the file is missing or unrecognised, the format stays
// FIF_UNKNOWN and the sizes stay 0; if it is recognised but does not load, only the format is set.
struct Picture
{
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    unsigned width = 0, height = 0, bpp = 0;
    fipImage image;

    explicit Picture(const std::string& path)
    {
        // Looks at the bytes of the file and not at its name, which lets the tests catch a JPEG
        // stored under a .bmp name.
        format = FreeImage_GetFileType(path.c_str(), 0);
        if (format == FIF_UNKNOWN || !image.load(path.c_str(), 0))
            return;
        width = image.getWidth();
        height = image.getHeight();
        bpp = image.getBitsPerPixel();
    }
    // y from the top.
    Rgb At(unsigned x, unsigned y)
    {
        // Starts as zero because FreeImage leaves it alone for a pixel outside the picture. Such a
        // read looks black, so tests that expect black check the size first.
        RGBQUAD c{};
        // FreeImage counts rows from the bottom: in a picture 50 high, y = 0 asks for row 49.
        image.getPixelColor(x, height - 1 - y, &c);
        return {c.rgbRed, c.rgbGreen, c.rgbBlue};
    }
};

// Each channel is judged on its own, so a pixel may be off by the tolerance in all three.
bool Near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A set, because the order in which a directory is listed is not fixed. Hidden names are included,
// subfolders are not entered.
std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// One capture object per test, created by form 3 and object 7. Those two numbers matter later:
// events must carry them whoever makes the call.
class ScreenCaptureCommands : public ::testing::Test
{
protected:
    CommandHarness h{{kroImage::GetModule()}};
    TempDir dir;
    std::string id;
    int screenW = 0, screenH = 0;

    void SetUp() override
    {
        xpattern::ScreenSize(screenW, screenH);
        // A failure here skips the test body. The width also keeps the 100-pixel window at the
        // left apart from the 40-pixel one at the right edge, which starts beyond x = 160.
        ASSERT_GT(screenW, 200) << "needs the test display";
        id = h.Call("[\"kro.Image.ScreenCapture.create\"]", 3, 7);
    }

    // The call made asynchronously on this thread: it answers 0 and its event names.
    std::vector<std::string> Async(const std::string& call)
    {
        // Events of earlier calls would otherwise be counted as answers to this one.
        h.ClearEvents();
        // Called as form 1, object 2, while the loop below expects 3 and 7: events go to the
        // creator of the object, not to the caller.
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

    // The argument order shared by the rectangle commands: id, left, top, width, height, path. The
    // numbers are not checked here, so tests can pass zero, negative or huge ones.
    std::string Rect(const std::string& command, int x, int y, int w, int hgt, const std::string& path)
    {
        return "[\"kro.Image.ScreenCapture." + command + "\"," + id + "," + std::to_string(x) + "," +
               std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(hgt) + "," + Q(path) + "]";
    }
};

// Compared as whole lists, so a second event or an additional name fails the test just as a
// missing one does.
const std::vector<std::string> kComplete{"onComplete"};
const std::vector<std::string> kIOError{"onIOError"};
} // namespace

TEST_F(ScreenCaptureCommands, CreateCountsIdsAndRefusesArguments)
{
    const int first = std::stoi(id);
    EXPECT_GE(first, 0);
    EXPECT_EQ(h.Call("[\"kro.Image.ScreenCapture.create\",1]"), "-1");
    // The refused create in between used up no id.
    EXPECT_EQ(h.Call("[\"kro.Image.ScreenCapture.create\"]"), std::to_string(first + 1));
}

TEST_F(ScreenCaptureCommands, BmpIsThePixelsOfTheRectangle)
{
    // The window sits at the screen's origin, so screen coordinates and pattern coordinates are
    // the same. It must stay in scope until the capture is done.
    xpattern::Window w(0, 0, 100, 50, Pattern);
    ASSERT_TRUE(w.Shown());
    const std::string path = dir.file("c.bmp");
    EXPECT_EQ(Async(Rect("toBmp", 0, 0, 100, 50, path)), kComplete);
    Picture p(path);
    ASSERT_EQ(p.format, FIF_BMP);
    EXPECT_EQ(p.bpp, 24u);
    ASSERT_EQ(p.width, 100u);
    ASSERT_EQ(p.height, 50u);
    // Mismatches are counted and checked once; otherwise a shifted picture would print up to 5000
    // failures.
    int wrong = 0;
    for (unsigned y = 0; y < 50; ++y)
        for (unsigned x = 0; x < 100; ++x)
            wrong += !(p.At(x, y) == Pattern(int(x), int(y)));
    EXPECT_EQ(wrong, 0);

    // An inner rectangle starts where it says.
    EXPECT_EQ(Async(Rect("toBmp", 45, 0, 10, 3, path)), kComplete);
    // Column 0 here is screen column 45, so column 4 is 49, the last red one, and column 5 is 50,
    // the first blue one. Row 0 is still the green row.
    Picture inner(path);
    ASSERT_EQ(inner.width, 10u);
    ASSERT_EQ(inner.height, 3u);
    EXPECT_EQ(inner.At(0, 0), kGreen);
    EXPECT_EQ(inner.At(4, 1), kRed);
    EXPECT_EQ(inner.At(5, 1), kBlue);
}

TEST_F(ScreenCaptureCommands, JpegIsThePictureWithinJpegLoss)
{
    // Leaves out the green top row, since JPEG would smear a line one pixel high into the rows
    // below it.
    xpattern::Window w(0, 0, 100, 50, [](int x, int) { return x < 50 ? kRed : kBlue; });
    ASSERT_TRUE(w.Shown());
    const std::string path = dir.file("c.jpg");
    // Synchronous: answers 0, tells nothing, writes the file.
    h.ClearEvents();
    EXPECT_EQ(h.Call(Rect("toJpg", 0, 0, 100, 50, path)), "0");
    EXPECT_TRUE(h.Events().empty());
    Picture p(path);
    ASSERT_EQ(p.format, FIF_JPEG);
    ASSERT_EQ(p.width, 100u);
    ASSERT_EQ(p.height, 50u);
    // Away from the edge between the colours, where JPEG blurs.
    for (unsigned y = 0; y < 50; y += 7)
        for (unsigned x = 0; x < 100; x += 3)
        {
            // With steps of 3 the last red column compared is 39 and the first blue one is 60.
            if (x >= 40 && x < 60)
                continue;
            const Rgb want = x < 50 ? kRed : kBlue;
            EXPECT_TRUE(Near(p.At(x, y), want, 12)) << x << "," << y;
        }
    // The type comes from the command, not the name.
    EXPECT_EQ(Async(Rect("toJpg", 0, 0, 8, 8, dir.file("j.bmp"))), kComplete);
    EXPECT_EQ(Picture(dir.file("j.bmp")).format, FIF_JPEG);
    EXPECT_EQ(Async(Rect("toBmp", 0, 0, 8, 8, dir.file("b.jpg"))), kComplete);
    EXPECT_EQ(Picture(dir.file("b.jpg")).format, FIF_BMP);
}

TEST_F(ScreenCaptureCommands, OffScreenPartsAreBlack)
{
    // A corner window at the bottom right, one at the top left.
    xpattern::Window corner(screenW - 40, screenH - 30, 40, 30, [](int, int) { return kGreen; });
    xpattern::Window origin(0, 0, 100, 50, Pattern);
    ASSERT_TRUE(corner.Shown() && origin.Shown());
    struct Case
    {
        int x, y, w, h;
        // Gives the colour wanted at a picture position, which the case itself has to shift to the
        // screen. With the left edge at -20 and the top at -10, picture pixel (20, 10) shows
        // screen pixel (0, 0).
        std::function<Rgb(int, int)> expect; // in picture coordinates
    };
    const Case cases[] = {
        {screenW - 40, screenH - 30, 80, 60, [](int x, int y) { return x < 40 && y < 30 ? kGreen : kBlack; }},
        {-20, -10, 60, 40, [](int x, int y) { return x < 20 || y < 10 ? kBlack : Pattern(x - 20, y - 10); }},
        {screenW + 10, 0, 20, 20, [](int, int) { return kBlack; }},
        {-2000000000, -2000000000, 5, 5, [](int, int) { return kBlack; }},
        {2147483000, 2147483000, 5, 5, [](int, int) { return kBlack; }},
    };
    // Even a rectangle wholly off the screen counts as a success: it reports onComplete and gives
    // a black picture of the size asked for.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        const std::string path = dir.file("off.bmp");
        EXPECT_EQ(Async(Rect("toBmp", k.x, k.y, k.w, k.h, path)), kComplete);
        Picture p(path);
        ASSERT_EQ(p.width, unsigned(k.w));
        ASSERT_EQ(p.height, unsigned(k.h));
        int wrong = 0;
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x)
                wrong += !(p.At(unsigned(x), unsigned(y)) == k.expect(x, y));
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ScreenCaptureCommands, FailuresWriteNothingAndSayIOError)
{
    // An existing file as the target, so a failure that first emptied or replaced it would be
    // noticed.
    const std::string kept = dir.file("kept.bmp");
    WriteFileBytes(kept, "old bytes");
    fs::create_directory(dir.file("folder"));
    const std::pair<std::string, std::string> cases[] = {
        {Rect("toBmp", 0, 0, 0, 10, kept), "width 0"},
        {Rect("toJpg", 0, 0, 10, -5, kept), "height below 0"},
        {Rect("toBmp", 0, 0, -1, -1, kept), "both below 0"},
        {Rect("toBmp", 0, 0, 10, 10, dir.file("missing/x.bmp")), "missing folder"},
        {Rect("toJpg", 0, 0, 10, 10, dir.file("folder")), "a folder at the path"},
        {Rect("toBmp", 0, 0, 10, 10, ""), "empty path"},
        {"[\"kro.Image.ScreenCapture.toBmp\"," + id + ",0,0,10,10,null]", "null path"},
        {Rect("toBmpAlt", 0, 0, 10, 10, dir.file("alt.bmp")), "toBmpAlt never captures"},
    };
    // Each failure is tried both ways. Asynchronously it is reported by one event; synchronously
    // the answer is 0, the same as for a success, and no event comes.
    for (const auto& [call, what] : cases)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(Async(call), kIOError);
        h.ClearEvents();
        EXPECT_EQ(h.Call(call), "0");
        EXPECT_TRUE(h.Events().empty());
    }
    EXPECT_EQ(ReadFileBytes(kept), "old bytes");
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    // Needed besides the listing below, which stops at the top level and would miss a file left
    // inside the folder.
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
    EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"kept.bmp", "folder"})); // no temporary left behind
}

TEST_F(ScreenCaptureCommands, PathIsWrittenAsGiven)
{
    xpattern::Window w(0, 0, 100, 50, Pattern);
    ASSERT_TRUE(w.Shown());
    // Quotes, a semicolon, a dollar sign and a space would be split or expanded if the path went
    // through a shell. Finding exactly this name shows that it is taken literally.
    const std::string name = "a\";touch pwned;\"$x b.bmp";
    // The quotes of the name are escaped for JSON here, and those backslashes must not reach the
    // file name.
    const std::string call = "[\"kro.Image.ScreenCapture.toBmp\"," + id + ",0,0,4,4,\"" + dir.path() +
                             "/a\\\";touch pwned;\\\"$x b.bmp\"]";
    EXPECT_EQ(Async(call), kComplete);
    EXPECT_EQ(Entries(dir.path()), std::set<std::string>{name});
    EXPECT_EQ(Picture(dir.file(name)).width, 4u);

    // An existing file is replaced whole.
    WriteFileBytes(dir.file("r.bmp"), std::string(100000, 'x'));
    EXPECT_EQ(Async(Rect("toBmp", 0, 0, 3, 2, dir.file("r.bmp"))), kComplete);
    Picture r(dir.file("r.bmp"));
    EXPECT_EQ(r.width, 3u);
    // A 24-bit BMP of 3 by 2 pixels takes 54 bytes of headers and two rows of 12, 78 in all.
    // Writing over the start of the old file would have left it at 100000 bytes.
    EXPECT_LT(fs::file_size(dir.file("r.bmp")), 1000u);
}

TEST_F(ScreenCaptureCommands, AnyJsonValueAsANumberReadsAsANumber)
{
    xpattern::Window w(0, 0, 100, 50, Pattern);
    ASSERT_TRUE(w.Shown());
    const std::string path = Q(dir.file("t.bmp"));
    // Text that holds a number is that number; anything else is 0.
    EXPECT_EQ(Async("[\"kro.Image.ScreenCapture.toBmp\"," + id + ",\"60\",null,\"4\",2.9," + path + "]"), kComplete);
    // The text "60" gives left 60, null gives top 0, "4" gives width 4, and 2.9 is cut to height
    // 2. Column 60 lies in the blue half, under the green row.
    Picture p(dir.file("t.bmp"));
    ASSERT_EQ(p.width, 4u);
    ASSERT_EQ(p.height, 2u);
    EXPECT_EQ(p.At(0, 0), kGreen);
    EXPECT_EQ(p.At(0, 1), kBlue);
    // Arrays and objects count as 0, even [1], so the width is 0 and the capture fails.
    EXPECT_EQ(Async("[\"kro.Image.ScreenCapture.toBmp\"," + id + ",[],{},[1],{\"a\":1}," + path + "]"), kIOError);
    // The id as text names the object too.
    EXPECT_EQ(Async("[\"kro.Image.ScreenCapture.toBmp\",\"" + id + "\",0,0,2,2," + path + "]"), kComplete);
}

TEST_F(ScreenCaptureCommands, MovieCommandsNeedTheCallingForm)
{
    // No form has id 3 here: nothing happens, not even an event.
    const std::string calls[] = {
        "[\"kro.Image.ScreenCapture.movieToBmp\"," + id + "," + Q(dir.file("m.bmp")) + "]",
        "[\"kro.Image.ScreenCapture.movieToBmpAlt\"," + id + "," + Q(dir.file("m.bmp")) + "]",
        Rect("movieAreaToBmp", 0, 0, 10, 10, dir.file("m.bmp")),
        Rect("movieAreaToBmpAlt", 0, 0, 10, 10, dir.file("m.bmp")),
    };
    // The rectangle and paths are ordinary ones, so the lack of a form is what keeps these calls
    // silent. That differs from a failed capture, which reports onIOError.
    for (const std::string& call : calls)
    {
        EXPECT_TRUE(Async(call).empty()) << call;
        EXPECT_EQ(h.Call(call, 3, 7), "0");
    }
    EXPECT_TRUE(h.Events().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(ScreenCaptureCommands, AsynchronousThreadCapturesToo)
{
    xpattern::Window w(0, 0, 100, 50, Pattern);
    ASSERT_TRUE(w.Shown());
    h.ClearEvents();
    // Unlike the Async helper, these calls return before the work is finished, so the window has
    // to outlive them and the files may be read only after the events.
    h.CallAsync(Rect("toBmp", 0, 0, 100, 50, dir.file("a.bmp")), 3, 7);
    // Width 0 makes this one fail, which shows that one failing call does not keep the other from
    // completing.
    h.CallAsync(Rect("toJpg", 0, 0, 0, 50, dir.file("b.jpg")), 3, 7);
    ASSERT_TRUE(h.WaitForEvent("onIOError"));
    ASSERT_TRUE(h.WaitForEvent("onComplete"));
    EXPECT_EQ(Picture(dir.file("a.bmp")).At(70, 20), kBlue);
    EXPECT_FALSE(fs::exists(dir.file("b.jpg")));
}
