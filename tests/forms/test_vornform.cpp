// Form windows with the real stand-in plug-in, under a display.
#include "app.h"
#include "builder_package/packageform.h"
#include "cocoahelper.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "harness.h"
#include "loader8.h"
#include "modules/application/kroapplication.h"
#include "standin.h"
#include "swfbuilder.h"
#include "vornformosx.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace
{
class FormWindow : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    CommandHarness h{{kroApplication::GetModule()}};
    FlashHost& host = FlashHost::GetSingleton();
    std::vector<std::unique_ptr<CPackageForm>> records;

    void SetUp() override
    {
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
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

    CPackageForm* Record(const std::string& movie, int left = 0, int right = 0)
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
        records.push_back(std::move(rec));
        return records.back().get();
    }

    VornFormOSX* Open(int id, CPackageForm* rec)
    {
        createParams_t params;
        params.wmode = 1;
        params.quality = 32;
        return new VornFormOSX(params, nullptr, rec, nullptr, id, "Stand-in", wxPoint(100, 100), wxSize(320, 240),
                               wxDEFAULT_FRAME_STYLE, "VornFormOSX");
    }

};

std::string Movie(int version) { return swf::Builder().Version(version).Background(0, 128, 255).End().Fws(); }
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
        int mode;
        bool reachesPlugin;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    int id = 10;
    for (auto& c : cases)
    {
        std::ofstream(transcript.path(), std::ios::trunc);
        VornFormOSX* form = Open(id, Record(Movie(10), c.mode));
        ASSERT_TRUE(transcript.WaitFor("draw ", 5000, true));
        h.PumpUntil([] { return false; }, 300);
        const wxPoint at = form->GetNSView()->GetScreenPosition() + wxPoint(40, 30);
        const std::string cmd = "xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                                " click 1 >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const bool got = transcript.WaitFor("mouse down ", c.reachesPlugin ? 3000 : 500, true);
        EXPECT_EQ(got, c.reachesPlugin) << "mode " << c.mode;
        if (c.reachesPlugin)
        {
            EXPECT_EQ(transcript.Starting("mouse down ")[0], "mouse down 40 30 0 1");
        }
        // Mode 2 hands the press to the form, which lets the window be dragged.
        EXPECT_EQ(CocoaHelper::GetSingleton().CanDragWindow(form), c.mode == 2) << "mode " << c.mode;
        form->Close(true);
        ASSERT_TRUE(transcript.WaitFor("destroy"));
        ++id;
    }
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
