// Forms as packages make them, through the real program: every border with
// every kind, caption shown and hidden, placed and centred, sized in pixels
// and in shares of the display. What the window manager holds is read back
// from X while the program runs.
#include "e2e.h"
#include "swfbuilder.h"
#include "xwindows.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(200, 150).Background(0x30, 0x60, 0x90).Script(script).End().Fws();
}

// Lines of the transcript so far that start with prefix.
int CountLines(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done())
    {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Halves away from zero, as shares of the display are rounded.
int Share(int percent, int whole) { return static_cast<int>(std::lround(percent * whole / 100.0)); }

struct Style
{
    int kind, border;
    bool caption, centred, percent;
    int x, y, width, height; // pixels, or percent when percent is set

    std::string Title(int i) const { return "S" + std::to_string(i); }
    bool Sizeable() const { return (kind == 0 || kind == 1) && (border == 1 || border == 3); }
    std::string Describe() const
    {
        std::ostringstream s;
        s << "kind " << kind << " border " << border << (caption ? " caption" : " no caption")
          << (centred ? " centred" : " placed") << (percent ? " percent " : " pixels ") << width << "x" << height
          << " at " << x << "," << y;
        return s.str();
    }
};

// 48 forms of one kind: each border with the caption shown and hidden and
// four placements (pixels placed, pixels centred, shares placed, shares
// centred), each with its own size and place so no two are alike.
std::vector<Style> StylesOfKind(int kind)
{
    std::vector<Style> out;
    for (int i = 0; i < 48; ++i)
    {
        Style s{};
        s.kind = kind;
        s.border = i / 8;
        s.caption = (i / 4) % 2 == 0;
        s.centred = i % 2 == 1;
        s.percent = (i % 4) >= 2;
        if (s.percent)
        {
            s.x = 1 + (i % 8) * 11;
            s.y = 2 + (i / 8) * 14;
            s.width = 10 + i % 6;
            s.height = 12 + i % 5;
        }
        else
        {
            s.x = 10 + (i % 8) * 170;
            s.y = 10 + (i / 8) * 140;
            s.width = 150 + 3 * (i % 16);
            s.height = 90 + 2 * (i % 12);
        }
        out.push_back(s);
    }
    return out;
}

std::string PackageOf(const std::vector<Style>& styles)
{
    std::ostringstream p;
    p << "{\"forms\": [";
    for (size_t i = 0; i < styles.size(); ++i)
    {
        const Style& s = styles[i];
        p << (i ? "," : "") << "{\"name\": \"s" << i << "\", \"title\": \"" << s.Title(static_cast<int>(i))
          << "\", \"kind\": " << s.kind << ", \"border\": " << s.border << ", \"hideCaption\": " << !s.caption
          << ", \"centre\": " << s.centred << ", \"sizeUnit\": " << s.percent << ", \"positionUnit\": " << s.percent
          << ", \"x\": " << s.x << ", \"y\": " << s.y << ", \"width\": " << s.width << ", \"height\": " << s.height
          << ", \"swf\": {\"file\": \"" << (i == 0 ? "main.swf" : "form.swf") << "\"}}";
    }
    p << "]}";
    return p.str();
}

void CheckKind(int kind)
{
    const std::vector<Style> styles = StylesOfKind(kind);
    e2e::Bundle app;
    // The main form keeps the program running until the test closes it.
    app.File("main.swf", Movie("mark up\nsleep 120000\nquit 0\n"));
    app.File("form.swf", Movie("mark up\n"));
    std::string error;
    ASSERT_TRUE(app.Make(PackageOf(styles), &error)) << error;

    e2e::x::Screen screen;
    ASSERT_TRUE(screen.Ok());
    const int W = screen.Width(), H = screen.Height();
    std::vector<unsigned long> ids(styles.size());
    std::vector<e2e::x::WindowState> opened(styles.size()), resized(styles.size());
    bool allUp = false;
    std::thread probe([&] {
        const std::string transcript = app.Dir() + "/transcript";
        allUp = WaitFor([&] { return CountLines(transcript, "mark up") >= static_cast<int>(styles.size()); }, 60000);
        // The window manager maps and places the last windows.
        WaitFor([&] {
            for (size_t i = 0; i < styles.size(); ++i)
                if (!(ids[i] = screen.Find(styles[i].Title(static_cast<int>(i)))))
                    return false;
            return true;
        }, 10000);
        // Fading forms have faded in once they are opaque; the window
        // manager may still be handling each step of their fades.
        WaitFor([&] {
            for (unsigned long id : ids)
                if (screen.Read(id).opacity != -1)
                    return false;
            return true;
        }, 30000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        screen.SyncWithManager();
        for (size_t i = 0; i < styles.size(); ++i)
            opened[i] = screen.Read(ids[i]);
        // A window manager's resize of every form, as a user's drag would be.
        for (size_t i = 0; i < styles.size(); ++i)
            screen.AskMoveResize(ids[i], -1, -1, opened[i].width + 40, opened[i].height + 30);
        screen.SyncWithManager();
        // The program answers the manager's resize with its own layout.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (size_t i = 0; i < styles.size(); ++i)
            resized[i] = screen.Read(ids[i]);
        screen.AskClose(screen.Find(styles[0].Title(0)));
    });
    e2e::Result r = app.Run(120000);
    probe.join();
    ASSERT_TRUE(allUp) << r.Describe();
    EXPECT_EQ(r.status, 0) << r.Describe();
    EXPECT_FALSE(r.timedOut);

    for (size_t i = 0; i < styles.size(); ++i)
    {
        const Style& s = styles[i];
        const e2e::x::WindowState& w = opened[i];
        SCOPED_TRACE(s.Title(static_cast<int>(i)) + ": " + s.Describe() + "; X: " + w.Describe());
        ASSERT_TRUE(w.found);
        if (s.border == 5)
        {
            EXPECT_EQ(w.left + w.right + w.top + w.bottom, 0) << "a borderless form has no frame";
        }
        else if (s.caption && (s.kind == 0 || s.kind == 1))
        {
            EXPECT_GT(w.top, w.bottom) << "a shown caption has a title bar";
        }

        // Pixels are the client size; a share of the display is the outer size.
        const int clientW = s.percent ? Share(s.width, W) - w.left - w.right : s.width;
        const int clientH = s.percent ? Share(s.height, H) - w.top - w.bottom : s.height;
        EXPECT_EQ(w.width, clientW);
        EXPECT_EQ(w.height, clientH);
        const int outerX = s.centred ? W / 2 - w.OuterWidth() / 2 : s.percent ? Share(s.x, W) : s.x;
        const int outerY = s.centred ? H / 2 - w.OuterHeight() / 2 : s.percent ? Share(s.y, H) : s.y;
        EXPECT_EQ(w.OuterX(), outerX);
        EXPECT_EQ(w.OuterY(), outerY);

        const e2e::x::WindowState& after = resized[i];
        if (s.Sizeable())
        {
            EXPECT_TRUE(w.maxWidth < 0 || w.maxWidth > w.width) << "a sizeable form can grow";
            EXPECT_EQ(after.width, w.width + 40) << "after a resize: " << after.Describe();
            EXPECT_EQ(after.height, w.height + 30) << "after a resize: " << after.Describe();
        }
        else
        {
            EXPECT_EQ(w.minWidth, w.width);
            EXPECT_EQ(w.maxWidth, w.width);
            EXPECT_EQ(w.minHeight, w.height);
            EXPECT_EQ(w.maxHeight, w.height);
            EXPECT_EQ(after.width, w.width) << "a fixed-size form keeps its size: " << after.Describe();
            EXPECT_EQ(after.height, w.height) << "a fixed-size form keeps its size: " << after.Describe();
        }
    }
}
} // namespace

TEST(FormStyles, NormalForms) { CheckKind(0); }
TEST(FormStyles, FadeInForms) { CheckKind(1); }
TEST(FormStyles, MaskForms) { CheckKind(2); }
TEST(FormStyles, TransparentForms) { CheckKind(3); }

namespace
{
int JsonInt(const std::string& text, const char* key)
{
    json_object* j = json_tokener_parse(text.c_str());
    json_object* v = nullptr;
    const int n = j && json_object_object_get_ex(j, key, &v) ? json_object_get_int(v) : -99999;
    json_object_put(j);
    return n;
}

// The value line after the line "mark <label>".
std::string ValueAfter(const e2e::Result& r, const std::string& label)
{
    const int at = r.IndexOf("mark " + label);
    for (size_t i = at < 0 ? r.transcript.size() : static_cast<size_t>(at); i < r.transcript.size(); ++i)
        if (r.transcript[i].rfind("value ", 0) == 0)
            return r.transcript[i].substr(6);
    return std::string();
}
} // namespace

// A frame without a title bar beside a titled one of the same kind, which
// the toolkit remembers the frame of: the window manager moves it, and the
// movie hears of and reads the frame's own position. A movie's resize of a
// fixed-size form keeps it fixed at the new size.
TEST(FormStyles, TitleLessFramesReportTheirOwnPosition)
{
    e2e::Bundle app;
    app.File("bare.swf", Movie(R"(call ["kro.Application.create"]
sleep 500
mark ready
sleep 2500
mark x
call ["kro.Forms.get_x","bare"]
mark y
call ["kro.Forms.get_y","bare"]
call ["kro.Forms.set_width","bare",320]
call ["kro.Forms.set_height","bare",120]
sleep 1000
mark resized
sleep 60000
)"));
    app.File("titled.swf", Movie("mark up\n"));
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [
  {"name": "bare", "title": "Bare", "hideCaption": 1, "border": 0, "x": 500, "y": 300, "width": 240, "height": 160,
   "swf": {"file": "bare.swf"}},
  {"name": "titled", "title": "Titled", "hideCaption": 0, "border": 0, "x": 40, "y": 40, "width": 300, "height": 200,
   "swf": {"file": "titled.swf"}}]})",
                         &error))
        << error;

    e2e::x::Screen screen;
    ASSERT_TRUE(screen.Ok());
    e2e::x::WindowState moved, resized;
    std::thread probe([&] {
        const std::string transcript = app.Dir() + "/transcript";
        if (WaitFor([&] { return CountLines(transcript, "mark ready") > 0 && screen.Find("Titled"); }, 60000))
        {
            const unsigned long bare = screen.Find("Bare");
            screen.AskMoveResize(bare, 620, 410, -1, -1);
            screen.SyncWithManager();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            moved = screen.Read(bare);
            if (WaitFor([&] { return CountLines(transcript, "mark resized") > 0; }, 30000))
                resized = screen.Read(bare);
        }
        screen.AskClose(screen.Find("Bare"));
    });
    e2e::Result r = app.Run(90000);
    probe.join();
    ASSERT_EQ(r.status, 0) << r.Describe();
    ASSERT_TRUE(moved.found) << r.Describe();
    EXPECT_LT(moved.top, 20) << "no title bar: " << moved.Describe();
    EXPECT_EQ(moved.OuterX(), 620) << moved.Describe();
    EXPECT_EQ(moved.OuterY(), 410) << moved.Describe();

    // The last report before the movie read the position.
    std::string last;
    for (int i = 0; i < r.IndexOf("mark x"); ++i)
        if (r.transcript[i].rfind("event onFormReposition ", 0) == 0)
            last = r.transcript[i].substr(r.transcript[i].find('{'));
    EXPECT_EQ(JsonInt(last, "x"), 620) << r.Describe();
    EXPECT_EQ(JsonInt(last, "y"), 410) << r.Describe();
    EXPECT_EQ(ValueAfter(r, "x"), "620");
    EXPECT_EQ(ValueAfter(r, "y"), "410");

    ASSERT_TRUE(resized.found) << r.Describe();
    EXPECT_EQ(resized.OuterWidth(), 320) << resized.Describe();
    EXPECT_EQ(resized.OuterHeight(), 120) << resized.Describe();
    EXPECT_EQ(resized.minWidth, resized.width) << resized.Describe();
    EXPECT_EQ(resized.maxWidth, resized.width) << resized.Describe();
    EXPECT_EQ(resized.minHeight, resized.height) << resized.Describe();
    EXPECT_EQ(resized.maxHeight, resized.height) << resized.Describe();
}
