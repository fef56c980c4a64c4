// kro.Menu through the real program: a movie builds its form's menu bar,
// the test chooses items from it with the keyboard under the window manager,
// as a user does, and the stand-in's transcript shows which main-menu
// objects heard "onMenuClick".
#include "e2e.h"
#include "live.h"
#include "swfbuilder.h"
#include "xwindows.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace
{
std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(320, 240).Script(script).End().Fws();
}

// "objid name" for each onMenuClick event line.
std::vector<std::string> Clicks(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    const std::string prefix = "event onMenuClick ";
    for (const std::string& line : lines)
    {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::istringstream rest(line.substr(prefix.size()));
        std::string objid, json;
        rest >> objid;
        std::getline(rest >> std::ws, json);
        json_object* j = json_tokener_parse(json.c_str());
        json_object* name = nullptr;
        out.push_back(objid + " " +
                      (j && json_object_object_get_ex(j, "name", &name) ? json_object_get_string(name) : "?"));
        json_object_put(j);
    }
    return out;
}

// The form window titled title: raised and given the keyboard.
bool Activate(const std::string& title)
{
    int status = -1;
    const std::string found = e2e::Tool({"xdotool", "search", "--sync", "--name", "^" + title + "$"}, &status);
    if (status != 0 || found.empty())
        return false;
    const std::string window = found.substr(0, found.find('\n'));
    e2e::Tool({"xdotool", "windowactivate", "--sync", window}, &status);
    return status == 0;
}

void Keys(const std::vector<std::string>& keys)
{
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "150"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    e2e::Tool(argv);
}
} // namespace

// Item ids count across all forms; the 1007th item would get the id of the
// form's own exit item, were the toolkit's reserved ids not skipped.
TEST(MenuEndToEnd, ChoosingItemsRaisesOnMenuClickOnEveryMainMenuObjectOfTheForm)
{
    std::string bulk;
    for (int n = 0; n < 1002; ++n)
        bulk += "call [\"kro.Menu.Main.insertItem\",1,\"Bulk\",\"bulk " + std::to_string(n) + "\"]\n";
    // The other form's object and item come first, so the ids are known.
    const std::string other = R"(callobj 9 ["kro.Menu.Main.create"]
call ["kro.Menu.Main.insertHeader",0,"Other"]
call ["kro.Menu.Main.insertItem",0,"Other","Elsewhere"]
sleep 60000
)";
    const std::string main = R"(sleep 1500
callobj 7 ["kro.Menu.Main.create"]
callobj 8 ["kro.Menu.Main.create"]
call ["kro.Menu.Main.insertHeader",1,"&File"]
call ["kro.Menu.Main.insertHeader",2,"Tail"]
call ["kro.Menu.Main.insertHeader",1,"Bulk"]
call ["kro.Menu.Main.insertItem",1,"File","&Open\tCtrl+O"]
call ["kro.Menu.Main.insertItem",1,"File","Off"]
call ["kro.Menu.Main.insertItem",1,"File","Grüße <x> \"q\""]
call ["kro.Menu.Main.itemEnabled",1,"File","Off",false]
call ["kro.Menu.Main.itemChecked",2,"File","Grüße <x> \"q\"",true]
)" + bulk + R"(call ["kro.Menu.Main.insertItem",1,"Tail","Late"]
mark ready
wait onMenuClick 30000
wait onMenuClick 30000
wait onMenuClick 30000
wait onMenuClick 30000
wait onMenuClick 30000
wait onMenuClick 30000
quit 0
)";
    e2e::Bundle app;
    app.File("main.swf", Movie(main));
    app.File("other.swf", Movie(other));
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [
  {"name": "main", "title": "Main", "width": 500, "height": 400, "border": 1, "swf": {"file": "main.swf"}},
  {"name": "other", "title": "Other", "width": 300, "height": 200, "swf": {"file": "other.swf"}}]})",
                         &error))
        << error;

    e2e::LiveRun run(app, 120000);
    if (!run.WaitFor("mark ready", 1, 60000))
        FAIL() << run.Finish().Describe();
    ASSERT_TRUE(Activate("Main"));
    // F10 opens the first menu; the disabled item is skipped.
    const std::vector<std::vector<std::string>> choices = {
        {"F10", "Down", "Return"},                 // File > &Open
        {"F10", "Down", "Down", "Return"},         // File > Grüße (past Off)
        {"F10", "Right", "Down", "Return"},        // Tail > Late, the 1007th item
    };
    size_t events = 0;
    for (const auto& keys : choices)
    {
        Keys(keys);
        events += 2;
        EXPECT_TRUE(run.WaitFor("event onMenuClick ", events, 15000)) << keys[1] << " " << keys.size();
    }
    e2e::Result r = run.Finish();
    EXPECT_EQ(r.status, 0) << r.Describe();
    const std::vector<std::string> expected = {
        "7 &Open\tCtrl+O", "8 &Open\tCtrl+O", "7 Grüße <x> \"q\"", "8 Grüße <x> \"q\"", "7 Late", "8 Late",
    };
    EXPECT_EQ(Clicks(r.transcript), expected) << r.Describe();
}

namespace
{
// The payloads of the "onFormResize" events after the line "mark <label>".
std::vector<std::string> ResizesAfter(const std::vector<std::string>& lines, const std::string& label)
{
    std::vector<std::string> out;
    bool after = false;
    for (const std::string& line : lines)
    {
        if (line == "mark " + label)
            after = true;
        else if (after && line.rfind("event onFormResize ", 0) == 0)
            out.push_back(line.substr(line.find('{')));
    }
    return out;
}
} // namespace

// Headers added to and taken from a bar that stays keep the form's size and
// tell the movie nothing; taking the bar's last header away hides the bar,
// which changes the size, and that is told once per new size.
TEST(MenuEndToEnd, OnlyAChangedSizeRaisesOnFormResize)
{
    std::string kept;
    for (int n = 0; n < 20; ++n)
        kept += "call [\"kro.Menu.Main.insertHeader\",0,\"H" + std::to_string(n) +
                "\"]\ncall [\"kro.Menu.Main.removeHeader\",0,\"H" + std::to_string(n) + "\"]\n";
    const std::string main = R"(call ["kro.Application.create"]
callobj 0 ["kro.Menu.Main.create"]
sleep 1500
call ["kro.Menu.Main.insertHeader",0,"First"]
sleep 1500
mark kept
)" + kept + R"(mark keptdone
sleep 1500
mark last
call ["kro.Menu.Main.removeHeader",0,"First"]
sleep 120000
)";
    e2e::Bundle app;
    std::string error;
    ASSERT_TRUE(app.MakeOneForm(Movie(main), 400, 300, &error)) << error;
    e2e::LiveRun run(app, 120000);
    const bool told = run.WaitFor("mark last", 1, 60000) &&
                      [&]
                      {
                          for (int i = 0; i < 400; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
                              if (!ResizesAfter(run.Lines(), "last").empty())
                                  return true;
                          return false;
                      }();
    e2e::x::Screen screen;
    if (const unsigned long id = screen.Ok() ? screen.Find("Main") : 0)
        screen.AskClose(id);
    const e2e::Result r = run.Finish();
    ASSERT_TRUE(told) << r.Describe();
    EXPECT_FALSE(r.signalled) << r.Describe();

    const std::vector<std::string> all = ResizesAfter(r.transcript, "kept");
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_NE(all[i], all[i - 1]) << "the same size told twice: " << all[i];
    // Forty changes of the kept bar: at most a late answer of the window
    // manager to the first header, never one event per change.
    const std::vector<std::string> duringKept = ResizesAfter(r.transcript, "kept"),
                                   afterKept = ResizesAfter(r.transcript, "keptdone");
    EXPECT_LE(duringKept.size() - afterKept.size(), 1u) << r.Describe();
    EXPECT_FALSE(ResizesAfter(r.transcript, "last").empty()) << r.Describe();
}
