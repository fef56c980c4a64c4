// Form windows with the real stand-in plug-in, under a display.
#include "app.h"
#include "bmpfixture.h"
#include "builder_package/packageform.h"
#include "cocoahelper.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "harness.h"
#include "loader8.h"
#include "modules/application/kroapplication.h"
#include "modules/menu/kromenu.h"
#include "package_writer.h"
#include "realform.h"
#include "standin.h"
#include "swfbuilder.h"
#include "vornformosx.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/weakref.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace
{
class FormWindow : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    CommandHarness h{{kroApplication::GetModule(), kroMenu::GetModule()}};
    FlashHost& host = FlashHost::GetSingleton();
    std::vector<std::unique_ptr<CPackageForm>> records;

    void SetUp() override
    {
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        setenv("STANDIN_HASH_MOVIES", "1", 1); // the movie tests compare the bytes the plug-in got
        ASSERT_TRUE(host.Initialise(StandinBundle()));
    }
    void TearDown() override
    {
        for (VornForm* f : CommandCentre::GetSingleton().GetForms())
            f->Destroy();
        h.PumpUntil([] { return false; }, 100);
        host.Shutdown();
        App::GetSingleton().m_exitHandlerOn = false;
    }

    CPackageForm* Record(const std::string& movie, int left = 0, int right = 0, int middle = 0)
    {
        static int n = 0;
        const std::string path = dir.file("movie" + std::to_string(n++) + ".swf");
        WriteFileBytes(path, movie);
        auto rec = std::make_unique<CPackageForm>();
        EXPECT_TRUE(rec->PackSWF(wxString::FromUTF8(path).ToStdWstring()));
        rec->m_name = L"form";
        rec->m_width = 320;
        rec->m_height = 240;
        rec->m_visible = true;
        rec->m_title = L"Stand-in";
        rec->m_leftMouseMode = left;
        rec->m_rightMouseMode = right;
        rec->m_middleMouseMode = middle;
        records.push_back(std::move(rec));
        return records.back().get();
    }

    VornFormOSX* Open(int id, CPackageForm* rec, wxPoint pos = wxPoint(100, 100), long style = wxDEFAULT_FRAME_STYLE)
    {
        createParams_t params;
        params.wmode = 1;
        params.quality = 32;
        return new VornFormOSX(params, nullptr, rec, nullptr, id, "Stand-in", pos, wxSize(320, 240), style,
                               "VornFormOSX");
    }

    // Form 1, whose window is a child of main's: it goes with main.
    VornFormOSX* OpenChild(VornFormOSX* main, CPackageForm* rec)
    {
        createParams_t params;
        params.wmode = 1;
        return new VornFormOSX(params, nullptr, rec, main, 1, "Stand-in", wxPoint(200, 200), wxSize(320, 240),
                               wxDEFAULT_FRAME_STYLE, "VornFormOSX");
    }

    // Shown, drawn and left alone by the window manager for a moment.
    void ShownAndDrawn(VornFormOSX* form)
    {
        ASSERT_TRUE(h.PumpUntil([&] { return form->IsShownOnScreen(); }));
        ASSERT_TRUE(transcript.WaitFor("draw ", 5000, true));
        Settle(300);
    }

    // An event into the form's movie, as the command centre sends it.
    void SendMovieEvent(VornForm* form, const std::string& name)
    {
        form->callFunction2("<invoke name=\"QelOnAsyncEvent\" returntype=\"xml\"><arguments><string>" +
                            wxString(name) + "</string><string>0</string><string>e30=</string></arguments></invoke>");
    }

    // The stand-in's lines starting with any of these prefixes, in order.
    std::vector<std::string> LinesStarting(std::initializer_list<const char*> prefixes) const
    {
        std::vector<std::string> out;
        for (const std::string& line : transcript.Lines())
            for (const char* p : prefixes)
                if (line.rfind(p, 0) == 0)
                {
                    out.push_back(line);
                    break;
                }
        return out;
    }

};

std::string Movie(int version) { return swf::Builder().Version(version).Background(0, 128, 255).End().Fws(); }
std::string ScriptMovie(const std::string& script)
{
    return swf::Builder().Version(10).Background(0, 128, 255).Script(script).End().Fws();
}

// xdotool under a time limit, so a window that never answers cannot hang a test.
bool Xdo(const std::string& args)
{
    return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}
// Activates a frame through the window manager, as a user's click on its title would.
bool Activate(wxWindow* frame) { return Xdo("windowactivate --sync " + std::to_string(XidOf(frame))); }
} // namespace

TEST_F(FormWindow, NewMovieStreamsItsBytesSetsItsWindowAndDraws)
{
    const std::string movie = Movie(10);
    VornFormOSX* form = Open(0, Record(movie));
    EXPECT_TRUE(form->m_isAs3Movie);
    EXPECT_TRUE(form->m_swfTempPath.empty());
    EXPECT_TRUE(transcript.Has("stream swf.swf " + std::to_string(movie.size()) + " " + Sha256Hex(movie)));
    EXPECT_TRUE(transcript.WaitFor("setwindow ", 5000, true));
    EXPECT_TRUE(transcript.WaitFor("draw ", 5000, true));
    // The view covers exactly the client area.
    EXPECT_EQ(form->GetNSView()->GetSize(), form->GetClientSize());
    EXPECT_EQ(CommandCentre::GetSingleton().FormById(0), form);
    form->Close(true);
    ASSERT_TRUE(transcript.WaitFor("destroy"));
    EXPECT_EQ(CommandCentre::GetSingleton().FormById(0), nullptr);
}

TEST_F(FormWindow, OldMoviePlaysTheLoaderAndLeavesAPrivateTempFileUntilClose)
{
    const std::string movie = swf::Builder().Version(8).Script("mark old movie runs\n").End().Fws();
    VornFormOSX* form = Open(1, Record(movie));
    EXPECT_FALSE(form->m_isAs3Movie);
    const std::string temp = form->m_swfTempPath.utf8_string();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(wxFileName(form->m_swfTempPath).GetFullName().substr(0, 3), "KRS");
    EXPECT_EQ(ReadFileBytes(temp), movie);
    struct stat st;
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string loader(reinterpret_cast<const char*>(kLoader8), kLoader8Size);
    EXPECT_TRUE(transcript.Has("stream swf.swf " + std::to_string(loader.size()) + " " + Sha256Hex(loader)));
    // The stand-in plays the loader: handshake, then the named file.
    ASSERT_TRUE(transcript.WaitFor("mark old movie runs"));
    EXPECT_TRUE(transcript.Has("level0 " + std::to_string(movie.size()) + " " + Sha256Hex(movie) + " " + temp));
    form->Close(true);
    ASSERT_TRUE(transcript.WaitFor("destroy"));
    EXPECT_FALSE(wxFileExists(temp));
}

TEST_F(FormWindow, MovingToTheCornerAndTheExitHandler)
{
    VornFormOSX* form = Open(0, Record(Movie(10)));
    ASSERT_NE(h.Call("[\"kro.Application.create\"]", 0, 7), "-1");
    ASSERT_TRUE(h.PumpUntil([&] { return form->IsShownOnScreen(); }));
    h.PumpUntil([] { return false; }, 300);
    h.ClearEvents();
    form->Move(0, 0);
    ASSERT_TRUE(h.WaitForEvent("onTopHit", 3000));
    auto events = h.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].name, "onFormReposition");
    EXPECT_EQ(events[0].value, "{ \"x\": 0, \"y\": 0 }");
    EXPECT_EQ(events[0].objectId, 7);
    EXPECT_EQ(events[1].name, "onLeftHit");
    EXPECT_EQ(events[2].name, "onTopHit");

    h.ClearEvents();
    App::GetSingleton().m_exitHandlerOn = true;
    form->Close();
    ASSERT_TRUE(h.WaitForEvent("onAppExit", 2000));
    EXPECT_EQ(h.EventsNamed("onAppExit")[0].value, "{ }");
    EXPECT_TRUE(form->IsShown());
    EXPECT_EQ(CommandCentre::GetSingleton().FormById(0), form);
}

// Maximise, minimise and restore reach the movie as pairs, the application
// event first, each once (the window manager does the work, as for a user).
TEST_F(FormWindow, MaximiseMinimiseAndRestorePairs)
{
    VornFormOSX* form = Open(0, Record(Movie(10)));
    ASSERT_NE(h.Call("[\"kro.Application.create\"]", 0, 7), "-1");
    ASSERT_TRUE(h.PumpUntil([&] { return form->IsShownOnScreen(); }));
    h.PumpUntil([] { return false; }, 300);
    auto names = [&](const std::vector<std::string>& wanted)
    {
        std::vector<std::string> out;
        for (auto& e : h.Events())
            for (auto& w : wanted)
                if (e.name == w)
                    out.push_back(e.name);
        return out;
    };
    const std::vector<std::string> pairs = {"onAppMaximize", "onFormMaximize", "onAppMinimize", "onFormMinimize",
                                            "onAppRestore", "onFormRestore"};

    h.ClearEvents();
    form->Maximize(true);
    ASSERT_TRUE(h.WaitForEvent("onFormMaximize", 5000));
    h.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(names(pairs), (std::vector<std::string>{"onAppMaximize", "onFormMaximize"}));
    const std::string payload = h.EventsNamed("onFormMaximize")[0].value;
    for (const char* key : {"\"clientWidth\": ", "\"clientHeight\": ", "\"width\": ", "\"height\": "})
        EXPECT_NE(payload.find(key), std::string::npos) << payload;
    EXPECT_EQ(h.EventsNamed("onAppMaximize")[0].value, "{ }");

    h.ClearEvents();
    form->Maximize(false);
    ASSERT_TRUE(h.WaitForEvent("onFormRestore", 5000));
    h.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(names(pairs), (std::vector<std::string>{"onAppRestore", "onFormRestore"}));

    h.ClearEvents();
    form->Iconize(true);
    ASSERT_TRUE(h.WaitForEvent("onFormMinimize", 5000));
    h.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(names(pairs), (std::vector<std::string>{"onAppMinimize", "onFormMinimize"}));

    h.ClearEvents();
    form->Iconize(false);
    ASSERT_TRUE(h.WaitForEvent("onFormRestore", 5000));
    h.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(names(pairs), (std::vector<std::string>{"onAppRestore", "onFormRestore"}));
}

TEST_F(FormWindow, MouseModesRouteARealClick)
{
    struct Case
    {
        int button; // xdotool's: 1 left, 2 middle, 3 right
        int mode;
        std::string down; // the plug-in's line, or empty
    } cases[] = {{1, 0, "mouse down 40 30 0 1"}, {1, 1, ""}, {1, 2, ""},
                 {3, 0, "mouse down 40 30 1 1"}, {3, 1, ""}, {3, 2, ""},
                 // The middle button is never the plug-in's; the form's mode decides.
                 {2, 0, ""}, {2, 2, ""}};
    int id = 10;
    for (auto& c : cases)
    {
        std::ofstream(transcript.path(), std::ios::trunc);
        VornFormOSX* form = Open(id, Record(Movie(10), c.button == 1 ? c.mode : 0, c.button == 3 ? c.mode : 0,
                                            c.button == 2 ? c.mode : 0));
        ASSERT_TRUE(transcript.WaitFor("draw ", 5000, true));
        h.PumpUntil([] { return false; }, 300);
        const wxPoint at = form->GetNSView()->GetScreenPosition() + wxPoint(40, 30);
        ASSERT_TRUE(Xdo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click " +
                        std::to_string(c.button)));
        const bool got = transcript.WaitFor("mouse down ", c.down.empty() ? 500 : 3000, true);
        EXPECT_EQ(got, !c.down.empty()) << "button " << c.button << " mode " << c.mode;
        if (got && !c.down.empty())
        {
            EXPECT_EQ(transcript.Starting("mouse down ")[0], c.down);
        }
        // Moves reach the plug-in in every mode.
        EXPECT_FALSE(transcript.Starting("mouse moved ").empty() && transcript.Starting("mouse entered ").empty())
            << "button " << c.button << " mode " << c.mode;
        // Mode 2 hands the press to the form, which lets the window be dragged.
        EXPECT_EQ(CocoaHelper::GetSingleton().CanDragWindow(form), c.mode == 2)
            << "button " << c.button << " mode " << c.mode;
        // Once the button is up the window no longer follows the pointer.
        Settle(200);
        const wxPoint before = form->GetPosition();
        ASSERT_TRUE(Xdo("mousemove_relative 60 40"));
        Settle(300);
        EXPECT_EQ(form->GetPosition(), before) << "button " << c.button << " mode " << c.mode;
        if (c.mode == 2 && c.button == 1)
        {
            // A press on the view and a move drag the window along (a right
            // press only makes the window draggable).
            const std::string b = std::to_string(c.button);
            ASSERT_TRUE(Xdo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " mousedown " + b));
            Settle(200);
            ASSERT_TRUE(Xdo("mousemove_relative 30 20"));
            Settle(100);
            ASSERT_TRUE(Xdo("mousemove_relative 50 30"));
            Settle(200);
            ASSERT_TRUE(Xdo("mouseup " + b));
            EXPECT_TRUE(h.PumpUntil([&] { return form->GetPosition() == before + wxPoint(80, 50); }, 3000))
                << form->GetPosition().x - before.x << "," << form->GetPosition().y - before.y;
            const wxPoint after = form->GetPosition();
            ASSERT_TRUE(Xdo("mousemove_relative 40 40"));
            Settle(300);
            EXPECT_EQ(form->GetPosition(), after) << "the drag ended with the button";
        }
        form->Close(true);
        ASSERT_TRUE(transcript.WaitFor("destroy"));
        ++id;
    }
}

// A double click reaches the plug-in with its count on the second press and
// its release; in mode 2 the second press is the form's too, so a double
// click held down drags the window.
TEST_F(FormWindow, DoubleClicks)
{
    VornFormOSX* form = Open(12, Record(Movie(10)));
    ASSERT_TRUE(transcript.WaitFor("draw ", 5000, true));
    Settle(300);
    wxPoint at = form->GetNSView()->GetScreenPosition() + wxPoint(40, 30);
    const std::string to = std::to_string(at.x) + " " + std::to_string(at.y);
    std::ofstream(transcript.path(), std::ios::trunc);
    ASSERT_TRUE(Xdo("mousemove " + to + " click --repeat 2 --delay 80 1"));
    EXPECT_TRUE(transcript.WaitUntil([&] { return LinesStarting({"mouse down", "mouse up"}).size() >= 4; }, 3000));
    Settle(100);
    EXPECT_EQ(LinesStarting({"mouse down", "mouse up"}),
              (std::vector<std::string>{"mouse down 40 30 0 1", "mouse up 40 30 0 1", "mouse down 40 30 0 2",
                                        "mouse up 40 30 0 2"}));
    form->Close(true);
    ASSERT_TRUE(transcript.WaitFor("destroy"));

    std::ofstream(transcript.path(), std::ios::trunc);
    form = Open(13, Record(Movie(10), 2));
    ASSERT_TRUE(transcript.WaitFor("draw ", 5000, true));
    Settle(300);
    at = form->GetNSView()->GetScreenPosition() + wxPoint(40, 30);
    const wxPoint before = form->GetPosition();
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1 sleep 0.08 mousedown 1"));
    Settle(200);
    ASSERT_TRUE(Xdo("mousemove_relative 30 20"));
    Settle(100);
    ASSERT_TRUE(Xdo("mousemove_relative 50 30"));
    Settle(200);
    ASSERT_TRUE(Xdo("mouseup 1"));
    EXPECT_TRUE(h.PumpUntil([&] { return form->GetPosition() == before + wxPoint(80, 50); }, 3000))
        << form->GetPosition().x - before.x << "," << form->GetPosition().y - before.y;
    EXPECT_TRUE(transcript.Starting("mouse down ").empty());
}

TEST_F(FormWindow, DroppedFilesRaiseOnDragDropWhenEnabled)
{
    VornFormOSX* form = Open(3, Record(Movie(10)));
    ASSERT_NE(h.Call("[\"kro.Application.create\"]", 3, 2), "-1");
    auto* target = static_cast<wxFileDropTarget*>(form->GetNSView()->GetDropTarget());
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(target->OnDrop(5, 5)); // off until the movie turns it on
    form->GetFlashView()->EnableDnd(true);
    EXPECT_TRUE(target->OnDrop(5, 5));
    wxArrayString files;
    files.Add("/tmp/a b.txt");
    files.Add(wxString::FromUTF8("/tmp/gr\xc3\xbc\xc3\x9f"));
    EXPECT_TRUE(target->OnDropFiles(5, 5, files));
    EXPECT_FALSE(target->OnDropFiles(5, 5, wxArrayString()));
    auto drops = h.EventsNamed("onDragDrop");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].formId, 3);
    EXPECT_EQ(drops[0].objectId, 2);
    EXPECT_EQ(drops[0].value, "[ \"\\/tmp\\/a b.txt\", \"\\/tmp\\/gr\xc3\xbc\xc3\x9f\" ]");
}

TEST(MaskShape, EveryPixelThatIsNotExactlyBlack)
{
    wxImage image(4, 3);
    image.SetRGB(wxRect(0, 0, 4, 3), 0, 0, 0);
    image.SetRGB(0, 0, 255, 255, 255);
    image.SetRGB(1, 0, 1, 0, 0); // nearly black still counts
    image.SetRGB(3, 0, 9, 9, 9);
    image.SetRGB(wxRect(0, 2, 4, 1), 0, 0, 1);
    wxRegion region = VornForm::MaskRegion(image);
    struct Case
    {
        int x, y;
        bool inside;
    } cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {3, 0, true}, {0, 1, false},
                 {3, 1, false}, {0, 2, true}, {3, 2, true}};
    for (auto& c : cases)
        EXPECT_EQ(region.Contains(c.x, c.y) == wxInRegion, c.inside) << c.x << "," << c.y;
    EXPECT_TRUE(VornForm::MaskRegion(wxImage()).IsEmpty());
}

// Activating one form and then another gives each a focus pair; the main
// form's application event goes to every Application object beside it.
TEST_F(FormWindow, FocusPairsFollowActivation)
{
    VornFormOSX* main = Open(0, Record(Movie(10)), wxPoint(60, 80));
    VornFormOSX* other = Open(1, Record(Movie(10)), wxPoint(600, 300));
    ASSERT_NE(h.Call("[\"kro.Application.create\"]", 0, 7), "-1");
    ASSERT_NE(h.Call("[\"kro.Application.create\"]", 1, 8), "-1");
    ASSERT_TRUE(h.PumpUntil([&] { return main->IsShownOnScreen() && other->IsShownOnScreen(); }));
    ASSERT_TRUE(Activate(other));
    Settle(300);

    const std::string on = "{ \"focus\": true }", off = "{ \"focus\": false }";
    // What each Application object sees, in order ("name payload").
    auto seenBy = [&](int objectId)
    {
        std::vector<std::string> out;
        for (auto& e : h.Events())
            if (e.objectId == objectId)
                out.push_back(e.name + " " + e.value);
        return out;
    };
    struct Case
    {
        VornFormOSX* activate;
        std::vector<std::string> main, other; // events of objects 7 (form 0) and 8 (form 1)
    } cases[] = {
        {main, {"onAppChangeFocus " + on, "onFormChangeFocus " + on},
         {"onFormChangeFocus " + off, "onAppChangeFocus " + on}},
        {other, {"onAppChangeFocus " + off, "onFormChangeFocus " + off},
         {"onAppChangeFocus " + off, "onFormChangeFocus " + on}},
        {main, {"onAppChangeFocus " + on, "onFormChangeFocus " + on},
         {"onFormChangeFocus " + off, "onAppChangeFocus " + on}},
    };
    int step = 0;
    for (auto& c : cases)
    {
        h.ClearEvents();
        ASSERT_TRUE(Activate(c.activate)) << "step " << step;
        EXPECT_TRUE(h.WaitForEvent("onFormChangeFocus", 5000, 2)) << "step " << step;
        Settle(300); // anything sent twice would show now
        EXPECT_EQ(seenBy(7), c.main) << "step " << step;
        EXPECT_EQ(seenBy(8), c.other) << "step " << step;
        for (auto& e : h.EventsNamed("onFormChangeFocus"))
            EXPECT_EQ(e.value, e.formId == (c.activate == main ? 0 : 1) ? on : off) << "step " << step;
        ++step;
    }
}

// Fades step by one per interval to a target inside 0..255 and end there.
TEST_F(FormWindow, FadeInEndsAtItsTarget)
{
    struct Case
    {
        int alpha, interval;
        int target;
    } cases[] = {
        {60, 5, 60},  // 60 steps of 5 ms
        {300, 1, 255}, // beyond 255: ends opaque
        {-5, 1, 0},   // below 0: ends transparent
        {40, 0, 40},  // intervals below 1 ms take 1 ms
        {30, -10, 30},
    };
    int id = 20;
    for (auto& c : cases)
    {
        CPackageForm* rec = Record(Movie(10));
        rec->m_kind = 1;
        rec->m_alpha = c.alpha;
        rec->m_fadeInterval = c.interval;
        const auto start = std::chrono::steady_clock::now();
        VornFormOSX* form = Open(id++, rec);
        EXPECT_EQ(WindowOpacity(form), 0) << "starts transparent, alpha " << c.alpha;
        const int limit = 5000 + c.target * std::max(1, c.interval) * 20;
        ASSERT_TRUE(h.PumpUntil([&] { return form->GetCurrentAlpha() == c.target; }, limit)) << "alpha " << c.alpha;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        Settle(100);
        EXPECT_EQ(form->GetCurrentAlpha(), c.target) << "the fade stopped, alpha " << c.alpha;
        // The window manager's opacity property; fully opaque removes it.
        EXPECT_EQ(WindowOpacity(form), c.target == 255 ? -1 : long(c.target) * 0x01010101L) << "alpha " << c.alpha;
        EXPECT_GE(took.count(), c.target * std::max(1, c.interval) * 9 / 10) << "one step per interval";
        form->Destroy();
    }
}

// Closing a fade-out form fades it to 0, ignoring further close requests,
// and then the window goes without a further event.
TEST_F(FormWindow, FadeOutOnCloseThenTheWindowGoes)
{
    struct Case
    {
        int kind, alpha, interval;
        int from; // close once the alpha is at least this (fade-in forms)
    } cases[] = {
        {0, 0, 2, 255},  // a form that was not faded in starts from 255
        {1, 255, 20, 8}, // a fade-in still running stops; the fade-out starts where it was
    };
    int id = 30;
    for (auto& c : cases)
    {
        CPackageForm* rec = Record(Movie(10));
        rec->m_kind = c.kind;
        rec->m_alpha = c.alpha;
        rec->m_fadeInterval = c.interval;
        rec->m_fadeOut = 1;
        const int formId = id++;
        VornFormOSX* form = Open(formId, rec);
        ASSERT_NE(h.Call("[\"kro.Application.create\"]", formId, 5), "-1");
        ShownAndDrawn(form);
        ASSERT_TRUE(h.PumpUntil([&] { return form->GetCurrentAlpha() >= c.from; }));
        std::ofstream(transcript.path(), std::ios::trunc);
        h.ClearEvents();

        const int startAlpha = form->GetCurrentAlpha();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(form->Close()) << "vetoed while the fade runs, kind " << c.kind;
        ASSERT_TRUE(h.PumpUntil([&] { return form->GetCurrentAlpha() < startAlpha; }, 3000)) << "kind " << c.kind;
        form->Close(); // ignored while fading
        EXPECT_EQ(CommandCentre::GetSingleton().FormById(formId), form);
        EXPECT_TRUE(form->IsShown());
        // The alpha only falls from here until the form leaves the registry.
        int last = form->GetCurrentAlpha();
        bool falling = true;
        const bool gone = transcript.WaitUntil(
            [&]
            {
                if (CommandCentre::GetSingleton().FormById(formId) != form)
                    return true;
                falling = falling && form->GetCurrentAlpha() <= last;
                last = form->GetCurrentAlpha();
                return false;
            },
            5000 + startAlpha * c.interval * 20);
        ASSERT_TRUE(gone) << "kind " << c.kind;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(falling) << "kind " << c.kind;
        EXPECT_TRUE(transcript.WaitFor("destroy")) << "kind " << c.kind;
        EXPECT_GE(took.count(), startAlpha * c.interval * 9 / 10) << "kind " << c.kind;
        EXPECT_TRUE(h.Events().empty()) << "kind " << c.kind << ": " << h.Events()[0].name;
    }
}

namespace
{
// A key for a keysym the test display's keymap lacks, on a free keycode, for
// the time of a test. (Left to xdotool, the mapping would change back before
// the toolkit reads the key.)
class ExtraKey
{
public:
    explicit ExtraKey(KeySym sym) : m_display(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()))
    {
        int low = 0, high = 0, per = 0;
        XDisplayKeycodes(m_display, &low, &high);
        KeySym* map = XGetKeyboardMapping(m_display, low, high - low + 1, &per);
        for (int code = high; map && code >= low && !m_code; --code)
        {
            bool empty = true;
            for (int k = 0; k < per; ++k)
                empty = empty && map[(code - low) * per + k] == NoSymbol;
            if (empty)
                m_code = code;
        }
        if (map)
            XFree(map);
        if (!m_code)
            return;
        XChangeKeyboardMapping(m_display, m_code, 1, &sym, 1);
        XSync(m_display, False);
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        m_ready = PumpFor(
            [&]
            {
                GdkKeymapKey* keys = nullptr;
                gint n = 0;
                const bool found = gdk_keymap_get_entries_for_keyval(keymap, static_cast<guint>(sym), &keys, &n);
                g_free(keys);
                return found && n > 0;
            },
            3000);
    }
    ~ExtraKey()
    {
        if (!m_code)
            return;
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(m_display, m_code, 1, &none, 1);
        XSync(m_display, False);
    }
    bool Ready() const { return m_ready; }

private:
    Display* m_display;
    int m_code = 0;
    bool m_ready = false;
};
} // namespace

// Real key presses reach the plug-in as key events; a key the plug-in
// answers nonzero goes on as text input, one it answers 0 does not.
TEST_F(FormWindow, KeysAndTextInput)
{
    VornFormOSX* form = Open(0, Record(ScriptMovie("wait quiet 60000\nkeyanswer 0\nmark quiet\n")));
    ShownAndDrawn(form);
    ASSERT_TRUE(Activate(form));
    ASSERT_TRUE(h.PumpUntil([&] { return wxWindow::FindFocus() == form->GetNSView(); }));
    ExtraKey eacute(XK_eacute);
    ASSERT_TRUE(eacute.Ready());
    struct Case
    {
        const char* keys; // xdotool key names
        std::vector<std::string> lines;
    } answered[] = {
        {"a", {"key down 65 a", "text a", "key up 65 a"}},
        {"5", {"key down 53 5", "text 5", "key up 53 5"}},
        // Modifier keys alone are no key events, only flags of the others.
        {"shift+b", {"key down 66 B", "text B", "key up 66 b"}},
        {"shift ctrl alt super Caps_Lock Caps_Lock a", {"key down 65 a", "text a", "key up 65 a"}},
        {"eacute", {"key down 233 \xc3\xa9", "text \xc3\xa9", "key up 233 \xc3\xa9"}},
        {"Return", {"key down 13  ", "key up 13  "}}, // no text for a control character
    };
    for (auto& c : answered)
    {
        std::ofstream(transcript.path(), std::ios::trunc);
        ASSERT_TRUE(Xdo(std::string("key ") + c.keys)) << c.keys;
        EXPECT_TRUE(transcript.WaitUntil([&] { return LinesStarting({"key ", "text "}).size() >= c.lines.size(); }, 3000))
            << c.keys;
        Settle(100);
        EXPECT_EQ(LinesStarting({"key ", "text "}), c.lines) << c.keys;
    }

    SendMovieEvent(form, "quiet");
    ASSERT_TRUE(transcript.WaitFor("mark quiet"));
    std::ofstream(transcript.path(), std::ios::trunc);
    ASSERT_TRUE(Xdo("key c"));
    EXPECT_TRUE(transcript.WaitFor("key up 67 c", 3000));
    Settle(100);
    EXPECT_EQ(LinesStarting({"key ", "text "}), (std::vector<std::string>{"key down 67 c", "key up 67 c"}));
}

namespace
{
struct MenuWindow
{
    bool found = false;
    wxRect rect;
};

// A pop-up menu window mapped on the screen (a connection of our own, so it
// can be asked while the main thread runs the menu's modal loop).
MenuWindow FindMenuWindow(int timeoutMs)
{
    MenuWindow result;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return result;
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!result.found && std::chrono::steady_clock::now() < end)
    {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count && !result.found; ++i)
            {
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect)
                    continue;
                Atom actual;
                int format;
                unsigned long n = 0, after;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(d, children[i], type, 0, 8, False, XA_ATOM, &actual, &format, &n, &after,
                                       &data) == Success &&
                    data)
                {
                    for (unsigned long k = 0; k < n; ++k)
                        if (reinterpret_cast<Atom*>(data)[k] == popup)
                        {
                            result.found = true;
                            result.rect = wxRect(a.x, a.y, a.width, a.height);
                        }
                    XFree(data);
                }
            }
            if (children)
                XFree(children);
        }
        if (!result.found)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(d);
    return result;
}
} // namespace

// The plug-in pops its context menu up in answer to a right click: the menu
// stands at the click and the choice (or none) reaches the plug-in.
TEST_F(FormWindow, ContextMenuAtTheRightClick)
{
    // "&" is part of a label, not a mnemonic: typing "l" chooses nothing; an
    // empty label is an item too.
    VornFormOSX* form = Open(0, Record(ScriptMovie("contextmenu Zoom in|Zoom out|About\nmark armed\n"
                                                   "wait again 60000\ncontextmenu Zoom in|Zoom out|About\nmark armed\n"
                                                   "wait again 60000\ncontextmenu |Paste|Copy &link\nmark armed\n")));
    ShownAndDrawn(form);
    ASSERT_TRUE(transcript.WaitFor("mark armed"));
    struct Case
    {
        wxPoint at; // in the view
        const char* keys;
        std::string choice;
    } cases[] = {{{40, 30}, "Down Down Return", "menuchoice 1"},
                 {{120, 90}, "Escape", "menuchoice -1"},
                 {{60, 50}, "l Down Down Return", "menuchoice 1"}};
    bool first = true;
    for (auto& c : cases)
    {
        if (!first)
        {
            SendMovieEvent(form, "again");
            ASSERT_TRUE(transcript.WaitFor("mark armed"));
        }
        first = false;
        std::ofstream(transcript.path(), std::ios::trunc);
        const wxPoint click = form->GetNSView()->GetScreenPosition() + c.at;
        // The menu is modal: a helper picks from it once it is on the screen,
        // and closes it in any case.
        MenuWindow menu;
        std::thread picker(
            [&]
            {
                menu = FindMenuWindow(8000);
                std::system(("timeout 10 xdotool key " + std::string(menu.found ? c.keys : "Escape") +
                             " >/dev/null 2>&1").c_str());
            });
        ASSERT_TRUE(Xdo("mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 3"));
        const bool closed = transcript.WaitFor("popup ", 15000, true);
        picker.join();
        ASSERT_TRUE(closed) << c.keys;
        ASSERT_TRUE(menu.found) << c.keys;
        EXPECT_LE(std::abs(menu.rect.x - click.x), 2) << "menu at " << menu.rect.x << "," << menu.rect.y;
        EXPECT_LE(std::abs(menu.rect.y - click.y), 2) << "menu at " << menu.rect.x << "," << menu.rect.y;
        EXPECT_EQ(LinesStarting({"mouse down", "menuchoice", "popup"}),
                  (std::vector<std::string>{"mouse down " + std::to_string(c.at.x) + " " + std::to_string(c.at.y) +
                                                " 1 1",
                                            c.choice, "popup 0"}))
            << c.keys;
    }
}

// Points between the five coordinate spaces of a real view.
TEST_F(FormWindow, ConvertPointBetweenSpaces)
{
    VornFormOSX* form = Open(0, Record(ScriptMovie("wait go 60000\n"
                                                   "convert 10 20 1 5\nconvert 10 20 1 4\nconvert 10 20 1 2\n"
                                                   "convert 10 20 1 3\nconvert 300 200 5 1\nconvert 300 700 4 1\n"
                                                   "convert 10 20 3 1\nconvert 10 20 2 3\nconvert 7 8 1 1\n"
                                                   "convert 7 8 0 1\nconvert 7 8 1 6\nmark converted\n")),
                             wxPoint(200, 150));
    ShownAndDrawn(form);
    SendMovieEvent(form, "go");
    ASSERT_TRUE(transcript.WaitFor("mark converted"));

    // Where the X server has the view and the frame (root coordinates, y down).
    const wxPoint view = form->GetNSView()->GetScreenPosition();
    const wxRect frame = form->GetScreenRect();
    const int screenHeight = 900; // the test display
    auto p = [](int from, int to, int ok, int x, int y)
    {
        return "point " + std::to_string(from) + " " + std::to_string(to) + " " + std::to_string(ok) + " " +
               std::to_string(x) + " " + std::to_string(y);
    };
    const std::vector<std::string> expected = {
        p(1, 5, 1, view.x + 10, view.y + 20),
        p(1, 4, 1, view.x + 10, screenHeight - (view.y + 20)),
        p(1, 2, 1, view.x + 10 - frame.x, frame.height - (view.y + 20 - frame.y)),
        p(1, 3, 1, view.x + 10 - frame.x, view.y + 20 - frame.y),
        p(5, 1, 1, 300 - view.x, 200 - view.y),
        p(4, 1, 1, 300 - view.x, (screenHeight - 700) - view.y),
        p(3, 1, 1, frame.x + 10 - view.x, frame.y + 20 - view.y),
        p(2, 3, 1, 10, frame.height - 20),
        p(1, 1, 1, 7, 8),
        p(0, 1, 0, 0, 0),
        p(1, 6, 0, 0, 0),
    };
    EXPECT_EQ(transcript.Starting("point "), expected);
}

namespace
{
// The record's mask as the package stores it: compressed and scrambled.
void SetRecordMask(CPackageForm& rec, const std::string& image)
{
    uLongf size = compressBound(image.size());
    std::string z(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(image.data()),
                        image.size(), 9),
              Z_OK);
    z.resize(size);
    const std::string stored = kroPackageWriter::Scrambled(kroPackageWriter::Kind::Mask, z);
    delete[] rec.m_pMask;
    rec.m_pMask = new uint8_t[stored.size()];
    std::copy(stored.begin(), stored.end(), rec.m_pMask);
    rec.m_maskLength = static_cast<int32_t>(stored.size());
    rec.m_maskRawLength = static_cast<int32_t>(image.size());
}

std::string BmpBytes(const wxImage& image)
{
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_BMP));
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

wxRegion RegionOf(const std::vector<wxRect>& rects)
{
    wxRegion r;
    for (const wxRect& rect : rects)
        r.Union(rect);
    return r;
}
} // namespace

// A mask form's record shapes the X window itself; a mask that does not
// load leaves the window its rectangle.
TEST_F(FormWindow, RecordMaskShapesTheXWindow)
{
    wxImage shape(320, 240, true);
    shape.SetRGB(wxRect(10, 10, 100, 50), 255, 255, 255);
    shape.SetRGB(wxRect(150, 100, 60, 80), 0, 0, 1); // nearly black is inside
    wxRegion expected(wxRect(10, 10, 100, 50));
    expected.Union(wxRect(150, 100, 60, 80));
    struct Case
    {
        std::string image;
        bool shaped;
        bool hidden; // shown later by a command
    };
    std::vector<Case> cases = {{BmpBytes(shape), true, false}, {BmpBytes(shape), true, true},
                               {"BM not a bitmap", false, false}, {"", false, false}};
    for (const auto& f : bmpfixture::HostileFiles())
        cases.push_back({f.bytes, false, false});
    int id = 40;
    for (auto& c : cases)
    {
        CPackageForm* rec = Record(Movie(10));
        rec->m_kind = 2;
        if (!c.image.empty())
            SetRecordMask(*rec, c.image);
        rec->m_visible = !c.hidden;
        VornFormOSX* form = Open(id++, rec, wxPoint(100, 100), wxCLIP_CHILDREN | wxSYSTEM_MENU | wxFRAME_SHAPED);
        if (c.hidden)
        {
            Settle(200);
            EXPECT_FALSE(form->IsShown());
            form->show();
        }
        ShownAndDrawn(form);
        wxRegion got = RegionOf(ShapeRectangles(form));
        if (c.shaped)
            got.Xor(expected);
        else
            got.Xor(wxRect(wxPoint(0, 0), form->GetClientSize())); // the X window's own rectangle
        EXPECT_TRUE(got.IsEmpty()) << "case " << id - 40;
        EXPECT_EQ(form->m_mask.IsEmpty(), !c.shaped);
        // The frame keeps the record's size and draws.
        EXPECT_EQ(form->GetClientSize(), wxSize(320, 240)) << "case " << id - 40;
        form->Destroy();
        transcript.WaitFor("destroy");
        std::ofstream(transcript.path(), std::ios::trunc);
    }
}

// Menu selections: items of the form's menu bar reach its main-menu objects
// with their stored label; About does nothing; Exit closes the form, or with
// the exit handler on reports "onAppExit" and keeps it.
TEST_F(FormWindow, MenuSelections)
{
    VornFormOSX* form = Open(0, Record(Movie(10)));
    ASSERT_NE(h.Call("[\"kro.Application.create\"]", 0, 7), "-1");
    ASSERT_NE(h.Call("[\"kro.Menu.Main.create\"]", 0, 9), "-1");
    ShownAndDrawn(form);
    auto* file = new wxMenu;
    file->Append(6001, "&Open\tCtrl+O");
    file->Append(5014, "About");
    form->GetMenu()->Append(file, "&File");
    Settle(300); // the bar appears and the client area shrinks
    auto select = [&](int id)
    {
        wxCommandEvent e(wxEVT_MENU, id);
        e.SetEventObject(form);
        form->GetEventHandler()->ProcessEvent(e);
        Settle(50);
    };
    struct Case
    {
        int id;
        std::vector<std::string> events; // "objid name payload"
    } cases[] = {
        {6001, {"9 onMenuClick { \"name\": \"&Open\\tCtrl+O\" }"}},
        {5014, {}}, // About
        {6999, {}}, // no such item
        {5250, {}}, // the platform's hide items
        {5252, {}},
    };
    for (auto& c : cases)
    {
        h.ClearEvents();
        select(c.id);
        std::vector<std::string> got;
        for (auto& e : h.Events())
            got.push_back(std::to_string(e.objectId) + " " + e.name + " " + e.value);
        EXPECT_EQ(got, c.events) << "id " << c.id;
        EXPECT_EQ(CommandCentre::GetSingleton().FormById(0), form);
    }

    h.ClearEvents();
    App::GetSingleton().m_exitHandlerOn = true;
    select(5006);
    EXPECT_TRUE(h.WaitForEvent("onAppExit", 2000));
    EXPECT_TRUE(form->IsShown());
    EXPECT_EQ(CommandCentre::GetSingleton().FormById(0), form);

    App::GetSingleton().m_exitHandlerOn = false;
    select(5006);
    EXPECT_TRUE(transcript.WaitFor("destroy"));
    EXPECT_EQ(CommandCentre::GetSingleton().FormById(0), nullptr);
}

// A user's resize gives one "onFormResize" with the sizes of that moment and
// the view follows the client area; a move to the far corner hits the right
// and bottom edges.
TEST_F(FormWindow, ResizeAndTheFarEdges)
{
    VornFormOSX* form = Open(0, Record(Movie(10)));
    ASSERT_NE(h.Call("[\"kro.Application.create\"]", 0, 7), "-1");
    ShownAndDrawn(form);

    h.ClearEvents();
    ASSERT_TRUE(Xdo("windowsize --sync " + std::to_string(XidOf(form)) + " 500 360"));
    ASSERT_TRUE(h.PumpUntil([&] { return form->GetClientSize() == wxSize(500, 360); }));
    ASSERT_TRUE(h.WaitForEvent("onFormResize", 3000));
    Settle(300);
    const wxSize client = form->GetClientSize(), outer = form->GetSize();
    const std::string payload = "{ \"clientWidth\": " + std::to_string(client.x) + ", \"clientHeight\": " +
                                std::to_string(client.y) + ", \"width\": " + std::to_string(outer.x) +
                                ", \"height\": " + std::to_string(outer.y) + " }";
    auto resizes = h.EventsNamed("onFormResize");
    ASSERT_FALSE(resizes.empty());
    EXPECT_EQ(resizes.back().value, payload);
    EXPECT_TRUE(h.EventsNamed("onFormRestore").empty());
    EXPECT_TRUE(h.EventsNamed("onAppRestore").empty());
    EXPECT_EQ(form->GetNSView()->GetSize(), client);
    EXPECT_TRUE(transcript.WaitFor("draw 500 360", 3000));

    h.ClearEvents();
    const wxSize display = wxGetDisplaySize();
    form->Move(display.x - outer.x, display.y - outer.y);
    ASSERT_TRUE(h.WaitForEvent("onBottomHit", 3000));
    std::vector<std::string> names;
    for (auto& e : h.Events())
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"onFormReposition", "onRightHit", "onBottomHit"}));
    EXPECT_EQ(h.Events()[0].value, "{ \"x\": " + std::to_string(display.x - outer.x) + ", \"y\": " +
                                       std::to_string(display.y - outer.y) + " }");
}

// The drawing models on a real view: in the CoreGraphics model every paint
// hands over the window record, placed where the view sits in its window
// frame, and a cairo context; in window mode "direct" the plug-in's layer is
// drawn and each size change re-sends the record at (0, 0).
TEST_F(FormWindow, DrawingModelsFollowTheViewSize)
{
    // Where the view sits in the window space of the point conversions
    // (below the frame's title, and below a menu bar once there is one).
    auto record = [](VornFormOSX* form, bool direct, const wxSize& size)
    {
        const wxPoint at =
            direct ? wxPoint(0, 0) : form->GetNSView()->GetScreenPosition() - form->GetScreenRect().GetPosition();
        return "setwindow " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(size.x) + " " +
               std::to_string(size.y);
    };
    struct Case
    {
        int wmode;
        const char* name;
    } cases[] = {{1, "opaque"}, {4, "direct"}};
    int id = 50;
    for (auto& c : cases)
    {
        std::ofstream(transcript.path(), std::ios::trunc);
        createParams_t params;
        params.wmode = c.wmode;
        params.quality = 32;
        auto* form = new VornFormOSX(params, nullptr, Record(Movie(10)), nullptr, id++, "Stand-in",
                                     wxPoint(100, 100), wxSize(320, 240), wxDEFAULT_FRAME_STYLE, "VornFormOSX");
        ASSERT_TRUE(transcript.WaitFor("draw 320 240", 5000))
            << c.name << "\n" << ::testing::PrintToString(transcript.Lines());
        EXPECT_NE(transcript.Starting("new ")[0].find("[\"wmode\",\"" + std::string(c.name) + "\"]"),
                  std::string::npos);
        const bool direct = c.wmode == 4;
        Settle(200);
        form->GetNSView()->Refresh(false);
        EXPECT_TRUE(transcript.WaitFor(record(form, direct, wxSize(320, 240)), 3000))
            << c.name << " " << record(form, direct, wxSize(320, 240)) << "\n"
            << ::testing::PrintToString(transcript.Starting("setwindow "));
        if (!direct)
        {
            // The frame's title lies above the view (openbox decorates it).
            EXPECT_GT(form->GetNSView()->GetScreenPosition().y, form->GetScreenRect().y);
        }
        std::ofstream(transcript.path(), std::ios::trunc);
        ASSERT_TRUE(Xdo("windowsize --sync " + std::to_string(XidOf(form)) + " 420 300")) << c.name;
        EXPECT_TRUE(transcript.WaitFor("draw 420 300", 5000)) << c.name;
        Settle(200);
        form->GetNSView()->Refresh(false);
        EXPECT_TRUE(transcript.WaitFor(record(form, direct, wxSize(420, 300)), 3000))
            << c.name << " " << record(form, direct, wxSize(420, 300)) << "\n"
            << ::testing::PrintToString(transcript.Starting("setwindow "));
        EXPECT_EQ(form->GetNSView()->GetSize(), wxSize(420, 300)) << c.name;
        if (!direct)
        {
            // A menu bar pushes the view down inside the frame.
            const int viewTop = form->GetNSView()->GetScreenPosition().y;
            auto* file = new wxMenu;
            file->Append(6001, "&Open");
            form->GetMenu()->Append(file, "&File");
            ASSERT_TRUE(h.PumpUntil([&] { return form->GetNSView()->GetScreenPosition().y > viewTop; }, 3000));
            Settle(200);
            std::ofstream(transcript.path(), std::ios::trunc);
            form->GetNSView()->Refresh(false);
            const wxSize size = form->GetNSView()->GetSize();
            EXPECT_TRUE(transcript.WaitFor(record(form, direct, size), 3000))
                << record(form, direct, size) << "\n" << ::testing::PrintToString(transcript.Starting("setwindow "));
        }
        form->Destroy();
        ASSERT_TRUE(transcript.WaitFor("destroy")) << c.name;
    }
}

namespace
{
size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}
} // namespace

// Whether the frame's window is mapped and viewable, as the X server says.
bool Viewable(wxWindow* frame)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    XWindowAttributes a;
    const bool viewable = XGetWindowAttributes(d, XidOf(frame), &a) && a.map_state == IsViewable;
    XCloseDisplay(d);
    return viewable;
}

// A form closed while its instance is inside a call only hides; it goes, and
// its plug-in hears the destroy, once the call has returned. The main form
// takes its child forms along: closed while a child's instance is inside a
// call, both hide and both wait.
TEST_F(FormWindow, ClosedInsideACallGoesWhenTheCallHasReturned)
{
    const struct
    {
        const char* what;
        bool closeMain;
    } cases[] = {{"the form closed", false}, {"the main form closed", true}};
    // Idle time too: a closed window is deleted there.
    const auto pumpUntil = [&](const std::function<bool()>& done, int ms = 5000)
    { return transcript.WaitUntil(done, ms); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(transcript.path(), std::ios::trunc);
        VornFormOSX* main = Open(0, Record(ScriptMovie("mark up\n")));
        VornFormOSX* other = OpenChild(main, Record(ScriptMovie("mark up\n")));
        ASSERT_TRUE(pumpUntil([&] { return Viewable(other) && Viewable(main); }));
        wxWeakRef<VornForm> mainRef(main), otherRef(other);
        {
            InstanceGuard inCall(other->GetFlashInstance());
            VornForm* closed = c.closeMain ? static_cast<VornForm*>(main) : other;
            closed->Close(true);
            // Read back from X: the toolkit's own flag turns true again when
            // a map notice of the window comes in after it was hidden.
            EXPECT_TRUE(pumpUntil(
                [&] {
                    return otherRef && mainRef && !Viewable(other) && Viewable(main) != c.closeMain;
                }));
            // Whatever the loop would do meanwhile, idle deletions included.
            pumpUntil([] { return false; }, 300);
            ASSERT_TRUE(otherRef);
            ASSERT_TRUE(mainRef);
            EXPECT_FALSE(Viewable(other));
            EXPECT_EQ(Viewable(main), !c.closeMain);
            EXPECT_EQ(Count(transcript.Lines(), "destroy"), 0u);
            // Out of the registry at once, with the form its window takes
            // along: no event reaches either any more, no command finds them.
            EXPECT_EQ(CommandCentre::GetSingleton().FormById(closed->GetId()), nullptr);
            EXPECT_EQ(CommandCentre::GetSingleton().FormById(other->GetId()), nullptr);
            EXPECT_TRUE(other->IsBeingTornDown());
            if (!c.closeMain)
            {
                EXPECT_EQ(CommandCentre::GetSingleton().FormById(main->GetId()), main);
            }
        }
        EXPECT_TRUE(pumpUntil([&] { return !otherRef && (!c.closeMain || !mainRef); }));
        EXPECT_EQ(Count(transcript.Lines(), "destroy"), c.closeMain ? 2u : 1u);
        EXPECT_TRUE(LinesStarting({"fault "}).empty());
        if (mainRef)
        {
            main->Destroy();
            ASSERT_TRUE(pumpUntil([&] { return !mainRef; }));
        }
        EXPECT_EQ(Count(transcript.Lines(), "destroy"), 2u);
    }
}

// A form closed with no call under way is deleted at the next idle time. Its
// plug-in, or that of a child form its window takes along, may start a call
// that runs the main loop before then (here a right press popping a context
// menu up); that loop's idle time must not destroy an instance inside the
// plug-in's own call.
TEST_F(FormWindow, ClosedFormStartsNoCallThatOutlivesIt)
{
    const struct
    {
        const char* what;
        bool closeMain;
    } cases[] = {{"the form closed", false}, {"the main form closed", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(transcript.path(), std::ios::trunc);
        VornFormOSX* main = Open(0, Record(ScriptMovie("mark up\n")));
        VornFormOSX* other = OpenChild(main, Record(ScriptMovie("contextmenu Zoom in|About\nmark armed\n")));
        ASSERT_TRUE(transcript.WaitUntil([&] { return Viewable(other) && Viewable(main); }, 5000));
        ASSERT_TRUE(transcript.WaitFor("mark armed"));
        wxWeakRef<VornForm> mainRef(main), otherRef(other);
        FlashInstance* instance = other->GetFlashInstance();
        ASSERT_NE(instance, nullptr);

        // Should a menu come up after all, it is closed, so the test cannot hang.
        std::atomic<bool> done{false};
        std::thread closer(
            [&]
            {
                while (!done)
                    if (FindMenuWindow(200).found)
                        std::system("timeout 10 xdotool key Escape >/dev/null 2>&1");
            });
        (c.closeMain ? static_cast<VornForm*>(main) : other)->Close(true);
        EXPECT_TRUE(otherRef); // not before idle time
        NPCocoaEvent press{};
        press.type = NPCocoaEventMouseDown;
        press.data.mouse.pluginX = 40;
        press.data.mouse.pluginY = 30;
        press.data.mouse.buttonNumber = 1;
        press.data.mouse.clickCount = 1;
        instance->SendEvent(&press);
        transcript.WaitUntil([&] { return !otherRef && (!c.closeMain || !mainRef); }, 5000); // idle time included
        done = true;
        closer.join();
        EXPECT_FALSE(otherRef);
        EXPECT_TRUE(LinesStarting({"fault "}).empty());
        EXPECT_EQ(Count(transcript.Lines(), "destroy"), c.closeMain ? 2u : 1u);
        if (mainRef)
        {
            main->Destroy();
            ASSERT_TRUE(transcript.WaitUntil([&] { return !mainRef; }, 5000));
        }
    }
}
