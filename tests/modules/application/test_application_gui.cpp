// kro.Application's window commands on real form windows under the test
// display's window manager, read back from X; and the splash's close
// reaching every Application object.
#include "app.h"
#include "flashhost/flashhost.h"
#include "harness.h"
#include "krosplash.h"
#include "modules/application/kroapplication.h"
#include "realform.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace
{
// Sends JSON commands to the application module and checks their effect on two live forms: one
// registered as the main form, the other there to show that it is left alone. SetUp starts the
// flash host, then the harness and the forms, and creates one object whose id the call helpers
// insert into later commands. The window manager applies state changes in its own time, so checks
// on them pump events until a condition holds or a timeout passes. The main form pointer lives in
// a singleton shared beyond the fixture, so TearDown clears it before the windows go.
class ApplicationWindows : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    std::unique_ptr<CommandHarness> h;
    RealForm* main = nullptr;
    RealForm* second = nullptr;
    std::string m_app;

    void SetUp() override
    {
        // Set before Initialise, so that whatever the host loads or starts already finds the path
        // in its environment.
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroApplication::GetModule()});
        // The requested places do not overlap: this form spans x 100 to 400, and the second begins
        // at x 600.
        main = Open(0, "main", wxPoint(100, 120));
        second = Open(1, "second", wxPoint(600, 300));
        App::GetSingleton().m_mainForm = main;
        // The object is made on the second form: window commands still act on the main one.
        m_app = h->Call(R"(["kro.Application.create"])", 1, 4);
        // The answer is the id as text; a negative one means no object was made, and "$A" would
        // then stand for nothing usable.
        ASSERT_GE(std::stoi(m_app), 0);
    }
    void TearDown() override
    {
        App::GetSingleton().m_mainForm = nullptr;
        DestroyAllWindows();
        // gtest runs TearDown even after a failed ASSERT in SetUp, so h may still be empty here;
        // resetting it then does nothing.
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }

    RealForm* Open(unsigned id, const std::string& name, wxPoint pos)
    {
        auto* form = new RealForm(id, name, 0, wxDEFAULT_FRAME_STYLE, pos, wxSize(300, 200));
        // A non-fatal check: the form is returned even if it never showed, so the pointer stays
        // valid for the caller.
        EXPECT_TRUE(PumpFor([&] { return form->IsShownOnScreen(); }));
        Settle();
        return form;
    }

    // "$A" in a call stands for the id of the object made in SetUp.
    std::string Call(std::string json)
    {
        // Searches from the start after each replacement and ends because a numeric id cannot
        // contain "$A". With id 3, [..,$A,true] becomes [..,3,true].
        for (size_t at; (at = json.find("$A")) != std::string::npos;)
            json.replace(at, 2, m_app);
        // The same 1 and 4 that the create call used; the splash events report them as form id and
        // object id.
        return h->Call(json, 1, 4);
    }
    // Brings back no answer, so callers have to watch for the effect itself.
    void CallAsync(std::string json)
    {
        for (size_t at; (at = json.find("$A")) != std::string::npos;)
            json.replace(at, 2, m_app);
        h->CallAsync(json, 1, 4);
    }
    // Repeats the call on each poll, so it suits queries and not commands that change something.
    bool Becomes(const std::string& json, const std::string& expected, int timeoutMs = 3000)
    {
        return PumpFor([&] { return Call(json) == expected; }, timeoutMs);
    }
    static bool HasState(wxWindow* frame, const std::string& state)
    {
        const auto states = NetWmState(frame);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
};

Display* Dpy() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Where the frame stands in the window manager's stacking list (0 is the bottom); -1 when absent.
int StackingIndex(wxWindow* frame)
{
    Display* d = Dpy();
    // Waits until the server has handled the requests sent so far. The window manager may still
    // lag behind, which is why callers poll the index.
    XSync(d, False);
    Atom type;
    int format = 0;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    int index = -1;
    // Xlib hands format 32 items over as C longs, even where those are 64 bits wide, hence the
    // cast to unsigned long below. The limit of 1024 counts 32-bit units, one per window.
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), 0, 1024,
                           False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data && format == 32)
    {
        const auto* windows = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < n; ++i)
            if (windows[i] == XidOf(frame))
                index = static_cast<int>(i);
    }
    // Outside the branch above, because data can be set even when the format is not the expected
    // one.
    if (data)
        XFree(data);
    return index;
}
} // namespace

TEST_F(ApplicationWindows, WindowCommandsActOnTheMainForm)
{
    EXPECT_EQ(Call(R"(["kro.Application.set_title",$A,"Gr\u00fc\u00dfe <&>"])"), "0");
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and the "e" is one.
    EXPECT_EQ(main->GetTitle().utf8_string(), "Gr\xc3\xbc\xc3\x9f" "e <&>");
    EXPECT_EQ(second->GetTitle(), "second");
    EXPECT_EQ(Call(R"(["kro.Application.get_title",$A])"), "\"Gr\xc3\xbc\xc3\x9f" "e <&>\"");

    EXPECT_EQ(Call(R"(["kro.Application.maximize",$A])"), "0");
    EXPECT_TRUE(PumpFor([&] { return HasState(main, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
    EXPECT_FALSE(HasState(second, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_EQ(Call(R"(["kro.Application.restore",$A])"), "0");
    EXPECT_TRUE(PumpFor([&] { return !HasState(main, "_NET_WM_STATE_MAXIMIZED_VERT"); }));

    EXPECT_EQ(Call(R"(["kro.Application.get_isMinimized",$A])"), "false");
    EXPECT_EQ(Call(R"(["kro.Application.minimize",$A])"), "0");
    EXPECT_TRUE(Becomes(R"(["kro.Application.get_isMinimized",$A])", "true"));
    EXPECT_TRUE(HasState(main, "_NET_WM_STATE_HIDDEN"));
    EXPECT_EQ(Call(R"(["kro.Application.restore",$A])"), "0");
    EXPECT_TRUE(Becomes(R"(["kro.Application.get_isMinimized",$A])", "false"));

    EXPECT_EQ(Call(R"(["kro.Application.set_windowStaysOnTop",$A,true])"), "0");
    EXPECT_TRUE(PumpFor([&] { return HasState(main, "_NET_WM_STATE_ABOVE"); }));
    // The flag is given as a number here and as a boolean above; both forms must be understood.
    EXPECT_EQ(Call(R"(["kro.Application.set_windowStaysOnTop",$A,0])"), "0");
    EXPECT_TRUE(PumpFor([&] { return !HasState(main, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_FALSE(HasState(second, "_NET_WM_STATE_ABOVE"));
}

// On the command thread the window work is handed to the main thread.
TEST_F(ApplicationWindows, WindowCommandsFromTheCommandThread)
{
    CallAsync(R"(["kro.Application.set_title",$A,"from the thread"])");
    // Pumping is what lets the handed-over work run; a blocking wait would hold up the very thread
    // it needs.
    EXPECT_TRUE(PumpFor([&] { return main->GetTitle() == "from the thread"; }));
    CallAsync(R"(["kro.Application.maximize",$A])");
    EXPECT_TRUE(PumpFor([&] { return HasState(main, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
    CallAsync(R"(["kro.Application.restore",$A])");
    EXPECT_TRUE(PumpFor([&] { return !HasState(main, "_NET_WM_STATE_MAXIMIZED_VERT"); }));

    // Taken once the window manager is done with the restore (it may move the frame a pixel late).
    SettledPosition(main);
    const wxPoint before(main->get_x(), main->get_y());
    CallAsync(R"(["kro.Application.shake",$A,5])");
    Settle(600);
    EXPECT_EQ(wxPoint(main->get_x(), main->get_y()), before);
    // Compared with the same starting point as the first shake, so a drift left by either one
    // shows.
    EXPECT_EQ(Call(R"(["kro.Application.shake",$A,3])"), "0");
    Settle(300);
    EXPECT_EQ(wxPoint(main->get_x(), main->get_y()), before);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_TRUE(h->Events().empty() || h->Events()[0].name.rfind("onForm", 0) == 0);
}

TEST_F(ApplicationWindows, BringToFrontAndSendToBack)
{
    second->Raise();
    // Puts the second form on top first, so that bringToFront has something to change. If neither
    // window is listed, -1 > -1 is false and the test ends here.
    ASSERT_TRUE(PumpFor([&] { return StackingIndex(second) > StackingIndex(main); })) << "the window manager stacks";

    EXPECT_EQ(Call(R"(["kro.Application.bringToFront",$A])"), "0");
    EXPECT_TRUE(PumpFor([&] { return StackingIndex(main) > StackingIndex(second); }));
    EXPECT_EQ(Call(R"(["kro.Application.sendToBack",$A])"), "0");
    EXPECT_TRUE(PumpFor([&] { return StackingIndex(main) < StackingIndex(second); }));

    // A hidden main form stays hidden.
    main->Hide();
    Settle();
    EXPECT_EQ(Call(R"(["kro.Application.bringToFront",$A])"), "0");
    // Gives a wrongly shown window time to appear before the check.
    Settle();
    EXPECT_FALSE(main->IsShown());
}

TEST_F(ApplicationWindows, SplashCloseReachesEveryApplicationObject)
{
    ASSERT_NE(h->Call(R"(["kro.Application.create"])", 0, 7), "-1");
    ASSERT_NE(h->Call(R"(["kro.Application.create"])", 0, 7), "-1");
    // Drops what came before, so the list below holds only events from the splash onwards.
    h->ClearEvents();
    wxImage image(8, 8);
    new kroSplash(wxBitmap(image), wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 200, nullptr, wxID_ANY,
                  wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    ASSERT_TRUE(h->WaitForEvent("onSplashClosed", 3000, 3));
    // Leaves time for a surplus event to arrive, which would make the list longer than the
    // expected three.
    Settle(200);
    std::vector<std::string> seen;
    for (const auto& e : h->EventsNamed("onSplashClosed"))
        seen.push_back(std::to_string(e.formId) + "/" + std::to_string(e.objectId) + " " + e.value);
    // In id order: the object on form 1, then form 0's two, each once.
    EXPECT_EQ(seen, (std::vector<std::string>{"1/4 {}", "0/7 {}", "0/7 {}"}));
}
