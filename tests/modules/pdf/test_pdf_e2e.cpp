// PDF views through the real program: a package's movie puts a document on
// its form, and X shows its pages at their own size, a pixel a point.
#include "e2e.h"
#include "live.h"
#include "movies.h"
#include "pdffixture.h"
#include "swfbuilder.h"
#include "xwindows.h"

#include <cairo.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <poll.h>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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

namespace
{
// A page with a red square to find it by and, right of it, fine marks: ten
// upright bars half a point wide, a point apart, and a strip of ten flat ones.
std::vector<testpdf::Fill> FineMarks()
{
    std::vector<testpdf::Fill> fills{{0, 0, 40, 40, 1, 0, 0}};
    for (int i = 0; i < 10; ++i)
    {
        fills.push_back({60 + i * 2.0, 0, 0.5, 40, 0, 0, 0});
        fills.push_back({60, 50 + i * 2.0, 40, 0.5, 0, 0, 0});
    }
    return fills;
}

double Grey(const Rgb& c)
{
    return (c.r + c.g + c.b) / 3.0;
}

// Poppler's own drawing of the page's top-left w x h points at the scale, as greys.
std::vector<double> PopplerGreys(const std::string& path, int scale, int w, int h)
{
    std::vector<double> out;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* doc = uri ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    if (!doc)
        return out;
    PopplerPage* page = poppler_document_get_page(doc, 0);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w * scale, h * scale);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x)
        {
            const uint32_t px =
                reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
            out.push_back(((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF)) / 3.0);
        }
    cairo_surface_destroy(s);
    g_object_unref(page);
    g_object_unref(doc);
    return out;
}

// How sharp a picture of greys is: the mean step between neighbours.
double EdgeEnergy(const std::vector<double>& greys, int width, int height)
{
    double sum = 0;
    for (int y = 0; y + 1 < height; ++y)
        for (int x = 0; x + 1 < width; ++x)
        {
            const double v = greys[size_t(y) * width + x];
            sum += std::abs(v - greys[size_t(y) * width + x + 1]) + std::abs(v - greys[size_t(y + 1) * width + x]);
        }
    return sum / (double(width) * height);
}

// The runs of dark pixels along a line of greys: their widths.
std::vector<int> DarkRuns(const std::vector<double>& line)
{
    std::vector<int> runs;
    int run = 0;
    for (double v : line)
        if (v < 128)
            ++run;
        else if (run)
        {
            runs.push_back(run);
            run = 0;
        }
    if (run)
        runs.push_back(run);
    return runs;
}
} // namespace

TEST(PdfViewsEndToEnd, OnADoubledScreenFineMarksAreAsSharpAsPopplerDrawsThem)
{
    e2e::Bundle app;
    app.SetEnv("GDK_SCALE", "2");
    const std::string pdf = app.File("fine.pdf", testpdf::MakePdf({{300, 300, "", FineMarks()}}));
    const std::string script = "sleep 500\n"
                               "mark create\n"
                               "call [\"kro.PDF.create\",\"20\",\"30\",\"200\",\"200\"," +
                               e2e::Quote(pdf) +
                               "]\n"
                               "mark shown\n"
                               "sleep 8000\n"
                               "mark done\n"
                               "quit 0\n";
    std::string error;
    ASSERT_TRUE(app.MakeOneForm(swf::Builder().Version(10).StagePixels(320, 260).Script(script).End().Fws(), 320,
                                260, &error))
        << error;

    e2e::LiveRun run(app, 90000);
    // The square, 40 points a side, is 80 pixels of the screen.
    testpdf::Box square;
    std::vector<double> seen;
    const int w = 110, h = 80, scale = 2;
    if (run.WaitFor("mark shown", 1, 60000))
    {
        square = WaitForSquare(run, "mark done", Red, 40 * scale);
        e2e::x::Screen screen;
        const XPixels pixels(screen.Find("Main"));
        if (square.width > 0 && square.x + w * scale <= pixels.Width() && square.y + h * scale <= pixels.Height())
            for (int y = 0; y < h * scale; ++y)
                for (int x = 0; x < w * scale; ++x)
                    seen.push_back(Grey(pixels.At(square.x + x, square.y + y)));
    }
    const e2e::Result r = run.Finish();
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.Answers()["create"], "0");
    EXPECT_NEAR(square.width, 40 * scale, 2);
    EXPECT_NEAR(square.height, 40 * scale, 2);
    ASSERT_EQ(seen.size(), size_t(w * scale * h * scale));

    // Each bar is one pixel of the screen wide, as poppler draws it at twice
    // the size; the page enlarged from one pixel a point would show two.
    const std::vector<double> poppler = PopplerGreys(pdf, scale, w, h);
    ASSERT_EQ(poppler.size(), seen.size());
    const auto row = [&](const std::vector<double>& g, int y)
    { return std::vector<double>(g.begin() + y * w * scale, g.begin() + (y + 1) * w * scale); };
    const auto column = [&](const std::vector<double>& g, int x)
    {
        std::vector<double> out;
        for (int y = 0; y < h * scale; ++y)
            out.push_back(g[size_t(y) * w * scale + x]);
        return out;
    };
    const std::vector<int> ones(10, 1);
    // Right of the square: the bars; below the bars: the flat marks.
    for (const std::vector<double>* g : {&poppler, static_cast<const std::vector<double>*>(&seen)})
    {
        SCOPED_TRACE(g == &poppler ? "poppler" : "the screen");
        const std::vector<double> across = row(*g, 20 * scale);
        EXPECT_EQ(DarkRuns(std::vector<double>(across.begin() + 50 * scale, across.end())), ones);
        const std::vector<double> down = column(*g, 80 * scale);
        EXPECT_EQ(DarkRuns(std::vector<double>(down.begin() + 45 * scale, down.end())), ones);
    }
    const double sharp = EdgeEnergy(poppler, w * scale, h * scale);
    const double shown = EdgeEnergy(seen, w * scale, h * scale);
    std::printf("edge energy: the screen %.1f, poppler at %dx %.1f\n", shown, scale, sharp);
    EXPECT_GE(shown, 0.9 * sharp);
}

// Quitting while the drawing thread is inside a page: one that poppler gives
// up at its next read, and one it has read whole, which goes on to its end
// (left to end against state that stays valid, or the process ends first).
TEST(PdfViewsEndToEnd, QuittingWhileAPageIsDrawnEndsAtOnce)
{
    // 16000-point pages that show a red square at once and take poppler
    // seconds for the part kept around it.
    const testpdf::Page dense{16000, 16000, "", {{0, 0, 100, 100, 1, 0, 0}}};
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::string> shadings;
    };
    const Case cases[] = {
        {"dashed circles, read as they are drawn", testpdf::DashedCircles(dense, 1600, 700, 480, 6000), {}},
        {"a mesh read whole", "/Sh0 sh\n", {testpdf::MeshShading(1200, 16000 - 2000, 800, 2000, 3000)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        e2e::Bundle app;
        const std::string pdf = app.File("dense.pdf", testpdf::MakePdf({dense}, {c.content}, c.shadings));
        // A little wider once shown: the view has moved, so its surroundings
        // are being drawn when the movie quits.
        const std::string script = "sleep 500\n"
                                   "call [\"kro.PDF.create\",\"0\",\"0\",\"1000\",\"700\"," +
                                   e2e::Quote(pdf) +
                                   "]\n"
                                   "mark shown\n"
                                   "sleep 3000\n"
                                   "call [\"kro.PDF.set_width\",0,1020]\n"
                                   "sleep 2000\n"
                                   "mark quitting\n"
                                   "quit 0\n";
        std::string error;
        ASSERT_TRUE(app.MakeOneForm(swf::Builder().Version(10).StagePixels(1040, 740).Script(script).End().Fws(),
                                    1040, 740, &error))
            << error;

        e2e::LiveRun run(app, 120000);
        testpdf::Box square;
        if (run.WaitFor("mark shown", 1, 60000))
            square = WaitForSquare(run, "mark quitting", Red, 100);
        const bool quitting = run.WaitFor("mark quitting", 1, 60000);
        const auto start = std::chrono::steady_clock::now();
        const e2e::Result r = run.Finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(quitting) << r.Describe();
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_NEAR(square.width, 100, 2);
        std::printf("%s: the program ended %.2f s after its movie quit\n", c.name, seconds);
        EXPECT_LT(seconds, 1.0);
    }
}

namespace
{
// Asks a window's main loop again and again whether it is there
// (_NET_WM_PING, which GDK answers as it handles the window's events) and
// keeps the longest wait for an answer: the longest time the loop stood still.
class Pinger
{
public:
    explicit Pinger(unsigned long window) : m_thread([this, window] { Run(window); }) {}
    ~Pinger() { Stop(); }
    double Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_longestMs;
    }
    int Answers() const { return m_answers; }

private:
    void Run(unsigned long window)
    {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            return;
        const Window root = DefaultRootWindow(d);
        XSelectInput(d, root, SubstructureNotifyMask);
        const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
        for (long serial = 1; !m_stop; ++serial)
        {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(ping);
            e.xclient.data.l[1] = serial;
            e.xclient.data.l[2] = long(window);
            const auto sent = std::chrono::steady_clock::now();
            XSendEvent(d, window, False, NoEventMask, &e);
            XFlush(d);
            bool answered = false;
            while (!answered && !m_stop)
            {
                while (!answered && XPending(d))
                {
                    XEvent r;
                    XNextEvent(d, &r);
                    answered = r.type == ClientMessage && r.xclient.data.l[0] == long(ping) &&
                               r.xclient.data.l[1] == serial;
                }
                pollfd p{ConnectionNumber(d), POLLIN, 0};
                if (!answered)
                    poll(&p, 1, 5);
            }
            // One still unanswered at the end counts as long as it waited.
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
            m_longestMs = std::max(m_longestMs, ms);
            if (!answered)
                break;
            ++m_answers;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XCloseDisplay(d);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answers{0};
    double m_longestMs = 0;
    std::thread m_thread;
};

// One notch of the wheel down over a point of the screen, through XTest.
void NotchDown(Display* d, int x, int y)
{
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 5, True, 0);
    XTestFakeButtonEvent(d, 5, False, 0);
    XFlush(d);
}
} // namespace

// Pages whose content poppler reads whole before it draws (so that a drawing
// under way cannot be given up), scrolled notch by notch past what the view
// keeps: the program's main loop stands still at most for its own drawing of
// what shows, whatever the drawing thread is doing.
TEST(PdfViewsEndToEnd, ScrollingPagesThatCannotBeGivenUpNeverHoldsTheProgram)
{
    const double side = 16000;
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::string> shadings;
    };
    const std::string square = "1 0 0 rg 0 " + testpdf::Number(side - 100) + " 100 100 re f\n";
    // Right of what shows and of what a paint draws around it, within what
    // the view keeps: the drawing thread's work, as the view scrolls down.
    const double x0 = 1200, y0 = side - 2000, w = 800, h = 2000;
    const Case cases[] = {
        {"mesh of 300 triangles", "/Sh0 sh\n" + square, {testpdf::MeshShading(x0, y0, w, h, 300)}},
        {"mesh of 600 triangles", "/Sh0 sh\n" + square, {testpdf::MeshShading(x0, y0, w, h, 600)}},
        {"mesh of 1000 triangles", "/Sh0 sh\n" + square, {testpdf::MeshShading(x0, y0, w, h, 1000)}},
        {"path of 50000 segments", testpdf::LongPath(x0, y0, w, h, 50000) + square, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        e2e::Bundle app;
        const std::string drawings = app.Dir() + "/drawings";
        app.SetEnv("KRO_TEST_PDF_DRAWINGS", drawings);
        const std::string pdf = app.File("page.pdf", testpdf::MakePdf({{side, side, "", {}}}, {c.content}, c.shadings));
        const std::string script = "sleep 500\n"
                                   "call [\"kro.PDF.create\",\"0\",\"0\",\"1000\",\"700\"," +
                                   e2e::Quote(pdf) +
                                   "]\n"
                                   "mark shown\n"
                                   "sleep 60000\n"
                                   "quit 0\n";
        std::string error;
        ASSERT_TRUE(app.MakeOneForm(swf::Builder().Version(10).StagePixels(1040, 740).Script(script).End().Fws(),
                                    1040, 740, &error))
            << error;

        e2e::LiveRun run(app, 120000);
        testpdf::Box shown;
        double stallMs = -1;
        int answers = 0;
        bool scrolled = false;
        if (run.WaitFor("mark shown", 1, 60000))
        {
            shown = WaitForSquare(run, "quit", Red, 100);
            e2e::x::Screen screen;
            const unsigned long window = screen.Find("Main");
            const e2e::x::WindowState where = screen.Read(window);
            Display* d = XOpenDisplay(nullptr);
            if (window && d)
            {
                Pinger pinger(window);
                // One notch, then fifteen more past what is kept around it.
                for (int i = 0; i < 16; ++i)
                {
                    NotchDown(d, where.x + 500, where.y + 350);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                answers = pinger.Answers();
                stallMs = pinger.Stop();
                // The view went down the page: its top-left mark is gone.
                scrolled = BoxIn(window, Red).width == 0;
            }
            if (d)
                XCloseDisplay(d);
        }
        // Quit now rather than at the script's end.
        {
            e2e::x::Screen screen;
            screen.AskClose(screen.Find("Main"));
        }
        const e2e::Result r = run.Finish();
        double ownMs = 0;
        int own = 0;
        std::ifstream in(drawings);
        for (double ms; in >> ms; ++own)
            ownMs = std::max(ownMs, ms);
        std::printf("%s: the main loop stood still %.0f ms at most (%d answers); the main thread's longest "
                    "drawing of what shows %.0f ms (%d drawings)\n",
                    c.name, stallMs, answers, ownMs, own);
        EXPECT_NEAR(shown.width, 100, 2);
        ASSERT_GT(answers, 10);
        EXPECT_TRUE(scrolled);
        EXPECT_LE(stallMs, ownMs + 100);
        (void)r;
    }
}
