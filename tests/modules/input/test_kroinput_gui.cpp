// kro.Input.Mouse on a real form window: positions checked against what the
// X server says on a connection of the test's own, synthetic clicks as the
// stand-in plug-in's view receives them, and the pointer's hiding.
#include "flashhost/flashhost.h"
#include "harness.h"
#include "modules/input/kroinput.h"
#include "platform/pointer/pointer.h"
#include "realform.h"
#include "standin.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
// The X server's own view, not the program's connection.
class Server
{
public:
    Server() : m_dpy(XOpenDisplay(nullptr)) {}
    ~Server()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    explicit operator bool() const { return m_dpy != nullptr; }

    wxPoint Pointer()
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_dpy, DefaultRootWindow(m_dpy), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }
    void Warp(wxPoint p)
    {
        XWarpPointer(m_dpy, None, DefaultRootWindow(m_dpy), 0, 0, 0, 0, p.x, p.y);
        XSync(m_dpy, False);
    }
    // Where the window's corner is on the screen.
    wxPoint Origin(unsigned long window)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_dpy, window, DefaultRootWindow(m_dpy), 0, 0, &x, &y, &child);
        return {x, y};
    }

private:
    Display* m_dpy;
};

std::string Xy(wxPoint p) { return "[ " + std::to_string(p.x) + ", " + std::to_string(p.y) + " ]"; }

// Away from the form, which lies at (100, 100).
const wxPoint kAway(1200, 700);

class MouseModule : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    std::unique_ptr<CommandHarness> h;
    Server server;
    RealForm* main = nullptr;
    std::string id;

    void SetUp() override
    {
        ASSERT_TRUE(server);
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroInput::GetModule()});
        main = new RealForm(0, "main");
        wxTheApp->SetTopWindow(main);
        ASSERT_TRUE(PumpFor([&] { return main->IsShownOnScreen(); }));
        // The plug-in has drawn once, so it takes events.
        ASSERT_TRUE(transcript.WaitFor("draw", 5000, true));
        id = h->Call(R"(["kro.Input.Mouse.create"])"); // ids go on across the module's restarts
        ASSERT_GE(std::atoi(id.c_str()), 0) << id;
        server.Warp(kAway);
    }
    void TearDown() override
    {
        wxTheApp->SetTopWindow(nullptr);
        DestroyAllWindows();
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }

    std::string Mouse(const std::string& command, const std::string& args = "")
    {
        return h->Call("[\"kro.Input.Mouse." + command + "\"," + id + (args.empty() ? "" : ",") + args + "]");
    }
    wxPoint Client() { return server.Origin(XidOf(main)); }

    // The presses and releases the plug-in got: "down x y button".
    std::vector<std::string> Buttons()
    {
        std::vector<std::string> out;
        for (const std::string& line : transcript.Lines())
            if (line.rfind("mouse down ", 0) == 0 || line.rfind("mouse up ", 0) == 0)
                out.push_back(line.substr(6, line.rfind(' ') - 6));
        return out;
    }
    bool ButtonsBecome(const std::vector<std::string>& expected)
    {
        const bool ok = PumpFor([&] { return Buttons() == expected; }, 3000);
        if (!ok)
            for (const std::string& line : transcript.Lines())
                if (line.rfind("mouse", 0) == 0 || line.rfind("setwindow", 0) == 0)
                    ADD_FAILURE() << line;
        return ok;
    }
};
} // namespace

TEST_F(MouseModule, PositionsAreTheTopWindowsClientCoordinatesAndTheScreens)
{
    EXPECT_EQ(Mouse("getPosition"), Xy(kAway));
    EXPECT_EQ(Mouse("setPosition", "0,0"), "0");
    EXPECT_EQ(server.Pointer(), Client());
    EXPECT_EQ(Mouse("getPosition"), Xy(Client()));
    EXPECT_EQ(Mouse("setPosition", "25,40"), "0");
    EXPECT_EQ(server.Pointer(), Client() + wxPoint(25, 40));
    EXPECT_EQ(Mouse("getPosition"), Xy(Client() + wxPoint(25, 40)));

    // Any JSON value as a coordinate reads as an integer.
    EXPECT_EQ(Mouse("setPosition", R"("7",12.9)"), "0");
    EXPECT_EQ(server.Pointer(), Client() + wxPoint(7, 12));
    EXPECT_EQ(Mouse("setPosition", R"(null,[3])"), "0");
    EXPECT_EQ(server.Pointer(), Client());

    // Wrong counts and unknown ids: the neutral answers, the pointer stays.
    server.Warp(kAway);
    EXPECT_EQ(Mouse("getPosition", "1"), "[ ]");
    EXPECT_EQ(h->Call(R"(["kro.Input.Mouse.getPosition",424242])"), "[ ]");
    EXPECT_EQ(Mouse("setPosition", "1"), "0");
    EXPECT_EQ(h->Call(R"(["kro.Input.Mouse.setPosition",424242,1,1])"), "0");
    EXPECT_EQ(server.Pointer(), kAway);
}

// The click and the pointer's return go out on one connection in order, so
// the click lands at the point asked for even though the pointer is back
// before the program reads its events.
TEST_F(MouseModule, GeneratedClicksReachTheWindowAndThePointerReturns)
{
    EXPECT_EQ(Mouse("generateEvent", R"("LC",10,12,true)"), "0");
    EXPECT_EQ(server.Pointer(), kAway);
    EXPECT_TRUE(ButtonsBecome({"down 10 12 0", "up 10 12 0"})) << transcript.Lines().size();

    EXPECT_EQ(Mouse("generateEvent", R"("RC",150,90,true)"), "0");
    EXPECT_EQ(server.Pointer(), kAway);
    EXPECT_TRUE(ButtonsBecome({"down 10 12 0", "up 10 12 0", "down 150 90 1", "up 150 90 1"}));

    // Without restore the pointer stays where it clicked.
    EXPECT_EQ(Mouse("generateEvent", R"("LC",200,30,false)"), "0");
    EXPECT_EQ(server.Pointer(), Client() + wxPoint(200, 30));
    EXPECT_TRUE(ButtonsBecome(
        {"down 10 12 0", "up 10 12 0", "down 150 90 1", "up 150 90 1", "down 200 30 0", "up 200 30 0"}));
}

// Once a command has answered, another client that asks the server at once
// sees the pointer where the command left it.
TEST_F(MouseModule, OtherClientsSeeThePointerOnceACommandAnswers)
{
    struct Step
    {
        const char* command;
        std::string args;
        wxPoint expected; // from the client origin
    };
    const wxPoint origin = Client();
    for (int round = 0; round < 10; ++round)
    {
        const wxPoint at(30 + 15 * round, 20 + 8 * round), start(5, 5);
        const std::string xy = std::to_string(at.x) + "," + std::to_string(at.y);
        for (const Step& step : {
                 Step{"setPosition", "5,5", start},
                 Step{"setPosition", xy, at},
                 Step{"generateEvent", R"("MC",5,5,false)", start},
                 Step{"generateEvent", R"("LDC",)" + xy + ",false", at},
                 Step{"generateEvent", R"("MC",5,5,true)", at},
                 Step{"generateEvent", R"("LC",5,5,true)", at},
                 Step{"generateEvent", R"("RC",5,5,false)", start},
                 Step{"generateEvent", R"("LC",)" + xy + ",false", at},
                 Step{"generateEvent", R"("RC",5,5,true)", at},
             })
        {
            EXPECT_EQ(Mouse(step.command, step.args), "0");
            EXPECT_EQ(server.Pointer(), origin + step.expected) << step.command << " " << step.args;
        }
    }
}

TEST_F(MouseModule, OtherKindsMoveOrDoNothing)
{
    struct Case
    {
        const char* args;
        wxPoint expected; // from the client origin, or kAway
        bool moved;
    } cases[] = {
        {R"("MC",40,50,false)", {40, 50}, true},   {R"("LDC",60,70,false)", {60, 70}, true},
        {R"("MC",40,50,true)", {}, false},         {R"("lc",40,50,false)", {}, false},
        {R"("rc",40,50,false)", {}, false},        {R"("",40,50,false)", {}, false},
        {R"("LC ",40,50,false)", {}, false},       {R"(5,40,50,false)", {}, false},
        {R"(null,40,50,false)", {}, false},        {R"(["LC"],40,50,false)", {}, false},
    };
    for (const Case& c : cases)
    {
        server.Warp(kAway);
        EXPECT_EQ(Mouse("generateEvent", c.args), "0") << c.args;
        EXPECT_EQ(server.Pointer(), c.moved ? Client() + c.expected : kAway) << c.args;
    }
    Settle(300);
    EXPECT_TRUE(Buttons().empty()) << Buttons()[0];
    EXPECT_EQ(Mouse("generateEvent", R"("LC",40,50)"), "0");
    EXPECT_EQ(h->Call(R"(["kro.Input.Mouse.generateEvent",424242,"LC",40,50,true])"), "0");
    EXPECT_EQ(server.Pointer(), kAway);
}

// From the asynchronous command thread the X work is done on the main thread.
TEST_F(MouseModule, GenerateEventCalledAsynchronously)
{
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            h->CallAsyncHere(R"(["kro.Input.Mouse.generateEvent",)" + id + R"(,"LC",33,44,true])");
            done = true;
        });
    EXPECT_TRUE(PumpFor([&] { return done.load(); }, 5000));
    worker.join();
    EXPECT_TRUE(ButtonsBecome({"down 33 44 0", "up 33 44 0"}));
    EXPECT_EQ(server.Pointer(), kAway);
}

// The server refuses a show that no hide of this client matched (an error
// that would end the program), so shows are counted against the hides.
TEST_F(MouseModule, HidesAndShowsAreCounted)
{
    EXPECT_EQ(Mouse("show", R"("main")"), "0");
    EXPECT_EQ(platform::pointer::HiddenCount(), 0);
    EXPECT_EQ(Mouse("hide", R"("main")"), "0");
    EXPECT_EQ(Mouse("hide", R"("main")"), "0");
    EXPECT_EQ(platform::pointer::HiddenCount(), 2);
    // Another form's name, another letter case, no form, other kinds of value: nothing.
    for (const char* name : {R"("Main")", R"("other")", R"("")", "null", "0", "[\"main\"]"})
    {
        EXPECT_EQ(Mouse("hide", name), "0") << name;
        EXPECT_EQ(Mouse("show", name), "0") << name;
    }
    EXPECT_EQ(platform::pointer::HiddenCount(), 2);
    EXPECT_EQ(Mouse("show", R"("main")"), "0");
    EXPECT_EQ(Mouse("show", R"("main")"), "0");
    EXPECT_EQ(Mouse("show", R"("main")"), "0");
    EXPECT_EQ(platform::pointer::HiddenCount(), 0);
    Settle(200);
    // The connection is still good.
    EXPECT_EQ(Mouse("setPosition", "5,6"), "0");
    EXPECT_EQ(Mouse("getPosition"), Xy(Client() + wxPoint(5, 6)));
}

TEST_F(MouseModule, JoystickCommandsAnswerFixedValues)
{
    EXPECT_EQ(h->Call(R"(["kro.Input.Joystick.create"])"), "-1");
    EXPECT_EQ(h->Call(R"(["kro.Input.Joystick.create",1,2])"), "-1");
    EXPECT_EQ(h->Call(R"(["kro.Input.Joystick.enable",1,2])"), "0");
    EXPECT_EQ(h->Call(R"(["kro.Input.Joystick.disable"])"), "0");
    EXPECT_EQ(h->Call(R"(["kro.Input.Joystick.setKey",1,65])"), "0");
}
