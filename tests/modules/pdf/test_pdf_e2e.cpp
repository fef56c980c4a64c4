// PDF views through the real program: a package's movie puts a document on
// its form, and X shows its pages at their own size, a pixel a point.
#include "e2e.h"
#include "live.h"
#include "movies.h"
#include "pdffixture.h"
#include "swfbuilder.h"
#include "xwindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace
{
// The box the colour covers in the window as X shows it; 0 x 0 when it is
// nowhere or the window cannot be read.
testpdf::Box BoxIn(unsigned long window, bool (*is)(const Rgb&))
{
    const XPixels pixels(window);
    return testpdf::BoxWhere(pixels.Width(), pixels.Height(),
                             [&](int x, int y) { return is(pixels.At(x, y)); });
}
bool Red(const Rgb& c)
{
    return c.r > 220 && c.g < 40 && c.b < 40;
}
bool Blue(const Rgb& c)
{
    return c.r < 40 && c.g < 40 && c.b > 220;
}

// Reads the window until the colour covers a square of about the side, the
// program has gone on to the next mark, or 30 s have passed.
testpdf::Box WaitForSquare(const e2e::LiveRun& run, const std::string& until,
                           bool (*is)(const Rgb&), int side)
{
    e2e::x::Screen screen;
    testpdf::Box box;
    const auto near = [&](int v) { return v >= side - 2 && v <= side + 2; };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do
    {
        box = BoxIn(screen.Find("Main"), is);
        if (near(box.width) && near(box.height))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (!run.WaitFor(until, 1, 0) && std::chrono::steady_clock::now() < end);
    return box;
}
} // namespace

TEST(PdfViewsEndToEnd, AMovieShowsPagesAtTheirOwnSize)
{
    e2e::Bundle app;
    // A letter page with a red square at its top-left corner, then a page
    // smaller than the view, all blue.
    const std::string pdf =
        app.File("pages.pdf", testpdf::MakePdf({{612, 792, "", {{0, 0, 100, 100, 1, 0, 0}}},
                                                {100, 100, "", {{0, 0, 100, 100, 0, 0, 1}}}}));
    const std::string script = "sleep 500\n"
                               "mark create\n"
                               "call [\"kro.PDF.create\",\"20\",\"30\",\"300\",\"300\"," +
                               e2e::Quote(pdf) +
                               "]\n"
                               "mark scrollbars\n"
                               "call [\"kro.PDF.get_scrollbars\",0]\n"
                               "mark width\n"
                               "call [\"kro.PDF.get_width\",0]\n"
                               "mark first\n"
                               "sleep 6000\n"
                               "call [\"kro.PDF.nextPage\",0]\n"
                               "mark second\n"
                               "sleep 6000\n"
                               "mark done\n"
                               "quit 0\n";
    std::string error;
    ASSERT_TRUE(app.MakeOneForm(swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws(),
                                480, 360, &error))
        << error;

    e2e::LiveRun run(app, 90000);
    testpdf::Box square, small;
    if (run.WaitFor("mark first", 1, 60000))
        square = WaitForSquare(run, "mark second", Red, 100);
    if (run.WaitFor("mark second", 1, 30000))
        small = WaitForSquare(run, "mark done", Blue, 100);
    const e2e::Result r = run.Finish();
    ASSERT_EQ(r.status, 0) << r.Describe();

    std::map<std::string, std::string> a = r.Answers();
    EXPECT_EQ(a["create"], "0");
    EXPECT_EQ(a["scrollbars"], "true");
    EXPECT_EQ(a["width"], "300");
    // The square is as large on the screen as on the page.
    EXPECT_NEAR(square.width, 100, 2);
    EXPECT_NEAR(square.height, 100, 2);
    // The small page sits in the middle of the view, whose corner the
    // first page's square marked.
    EXPECT_NEAR(small.width, 100, 2);
    EXPECT_NEAR(small.height, 100, 2);
    EXPECT_NEAR(small.x - square.x, 100, 1);
    EXPECT_NEAR(small.y - square.y, 100, 1);
}
