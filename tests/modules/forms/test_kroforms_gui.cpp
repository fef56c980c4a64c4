// kro.Forms on real form windows under the test display's window manager,
// with the stand-in plug-in playing each form's movie.
#include "app.h"
#include "flashhost/flashhost.h"
#include "bmpfixture.h"
#include "harness.h"
#include "modules/application/kroapplication.h"
#include "modules/forms/kroforms.h"
#include "realform.h"
#include "standin.h"
#include "swfbuilder.h"
#include "vornformosx.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json-c/json.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace
{
// Exercises the kro.Forms commands on real windows and looks for their effect in several places:
// the getters' answers, the toolkit's own state, the window properties the window manager reads,
// and the plug-in's transcript. A test opens its forms, sends commands as JSON through the harness
// and, where the window manager has a say, polls until the result appears. Commands sent from a
// worker thread need the main thread to keep pumping events meanwhile. The App's exit handler flag
// is shared by the whole process and decides what close does.
constexpr long kDecorTitle = 1 << 3;
constexpr long kDecorMinimize = 1 << 5;
constexpr long kDecorMaximize = 1 << 6;
// The same bit value as kDecorMinimize, but for another word of the Motif hints: functions are
// read with MotifHint(form, 1), decorations with MotifHint(form, 2).
constexpr long kFuncClose = 1 << 5;

// No form is open when a test starts; a test opens the ones it needs with the ids, kinds and
// styles that matter to it.
class Forms : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    std::unique_ptr<CommandHarness> h;
    std::vector<std::unique_ptr<CPackageForm>> records; // outlive the windows

    void SetUp() override
    {
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroForms::GetModule()});
        // The flag lives in a singleton and outlasts a test, so it is put back to off here in case
        // an earlier test stopped while it was on.
        App::GetSingleton().m_exitHandlerOn = false;
    }
    void TearDown() override
    {
        // Windows go first, while the harness, the host and the records they were made with still
        // exist; the records are freed later, together with the fixture.
        DestroyAllWindows();
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }

    // Returns once the window is on the screen and has settled, so that tests can take positions
    // and sizes as a baseline straight away. The tests use kind 1 for a form that takes an alpha
    // value and kind 2 for one that takes a mask. The caller does not own the pointer.
    RealForm* Open(unsigned id, const std::string& name, int kind = 0, long style = wxDEFAULT_FRAME_STYLE)
    {
        auto* form = new RealForm(id, name, kind, style);
        EXPECT_TRUE(PumpFor([&] { return form->IsShownOnScreen(); }));
        Settle();
        return form;
    }

    std::string Call(const std::string& json) { return h->Call(json); }
    // An answer that does not start with a number, such as a quoted string, counts as 0.
    int Int(const std::string& json) { return std::atoi(Call(json).c_str()); }

    // Waits until the command answers the expected text (the window manager
    // answers in its own time).
    bool Becomes(const std::string& json, const std::string& expected, int timeoutMs = 3000)
    {
        // The command is sent again on each poll, so pass a getter and not a command that changes
        // something.
        return PumpFor([&] { return Call(json) == expected; }, timeoutMs);
    }

    // The requests the stand-in's script object received, as decoded JSON arguments.
    std::vector<std::string> Invokes(const std::string& method)
    {
        std::vector<std::string> out;
        // The space after the method keeps a longer method name that starts the same from
        // matching. For GotoFrame 8 + 9 = 17 characters are cut, which leaves text such as [12].
        for (const std::string& line : transcript.Starting("invoke " + method + " "))
            out.push_back(line.substr(8 + method.size()));
        return out;
    }
};

std::string FirstString(const std::string& jsonArray)
{
    json_object* j = json_tokener_parse(jsonArray.c_str());
    // Gives an empty string for unparsable text or an empty array. The result is a copy, because
    // json-c frees its own characters together with the object.
    std::string s = j && json_object_array_length(j) > 0
                        ? json_object_get_string(json_object_array_get_idx(j, 0))
                        : std::string();
    json_object_put(j);
    return s;
}

// Writes a black picture of 100 by 100 with a white square covering 25 to 74 both ways, that is 50
// by 50 pixels at (25, 25). The mask test expects exactly the white part to remain visible. A
// failed save ends just this helper, not the test that called it.
void WriteMaskBmp(const std::string& path)
{
    wxImage image(100, 100, true);
    for (int y = 25; y < 75; ++y)
        for (int x = 25; x < 75; ++x)
            image.SetRGB(x, y, 255, 255, 255);
    ASSERT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_BMP));
}
} // namespace

TEST_F(Forms, GeometryTitleAndVisibility)
{
    Open(1, "main");
    // The order counts: the four geometry values set first are read again after the loop, and a
    // form has to be hidden before showing it proves anything.
    struct Case
    {
        std::string set;
        std::string get;
        std::string expected;
    } cases[] = {
        {R"(["kro.Forms.set_x","main",210])", R"(["kro.Forms.get_x","main"])", "210"},
        {R"(["kro.Forms.set_y","main",120])", R"(["kro.Forms.get_y","main"])", "120"},
        {R"(["kro.Forms.set_width","main",500])", R"(["kro.Forms.get_width","main"])", "500"},
        {R"(["kro.Forms.set_height","main",350])", R"(["kro.Forms.get_height","main"])", "350"},
        {R"(["kro.Forms.set_title","main","Grüße <&>"])", R"(["kro.Forms.get_title","main"])", "\"Grüße <&>\""},
        {R"(["kro.Forms.set_visible","main",false])", R"(["kro.Forms.get_visible","main"])", "false"},
        {R"(["kro.Forms.set_visible","main",true])", R"(["kro.Forms.get_visible","main"])", "true"},
        {R"(["kro.Forms.hide","main"])", R"(["kro.Forms.get_visible","main"])", "false"},
        {R"(["kro.Forms.show","main"])", R"(["kro.Forms.get_visible","main"])", "true"},
    };
    for (const Case& c : cases)
    {
        // The setter answers at once, before the window manager has acted, so the effect is polled
        // for separately.
        EXPECT_EQ(Call(c.set), "0") << c.set;
        EXPECT_TRUE(Becomes(c.get, c.expected)) << c.set << " then " << c.get << " answers " << Call(c.get);
    }
    // Moving keeps the size, resizing keeps the position.
    Settle(300);
    // By now the form has also been hidden and shown twice, so these values must have survived
    // that as well.
    EXPECT_EQ(Call(R"(["kro.Forms.get_x","main"])"), "210");
    EXPECT_EQ(Call(R"(["kro.Forms.get_y","main"])"), "120");
    EXPECT_EQ(Call(R"(["kro.Forms.get_width","main"])"), "500");
    EXPECT_EQ(Call(R"(["kro.Forms.get_height","main"])"), "350");
    EXPECT_EQ(Call(R"(["kro.Forms.get_name","main"])"), "\"main\"");
}

// Positions are the frame's own, also when another form has a frame of
// another kind (the toolkit keeps one guess of the frame sizes per kind).
TEST_F(Forms, PositionsAreThisFramesOwn)
{
    RealForm* form = Open(1, "main");
    Open(2, "bare", 0, wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX); // a frame with no title bar
    // The distance from the top of the frame to the client area. A form at y = 130 with a top of
    // 25 has its client area at 155.
    const long top = FrameTop(form);
    // Without a real title bar the frame and client positions would nearly coincide, and mixing
    // them up would go unnoticed.
    ASSERT_GT(top, 5);
    // Asks the toolkit where the client area really is, so get_y is checked against the screen and
    // not just against what set_y was given.
    auto clientTop = [&] { return form->ClientToScreen(wxPoint(0, 0)).y; };
    const std::string getX = R"(["kro.Forms.get_x","main"])", getY = R"(["kro.Forms.get_y","main"])";

    Call(R"(["kro.Forms.set_y","main",130])");
    EXPECT_TRUE(PumpFor([&] { return clientTop() == 130 + top; })) << clientTop();
    EXPECT_TRUE(Becomes(getY, "130")) << Call(getY);
    // Moving sideways keeps the height on the screen.
    Call(R"(["kro.Forms.set_x","main",260])");
    EXPECT_TRUE(Becomes(getX, "260")) << Call(getX);
    // Leaves time for a late correction by the window manager, which would otherwise arrive after
    // the check.
    Settle(300);
    EXPECT_EQ(clientTop(), 130 + top);
    EXPECT_EQ(Call(getY), "130");
    // A shake ends where it started.
    Call(R"(["kro.Forms.shake","main",2])");
    Settle(300);
    EXPECT_EQ(clientTop(), 130 + top);
    EXPECT_EQ(Call(getY), "130");
    // Two moves at once: the second keeps what the first asked for.
    Call(R"(["kro.Forms.set_x","main",330])");
    // Sent without waiting for set_x to take effect. If it took x from where the window still
    // stands, the 330 would be lost.
    Call(R"(["kro.Forms.set_y","main",170])");
    EXPECT_TRUE(Becomes(getY, "170")) << Call(getY);
    Settle(300);
    EXPECT_EQ(Call(getX), "330");
    EXPECT_EQ(clientTop(), 170 + top);
}

TEST_F(Forms, ConstraintsClampSizes)
{
    Open(1, "main");
    // The order is greatest width, greatest height, least width, least height, as the cases below
    // show.
    EXPECT_EQ(Call(R"(["kro.Forms.constraints","main",800,600,200,100])"), "0");
    // 1000 comes down to 800, 50 goes up to 200, and the heights 2000 and 10 end at 600 and 100.
    // 640 lies inside the limits and passes unchanged.
    struct Case
    {
        std::string set;
        std::string get;
        std::string expected;
    } cases[] = {
        {R"(["kro.Forms.set_width","main",1000])", R"(["kro.Forms.get_width","main"])", "800"},
        {R"(["kro.Forms.set_width","main",50])", R"(["kro.Forms.get_width","main"])", "200"},
        {R"(["kro.Forms.set_height","main",2000])", R"(["kro.Forms.get_height","main"])", "600"},
        {R"(["kro.Forms.set_height","main",10])", R"(["kro.Forms.get_height","main"])", "100"},
        {R"(["kro.Forms.set_width","main",640])", R"(["kro.Forms.get_width","main"])", "640"},
    };
    for (const Case& c : cases)
    {
        Call(c.set);
        EXPECT_TRUE(Becomes(c.get, c.expected)) << c.set << " gives " << Call(c.get);
    }
}

TEST_F(Forms, WindowStateFollowsMinimiseMaximiseRestore)
{
    Open(1, "main");
    const std::string state = R"(["kro.Forms.get_windowState","main"])";
    EXPECT_EQ(Call(state), "\"nor\"");
    // Steps build on one another. The last two leave the window minimised out of its maximised
    // state, which the restores after the loop depend on.
    const std::pair<std::string, std::string> steps[] = {
        {R"(["kro.Forms.minimize","main"])", "\"min\""}, {R"(["kro.Forms.restore","main"])", "\"nor\""},
        {R"(["kro.Forms.maximize","main"])", "\"max\""}, {R"(["kro.Forms.restore","main"])", "\"nor\""},
        {R"(["kro.Forms.maximize","main"])", "\"max\""}, {R"(["kro.Forms.minimize","main"])", "\"min\""},
    };
    for (const auto& [command, expected] : steps)
    {
        EXPECT_EQ(Call(command), "0");
        EXPECT_TRUE(Becomes(state, expected)) << command << " leaves " << Call(state);
    }
    // A maximised window is as wide as the work area, and smaller again after restore.
    Call(R"(["kro.Forms.restore","main"])");
    EXPECT_TRUE(Becomes(state, "\"max\"")) << "de-iconised back to its maximised state";
    // The width alone tells the two states apart: above 1000 while maximised, below it once
    // restored.
    EXPECT_GT(Int(R"(["kro.Forms.get_width","main"])"), 1000);
    Call(R"(["kro.Forms.restore","main"])");
    EXPECT_TRUE(Becomes(state, "\"nor\""));
    // Polled, because the new size may arrive later than the new state.
    EXPECT_TRUE(PumpFor([&] { return Int(R"(["kro.Forms.get_width","main"])") < 1000; }));
}

TEST_F(Forms, FullScreenCoversTheDisplay)
{
    RealForm* form = Open(1, "main");
    Call(R"(["kro.Forms.showFullScreen","main",true])");
    // The test display has to be 1440 by 900 for this to hold.
    EXPECT_TRUE(PumpFor([&] { return form->GetSize() == wxSize(1440, 900); })) << form->GetSize().x;
    auto states = NetWmState(form);
    // The size could be reached by a plain resize; this property shows that the window manager was
    // really asked for full screen.
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_FULLSCREEN"), states.end());
    Call(R"(["kro.Forms.showFullScreen","main",false])");
    EXPECT_TRUE(PumpFor([&] { return form->GetSize().x < 1440; }));
}

TEST_F(Forms, CaptionAndButtonsReachTheWindowManager)
{
    RealForm* form = Open(1, "main");
    const long all = MotifHint(form, 2);
    // -1 has every bit set, so the title bit test on the next line would pass with it; it must be
    // ruled out first.
    ASSERT_NE(all, -1);
    ASSERT_TRUE(all & kDecorTitle);
    // Each bit is switched off and then on again, so a pair leaves the form as it was found for
    // the next pair.
    struct Case
    {
        std::string command;
        long bit;
        bool present;
    } cases[] = {
        {R"(["kro.Forms.hideCaption","main",true])", kDecorTitle, false},
        {R"(["kro.Forms.hideCaption","main",false])", kDecorTitle, true},
        {R"(["kro.Forms.set_showMaxBtn","main",false])", kDecorMaximize, false},
        {R"(["kro.Forms.set_showMaxBtn","main",true])", kDecorMaximize, true},
        {R"(["kro.Forms.set_showMinBtn","main",false])", kDecorMinimize, false},
        {R"(["kro.Forms.set_showMinBtn","main",true])", kDecorMinimize, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Call(c.command), "0");
        Settle(50);
        // The comparison with zero turns the masked value into a bool; kDecorMaximize alone would
        // give 64, which is not equal to true.
        EXPECT_EQ((MotifHint(form, 2) & c.bit) != 0, c.present) << c.command;
    }
    // Without a caption the window manager draws no title bar (this one keeps
    // the title while the frame has a resize handle, so a fixed-size frame).
    RealForm* fixed = Open(2, "fixed", 0, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX);
    // Measured before the caption goes, as the value the frame must return to afterwards.
    const long withTitle = FrameTop(fixed);
    ASSERT_GT(withTitle, 5);
    Call(R"(["kro.Forms.hideCaption","fixed",true])");
    // The frame is drawn by the window manager, so its height is polled and not read once.
    EXPECT_TRUE(PumpFor([&] { return FrameTop(fixed) < withTitle; })) << withTitle << " " << FrameTop(fixed);
    Call(R"(["kro.Forms.hideCaption","fixed",false])");
    EXPECT_TRUE(PumpFor([&] { return FrameTop(fixed) == withTitle; })) << withTitle << " " << FrameTop(fixed);
    // The close button stays off when the caption changes later.
    Call(R"(["kro.Forms.set_showSysBtn","main",false])");
    Settle(50);
    // Index 1 is the functions word; the close button is checked as a permitted function and not
    // as a decoration.
    EXPECT_FALSE(MotifHint(form, 1) & kFuncClose);
    // Changing the caption again is what could switch the close function back on, so the bit is
    // read once more afterwards.
    Call(R"(["kro.Forms.hideCaption","main",false])");
    Settle(50);
    EXPECT_FALSE(MotifHint(form, 1) & kFuncClose);
    Call(R"(["kro.Forms.set_showSysBtn","main",true])");
    Settle(50);
    EXPECT_TRUE(MotifHint(form, 1) & kFuncClose);
}

TEST_F(Forms, AlphaOnlyForFadeInForms)
{
    RealForm* plain = Open(1, "plain");
    RealForm* fading = Open(2, "fading", 1);
    (void)plain;
    Call(R"(["kro.Forms.set_alpha","plain",10])");
    // The command is ignored for this kind of form, and the getter answers the opaque 255 instead
    // of 10.
    EXPECT_EQ(Call(R"(["kro.Forms.get_alpha","plain"])"), "255");
    Call(R"(["kro.Forms.set_alpha","fading",77])");
    EXPECT_EQ(Call(R"(["kro.Forms.get_alpha","fading"])"), "77");
    // Just the low byte counts: 296 - 256 = 40.
    Call(R"(["kro.Forms.set_alpha","fading",296])");
    EXPECT_EQ(Call(R"(["kro.Forms.get_alpha","fading"])"), "40");
    // The window property is 32 bits wide, so the byte is repeated in all four places: 40 is 0x28
    // and becomes 0x28282828, as 255 would become 0xFFFFFFFF.
    EXPECT_EQ(WindowOpacity(fading), 40L * 0x01010101L);
}

TEST_F(Forms, ShakeVisiblyMovesAndReturns)
{
    RealForm* form = Open(1, "main");
    Call(R"(["kro.Forms.set_x","main",300])");
    Call(R"(["kro.Forms.set_y","main",200])");
    ASSERT_TRUE(Becomes(R"(["kro.Forms.get_x","main"])", "300"));
    // Read after the moves above have arrived, because the offsets further down are taken from
    // this point.
    const wxPoint start = form->GetPosition();
    std::vector<wxPoint> seen;
    form->Bind(wxEVT_MOVE, [&](wxMoveEvent& e) {
        seen.push_back(form->GetPosition());
        // Lets the frame's own handling of the move run as well.
        e.Skip();
    });

    // From the asynchronous thread the windows stay live between the moves.
    std::atomic<bool> done{false};
    // The shake has to run off the main thread here, so that the main thread can handle move
    // events between the steps and the handler sees intermediate positions.
    std::thread worker([&] {
        h->CallAsyncHere(R"(["kro.Forms.shake","main",5])");
        done = true;
    });
    // Pumping comes before the join: a main thread blocked in join could not carry out the moves
    // the worker is waiting for.
    PumpFor([&] { return done.load(); }, 5000);
    worker.join();
    Settle(200);
    auto has = [&](int dx, int dy) {
        return std::find(seen.begin(), seen.end(), wxPoint(start.x + dx, start.y + dy)) != seen.end();
    };
    // From (300, 200) the steps wanted are (302, 202) and (298, 198).
    EXPECT_TRUE(has(2, 2)) << seen.size() << " moves seen";
    EXPECT_TRUE(has(-2, -2));
    EXPECT_EQ(form->GetPosition(), start);

    // On the main thread the moves are flushed to the display at once.
    seen.clear();
    EXPECT_EQ(Call(R"(["kro.Forms.shake","main",3])"), "0");
    Settle(300);
    // The main thread was busy inside the command and handles the move events afterwards, so one
    // of the two offsets is enough here.
    EXPECT_TRUE(has(2, 2) || has(-2, -2)) << seen.size() << " moves seen";
    EXPECT_EQ(form->GetPosition(), start);

    // No count: straight back where it is.
    EXPECT_EQ(Call(R"(["kro.Forms.shake","main",0])"), "0");
    EXPECT_EQ(form->GetPosition(), start);
}

TEST_F(Forms, StatusBar)
{
    RealForm* form = Open(7, "main");
    // The height without a bar, which showing must reduce and hiding must bring back exactly.
    const int clientHeight = form->GetClientSize().y;
    Call(R"(["kro.Forms.setStatusBarText","main","before"])"); // no bar yet: nothing
    // Setting a text does not create the bar; showStatusBar does.
    EXPECT_EQ(form->GetStatusBar(), nullptr);
    Call(R"(["kro.Forms.showStatusBar","main"])");
    wxStatusBar* bar = form->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetName(), "status_line");
    // The expected id for a form opened with id 7.
    EXPECT_EQ(bar->GetId(), 1007);
    EXPECT_EQ(bar->GetFieldsCount(), 1);
    EXPECT_TRUE(PumpFor([&] { return form->GetClientSize().y < clientHeight; }));
    Call(R"(["kro.Forms.setStatusBarText","main","ready"])");
    EXPECT_EQ(bar->GetStatusText(0), "ready");
    Call(R"(["kro.Forms.hideStatusBar","main"])");
    // Hiding keeps the bar object, which is why the pointer is still usable here.
    EXPECT_FALSE(bar->IsShown());
    EXPECT_TRUE(PumpFor([&] { return form->GetClientSize().y == clientHeight; }));
    Call(R"(["kro.Forms.showStatusBar","main"])");
    // The same pointer proves that the second showing reuses the first bar and does not stack
    // another one on the form.
    EXPECT_EQ(form->GetStatusBar(), bar);
    EXPECT_TRUE(bar->IsShown());
}

TEST_F(Forms, MasksShapeMaskFormsOnly)
{
    const std::string bmp = dir.file("mask.bmp");
    WriteMaskBmp(bmp);
    // Begins with the bitmap signature, but no usable header follows, so this file fails in
    // decoding where a missing file fails in opening.
    WriteFileBytes(dir.file("bad.bmp"), "BM not a bitmap");
    RealForm* masked = Open(1, "masked", 2, wxBORDER_NONE);
    RealForm* plain = Open(2, "plain");
    const wxSize size = masked->GetSize();
    // A window without a mask is reported as one rectangle covering its full size.
    const std::vector<wxRect> unshaped = {wxRect(0, 0, size.x, size.y)};
    // Path and form name are put into the JSON as they stand, so neither may contain a quote or a
    // backslash.
    auto showMask = [&](const std::string& form, const std::string& path) {
        return Call("[\"kro.Forms.showMask\",\"" + form + "\",\"" + path + "\"]");
    };

    EXPECT_EQ(showMask("masked", bmp), "0");
    EXPECT_EQ(ShapeRectangles(masked), std::vector<wxRect>{wxRect(25, 25, 50, 50)});
    Call("[\"kro.Forms.addMask\",\"masked\",10,5,\"" + bmp + "\"]");
    // The offset moves the square: 25 + 10 = 35 and 25 + 5 = 30, still 50 by 50. A single
    // rectangle also shows that the new mask takes the place of the first one; the two together
    // would have covered more.
    EXPECT_EQ(ShapeRectangles(masked), std::vector<wxRect>{wxRect(35, 30, 50, 50)});
    // A file that does not load changes nothing.
    showMask("masked", dir.file("missing.bmp"));
    showMask("masked", dir.file("bad.bmp"));
    EXPECT_EQ(ShapeRectangles(masked), std::vector<wxRect>{wxRect(35, 30, 50, 50)});
    // Nor does a crafted bitmap that would drive a decoder past its buffers.
    for (const auto& f : bmpfixture::HostileFiles())
    {
        WriteFileBytes(dir.file("hostile.bmp"), f.bytes);
        showMask("masked", dir.file("hostile.bmp"));
        EXPECT_EQ(ShapeRectangles(masked), std::vector<wxRect>{wxRect(35, 30, 50, 50)}) << f.what;
    }
    Call(R"(["kro.Forms.hideMask","masked"])");
    EXPECT_EQ(ShapeRectangles(masked), unshaped);

    const wxSize plainSize = plain->GetSize();
    // Measured and not assumed, because this form has a frame style of its own.
    const std::vector<wxRect> plainUnshaped = ShapeRectangles(plain);
    showMask("plain", bmp);
    EXPECT_EQ(ShapeRectangles(plain), plainUnshaped);
    EXPECT_EQ(plain->GetSize(), plainSize);
}

TEST_F(Forms, MenuBarHiddenWhileItHoldsNoMenus)
{
    RealForm* form = Open(1, "main");
    const wxSize client = form->GetClientSize();
    wxMenuBar* bar = form->GetMenu();
    ASSERT_NE(bar, nullptr);
    // Asking again must give the same bar and not create a second one.
    EXPECT_EQ(form->GetMenu(), bar);
    EXPECT_FALSE(bar->IsShown());
    // Gives the layout a chance to take space for the empty bar before the size is compared.
    Settle();
    EXPECT_EQ(form->GetClientSize(), client);
    // The bar takes ownership of the menu and becomes visible with its first entry.
    bar->Append(new wxMenu, "&File");
    EXPECT_TRUE(bar->IsShown());
    EXPECT_TRUE(PumpFor([&] { return form->GetClientSize().y < client.y; }));
    // Remove hands the menu back to the caller, who has to delete it. The bar is then empty and
    // hides itself.
    delete bar->Remove(0);
    EXPECT_FALSE(bar->IsShown());
    EXPECT_TRUE(PumpFor([&] { return form->GetClientSize() == client; }));
}

TEST_F(Forms, MovieCallsReachThePlugin)
{
    Open(1, "main");
    struct Case
    {
        std::string command;
        std::string method;
        std::string arguments;
    } cases[] = {
        {R"(["kro.Forms.goToFrame","main",12])", "GotoFrame", "[12]"},
        {R"(["kro.Forms.goToLabel","main","intro"])", "TGotoLabel", R"(["\/","intro"])"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Call(c.command), "0");
        auto got = Invokes(c.method);
        // Stops here if nothing arrived, since back() on an empty vector is undefined.
        ASSERT_FALSE(got.empty()) << c.command;
        json_object* a = json_tokener_parse(got.back().c_str());
        json_object* b = json_tokener_parse(c.arguments.c_str());
        // Compared as parsed values, because "\/" and "/" are two spellings of the same JSON
        // string. Both objects are released by hand below.
        EXPECT_TRUE(json_object_equal(a, b)) << got.back();
        json_object_put(a);
        json_object_put(b);
    }

    // The request as the plug-in receives it, one string per token.
    const std::string head = "<invoke name=\"f\" returntype=\"xml\"><arguments>";
    const std::string tail = "</arguments></invoke>";
    // The text is cut at the separator: an empty token in the middle stays, one at the end is
    // dropped, and an empty text gives no arguments. Markup inside a token is escaped, so it stays
    // one string and adds no element of its own.
    const std::pair<std::string, std::string> requests[] = {
        {R"(["kro.Forms.callFunction","main","f","a,b,c",","])",
         head + "<string>a</string><string>b</string><string>c</string>" + tail},
        {R"(["kro.Forms.callFunction","main","f","a,,b",","])",
         head + "<string>a</string><string></string><string>b</string>" + tail},
        {R"(["kro.Forms.callFunction","main","f","a,b,",","])", head + "<string>a</string><string>b</string>" + tail},
        {R"(["kro.Forms.callFunction","main","f","",","])", head + tail},
        {R"(["kro.Forms.callFunction","main","f","x<\/string><string>y",","])",
         head + "<string>x&lt;/string&gt;&lt;string&gt;y</string>" + tail},
    };
    for (const auto& [command, expected] : requests)
    {
        const size_t before = Invokes("CallFunction").size();
        EXPECT_EQ(Call(command), "0");
        auto got = Invokes("CallFunction");
        // Exactly one more request than before, so the last entry surely belongs to this command
        // and is not left over from the previous one.
        ASSERT_EQ(got.size(), before + 1) << command;
        EXPECT_EQ(FirstString(got.back()), expected);
    }

    // callFunction2 hands the request on unchanged and answers the movie's reply.
    const std::string raw = "<invoke name=\"g\" returntype=\"xml\"><arguments><string>1</string></arguments></invoke>";
    EXPECT_EQ(
        Call(R"(["kro.Forms.callFunction2","main","<invoke name=\"g\" returntype=\"xml\"><arguments><string>1</string></arguments></invoke>"])"),
        R"("<string>g<\/string>")");
    // Nothing is escaped on this path; the caller supplies finished XML.
    EXPECT_EQ(FirstString(Invokes("CallFunction").back()), raw);
}

TEST_F(Forms, CloseHidesOtherFormsWhileTheExitHandlerIsOn)
{
    Open(0, "main");
    Open(2, "second");
    App::GetSingleton().m_exitHandlerOn = true;
    EXPECT_EQ(Call(R"(["kro.Forms.close","second"])"), "0");
    EXPECT_EQ(Call(R"(["kro.Forms.get_visible","second"])"), "false");
    // Hidden is not closed: the form can still be found by its name.
    EXPECT_NE(CommandCentre::GetSingleton().FindForm("second"), nullptr);
    App::GetSingleton().m_exitHandlerOn = false;
    EXPECT_EQ(Call(R"(["kro.Forms.close","second"])"), "0");
    // Polled, because the window goes away through the event loop after the command has answered.
    EXPECT_TRUE(PumpFor([] { return CommandCentre::GetSingleton().FindForm("second") == nullptr; }));
    // Once the form is gone its name is unknown, and the getter answers its neutral result.
    EXPECT_EQ(Call(R"(["kro.Forms.get_title","second"])"), "\"\"");
}

// close on form windows of the program's own kind: with the exit handler on,
// form 0 stays and its movie gets "onAppExit", another form is only hidden;
// with it off the form closes.
TEST_F(Forms, CloseFollowsTheExitHandler)
{
    // The assignment alone would build the new harness before destroying the old one; resetting
    // first keeps the two from existing together.
    h.reset();
    h = std::make_unique<CommandHarness>(
        std::vector<module_t*>{kroForms::GetModule(), kroApplication::GetModule()});
    const std::string movie = dir.file("movie.swf");
    WriteFileBytes(movie, swf::Builder().Version(10).End().Fws());
    VornFormOSX* forms[2];
    for (int id : {0, 1})
    {
        auto rec = std::make_unique<CPackageForm>();
        // Stops the test before a window is built on a record that has no movie.
        ASSERT_TRUE(rec->PackSWF(wxString::FromUTF8(movie).ToStdWstring()));
        rec->m_name = id == 0 ? L"main" : L"second";
        rec->m_width = 320;
        rec->m_height = 240;
        rec->m_visible = true;
        rec->m_title = L"Form";
        createParams_t params;
        // The window gets the bare record pointer while the fixture keeps ownership. Form 0 stands
        // at x = 100 and form 1 at x = 500, so windows 320 wide do not overlap at first.
        forms[id] = new VornFormOSX(params, nullptr, rec.get(), nullptr, id, "Form", wxPoint(100 + 400 * id, 100),
                                    wxSize(320, 240), wxDEFAULT_FRAME_STYLE, "VornFormOSX");
        // Moving the unique_ptr leaves the record at its address, so the pointer given to the
        // window stays valid.
        records.push_back(std::move(rec));
        // Creates the application object on each form before the events are checked; -1 would mean
        // that it was refused.
        ASSERT_NE(h->Call(R"(["kro.Application.create"])", id, 7), "-1");
        ASSERT_TRUE(PumpFor([&] { return forms[id]->IsShownOnScreen(); }));
    }
    Settle();

    App::GetSingleton().m_exitHandlerOn = true;
    // The count at the end covers just what the closes below cause.
    h->ClearEvents();
    EXPECT_EQ(Call(R"(["kro.Forms.close","main"])"), "0");
    EXPECT_TRUE(h->WaitForEvent("onAppExit", 2000));
    EXPECT_TRUE(forms[0]->IsShown());
    EXPECT_EQ(Call(R"(["kro.Forms.close","second"])"), "0");
    EXPECT_EQ(Call(R"(["kro.Forms.get_visible","second"])"), "false");
    // Waits before checking that something did not happen; an event still under way would
    // otherwise be missed.
    Settle(200);
    EXPECT_TRUE(h->EventsNamed("onFormClose").empty());
    EXPECT_EQ(Call(R"(["kro.Forms.get_visible","main"])"), "true");
    // Still one: hiding the second form did not report an exit of its own.
    EXPECT_EQ(h->EventsNamed("onAppExit").size(), 1u);

    App::GetSingleton().m_exitHandlerOn = false;
    // The form is hidden at this point, and close must still find it by name and really close it.
    EXPECT_EQ(Call(R"(["kro.Forms.close","second"])"), "0");
    EXPECT_TRUE(PumpFor([] { return CommandCentre::GetSingleton().FindForm("second") == nullptr; }));
    EXPECT_NE(CommandCentre::GetSingleton().FindForm("main"), nullptr);
}

// Every command with a wrong count, and with a name no open form has (or in
// other letter case), answers its neutral result and leaves the form alone.
TEST_F(Forms, WrongCountsAndUnknownNamesAnswerNeutral)
{
    RealForm* form = Open(1, "main");
    const wxString title = form->GetTitle();
    const wxPoint pos = form->GetPosition();
    const wxSize size = form->GetSize();
    // count includes the form name, so addMask with 4 takes the name and three more. create,
    // showModal and get_isCreated are left out, because their answers do not depend on the
    // arguments; they follow after the loop.
    struct Command
    {
        const char* name;
        int count;
        const char* neutral;
    } commands[] = {
        {"addMask", 4, "0"},        {"callFunction", 4, "0"},   {"callFunction2", 2, "\"\""},
        {"close", 1, "0"},          {"constraints", 5, "0"},    {"dndDisable", 1, "0"},
        {"dndEnable", 1, "0"},      {"goToFrame", 2, "0"},      {"goToLabel", 2, "0"},
        {"hide", 1, "0"},           {"hideCaption", 2, "0"},    {"hideMask", 1, "0"},
        {"hideStatusBar", 1, "0"},  {"maximize", 1, "0"},       {"minimize", 1, "0"},
        {"restore", 1, "0"},        {"setFocus", 1, "0"},       {"setStatusBarText", 2, "0"},
        {"shake", 2, "0"},          {"show", 1, "0"},           {"showFullScreen", 2, "0"},
        {"showInScreen", 2, "0"},   {"showMask", 2, "0"},       {"showStatusBar", 1, "0"},
        {"startDrag", 1, "0"},      {"stopDrag", 1, "0"},       {"get_alpha", 1, "0"},
        {"set_alpha", 2, "0"},      {"get_height", 1, "0"},     {"set_height", 2, "0"},
        {"get_name", 1, "\"\""},    {"set_showMaxBtn", 2, "0"}, {"set_showMinBtn", 2, "0"},
        {"set_showSysBtn", 2, "0"}, {"get_title", 1, "\"\""},   {"set_title", 2, "0"},
        {"get_visible", 1, "false"}, {"set_visible", 2, "0"},   {"get_width", 1, "0"},
        {"set_width", 2, "0"},      {"get_windowState", 1, "\"\""}, {"get_x", 1, "0"},
        {"set_x", 2, "0"},          {"get_y", 1, "0"},          {"set_y", 2, "0"},
    };
    // Taken before the loop, so that a command which slipped through to the movie would raise the
    // sum.
    const size_t invokes = Invokes("CallFunction").size() + Invokes("GotoFrame").size();
    // Arguments are JSON text already, which is why the names passed in carry their own quotes.
    auto call = [&](const std::string& command, const std::vector<std::string>& args) {
        std::string json = "[\"kro.Forms." + command + "\"";
        for (const std::string& a : args)
            json += "," + a;
        return Call(json + "]");
    };
    for (const Command& c : commands)
    {
        // Extra arguments are ints (for a string slot they read as text "1").
        std::vector<std::string> right = {"\"main\""};
        for (int i = 1; i < c.count; ++i)
            right.push_back("1");
        std::vector<std::string> more = right;
        more.push_back("1");
        std::vector<std::string> fewer(right.begin(), right.end() - 1);
        std::vector<std::string> unknown = right;
        unknown[0] = "\"nosuch\"";
        std::vector<std::string> otherCase = right;
        otherCase[0] = "\"Main\"";
        for (const auto* args : {&more, &fewer, &unknown, &otherCase})
            EXPECT_EQ(call(c.name, *args), c.neutral) << c.name << " with " << args->size() << " arguments";
    }
    // The fixed answers ignore their arguments.
    EXPECT_EQ(Call(R"(["kro.Forms.create","x",1,2])"), "-1");
    EXPECT_EQ(Call(R"(["kro.Forms.create"])"), "-1");
    EXPECT_EQ(Call(R"(["kro.Forms.showModal"])"), "0");
    EXPECT_EQ(Call(R"(["kro.Forms.get_isCreated",1])"), "true");
    EXPECT_EQ(Call(R"(["kro.Forms.constraints",800,600,200,100])"), "0"); // the name missing

    // Many commands act on the window later than they answer, so the form is compared with its
    // starting state after a pause.
    Settle();
    EXPECT_TRUE(form->IsShown());
    EXPECT_EQ(form->GetTitle(), title);
    EXPECT_EQ(form->GetPosition(), pos);
    EXPECT_EQ(form->GetSize(), size);
    EXPECT_EQ(form->GetStatusBar(), nullptr);
    EXPECT_EQ(Invokes("CallFunction").size() + Invokes("GotoFrame").size(), invokes);
    EXPECT_NE(CommandCentre::GetSingleton().FindForm("main"), nullptr);
}

// A command from the asynchronous thread whose form closes before the main
// thread gets to it answers neutral.
TEST_F(Forms, FormClosedWhileAnAsynchronousCommandWaits)
{
    RealForm* form = Open(1, "main");
    // Queued before the worker starts, so the close runs ahead of the work the worker hands over.
    CommandCentre::GetSingleton().CallAfter([form] { form->Close(); });
    // Empty to begin with, so a call that did not come back cannot be mistaken for a neutral
    // answer.
    std::string width, title, state;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        width = h->CallAsyncHere(R"(["kro.Forms.get_width","main"])");
        title = h->CallAsyncHere(R"(["kro.Forms.get_title","main"])");
        state = h->CallAsyncHere(R"(["kro.Forms.get_windowState","main"])");
        // The answer is not looked at; what counts is that the command returns, since done is set
        // after it.
        h->CallAsyncHere(R"(["kro.Forms.shake","main",3])");
        done = true;
    });
    // An EXPECT lets the test go on to the join after a timeout; leaving with the thread still
    // joinable would end the program.
    EXPECT_TRUE(PumpFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_EQ(width, "0");
    EXPECT_EQ(title, "\"\"");
    EXPECT_EQ(state, "\"\"");
    EXPECT_EQ(CommandCentre::GetSingleton().FindForm("main"), nullptr);
}
