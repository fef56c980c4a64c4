// kro.Input.Mouse on a real form window: positions checked against what the
// X server says on a connection of the test's own, synthetic clicks as the
// stand-in plug-in's view receives them, and the pointer's hiding.
#include "mousefixture.h"

#include "platform/pointer/pointer.h"

#include <atomic>
#include <thread>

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
