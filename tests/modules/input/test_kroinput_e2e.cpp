// kro.Input.Mouse through the real program under the window manager: the
// movie moves the pointer and clicks on its own form, the stand-in reports
// the clicks it received, and the test reads the pointer back from X.
#include "e2e.h"
#include "live.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <sstream>

namespace
{
std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(320, 240).Script(script).End().Fws();
}

// An X connection separate from the program's, for placing and reading the pointer. m_dpy is null
// when the display cannot be opened, and Where and Warp do not check it, so the test asserts it
// first.
class Pointer
{
public:
    Pointer() : m_dpy(XOpenDisplay(nullptr)) {}
    ~Pointer()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    std::string Where()
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // The root coordinates x and y are the ones used; the window-relative pair is only there
        // because the call needs somewhere to put it.
        XQueryPointer(m_dpy, DefaultRootWindow(m_dpy), &root, &child, &x, &y, &wx, &wy, &mask);
        return "[ " + std::to_string(x) + ", " + std::to_string(y) + " ]";
    }
    void Warp(int x, int y)
    {
        XWarpPointer(m_dpy, None, DefaultRootWindow(m_dpy), 0, 0, 0, 0, x, y);
        // Waits until the server has carried out the warp; otherwise the request could still sit
        // in Xlib's buffer when the program starts.
        XSync(m_dpy, False);
    }
    Display* m_dpy;
};

// "point 1 5 1 X Y" as the JSON array getPosition answers.
std::string PointAsAnswer(const std::string& line)
{
    // The four leading words are skipped, so "point 1 5 1 812 430" becomes "[ 812, 430 ]".
    std::istringstream in(line);
    std::string word, from, to, ok;
    int x = 0, y = 0;
    in >> word >> from >> to >> ok >> x >> y;
    return "[ " + std::to_string(x) + ", " + std::to_string(y) + " ]";
}
} // namespace

TEST(MouseEndToEnd, PositionsClicksAndHidingOnTheMoviesOwnForm)
{
    Pointer pointer;
    ASSERT_NE(pointer.m_dpy, nullptr);
    // This start position is what the first three getPosition answers are compared with.
    pointer.Warp(1300, 800);

    // The window manager places the window when it maps it: wait for that.
    const std::string script = R"(sleep 2500
call ["kro.Input.Mouse.create"]
mark start
call ["kro.Input.Mouse.getPosition",0]
call ["kro.Input.Mouse.generateEvent",0,"LC",20,30,true]
mark afterLeft
call ["kro.Input.Mouse.getPosition",0]
call ["kro.Input.Mouse.generateEvent",0,"RC",140,90,true]
call ["kro.Input.Mouse.generateEvent",0,"lc",60,70,true]
call ["kro.Input.Mouse.generateEvent",0,"Middle",60,70,false]
mark afterNothing
call ["kro.Input.Mouse.getPosition",0]
call ["kro.Input.Mouse.generateEvent",0,"MC",60,70,false]
mark afterMove
call ["kro.Input.Mouse.getPosition",0]
convert 60 70 1 5
call ["kro.Input.Mouse.hide",0,"main"]
call ["kro.Input.Mouse.hide",0,"main"]
call ["kro.Input.Mouse.show",0,"main"]
call ["kro.Input.Mouse.show",0,"main"]
call ["kro.Input.Mouse.show",0,"main"]
call ["kro.Input.Mouse.show",0,"Main"]
call ["kro.Input.Mouse.setPosition",0,0,0]
mark origin
call ["kro.Input.Mouse.getPosition",0]
convert 0 0 1 5
mark set
sleep 1500
quit 0
)";
    e2e::Bundle app;
    app.File("main.swf", Movie(script));
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [
  {"name": "main", "title": "Main", "width": 400, "height": 300, "border": 1, "swf": {"file": "main.swf"}}]})",
                         &error))
        << error;
    e2e::LiveRun run(app, 60000);
    // The script sleeps 1500 ms after this mark, which leaves time to read the pointer while the
    // program is still running.
    if (!run.WaitFor("mark set", 1, 30000))
        FAIL() << run.Finish().Describe();
    const std::string where = pointer.Where();
    e2e::Result r = run.Finish();
    ASSERT_EQ(r.status, 0) << r.Describe(); // alive after the lone show

    auto a = e2e::Answers(r.transcript);
    // Both clicks ask for the pointer to be restored, and "lc" and "Middle" do nothing, so the
    // position is the same at all three marks.
    EXPECT_EQ(a["start"], "[ 1300, 800 ]");
    EXPECT_EQ(a["afterLeft"], "[ 1300, 800 ]");
    EXPECT_EQ(a["afterNothing"], "[ 1300, 800 ]");
    // One line for each convert in the script, in order: first the form's point 60,70, then its
    // corner 0,0. They give the screen positions to expect without knowing where the window was
    // placed.
    std::vector<std::string> points = r.Starting("point 1 5 1 ");
    ASSERT_EQ(points.size(), 2u) << r.Describe();
    // "MC" without restore leaves the pointer at 60,70 of the form.
    EXPECT_EQ(a["afterMove"], PointAsAnswer(points[0]));
    // setPosition(0, 0) is the plug-in's corner, and X agrees.
    EXPECT_EQ(a["origin"], PointAsAnswer(points[1]));
    EXPECT_EQ(where, a["origin"]);

    std::vector<std::string> buttons;
    for (const std::string& line : r.transcript)
        if (line.rfind("mouse down ", 0) == 0 || line.rfind("mouse up ", 0) == 0)
            buttons.push_back(line);
    // Only "LC" at 20,30 and "RC" at 140,90 press a button, reported as 0 and 1. The "MC" move and
    // the unknown kinds must add no lines, so the whole list is compared.
    const std::vector<std::string> expected = {"mouse down 20 30 0 1", "mouse up 20 30 0 1", "mouse down 140 90 1 1",
                                               "mouse up 140 90 1 1"};
    EXPECT_EQ(buttons, expected) << r.Describe();
}
