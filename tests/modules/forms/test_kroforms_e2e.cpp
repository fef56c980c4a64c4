// kro.Forms and kro.Flash through the real program: a movie's script drives
// its forms and its own movie, and the stand-in's transcript shows what came
// back and what reached the plug-in.
#include "e2e.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <map>

namespace
{
// Plays small scripted movies in the complete program and checks the transcript it leaves behind.
// A script goes through Movie into main.swf, Play packs it with an idle second form and runs the
// package, and the Result carries the exit status and the transcript lines. Answers then pairs
// marked calls with their values, while FirstString unwraps the requests that reached the plug-in.
// The tests check the status first, because the other checks mean little if the script did not
// reach its quit.
std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(320, 240).Script(script).End().Fws();
}

// The answer of the call after each "mark <label>" line.
std::map<std::string, std::string> Answers(const e2e::Result& r)
{
    std::map<std::string, std::string> out;
    std::string label;
    for (const std::string& line : r.transcript)
    {
        // "mark x" followed by "value 210" gives out["x"] = "210". The prefixes are 5 and 6
        // characters long, which is what the substr calls cut.
        if (line.rfind("mark ", 0) == 0)
            label = line.substr(5);
        else if (line.rfind("value ", 0) == 0 && !label.empty())
        {
            out[label] = line.substr(6);
            // Forgetting the label drops the values of later unmarked calls; otherwise the answer
            // of a following setter would overwrite the one just stored.
            label.clear();
        }
    }
    return out;
}

std::string FirstString(const std::string& jsonArray)
{
    json_object* j = json_tokener_parse(jsonArray.c_str());
    // Text that does not parse, or an empty array, gives an empty string. The characters belong to
    // the JSON object, so they are copied into s before the object is released.
    std::string s = j && json_object_array_length(j) > 0 ? json_object_get_string(json_object_array_get_idx(j, 0))
                                                         : std::string();
    json_object_put(j);
    return s;
}

// Runs a package of two forms, "main" playing the script and "second" idle.
e2e::Result Play(const std::string& script)
{
    e2e::Bundle app;
    // The names given here are the ones the form descriptions below refer to, so the two must
    // change together.
    app.File("idle.swf", Movie("sleep 1\n"));
    app.File("main.swf", Movie(script));
    std::string error;
    if (!app.Make(R"({"forms": [
  {"name": "main", "title": "Main", "width": 400, "height": 300, "border": 1, "swf": {"file": "main.swf"}},
  {"name": "second", "title": "Second", "width": 300, "height": 200, "swf": {"file": "idle.swf"}}]})",
                  &error))
    {
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and the status of -1 stops the calling test at its own status check.
        ADD_FAILURE() << error;
        e2e::Result none;
        none.status = -1;
        return none;
    }
    return app.Run(60000);
}
} // namespace

// Setters are sent without a mark, so their answers are dropped; the sleeps give the window
// manager time to act before a marked getter reads the result. The answers are JSON text, which is
// why expected strings keep their quotes and numbers have none.
TEST(FormsEndToEnd, PropertiesStateAndConstraints)
{
    // The window manager places the window when it first maps it, which
    // the toolkit holds back until it knows the frame sizes: wait for that.
    e2e::Result r = Play(R"(sleep 2500
call ["kro.Forms.set_x","main",210]
call ["kro.Forms.set_y","main",130]
call ["kro.Forms.set_width","main",500]
call ["kro.Forms.set_height","main",320]
call ["kro.Forms.set_title","main","Grüße <&>"]
sleep 400
mark x
call ["kro.Forms.get_x","main"]
mark y
call ["kro.Forms.get_y","main"]
mark width
call ["kro.Forms.get_width","main"]
mark height
call ["kro.Forms.get_height","main"]
mark title
call ["kro.Forms.get_title","main"]
mark name
call ["kro.Forms.get_name","main"]
mark alpha
call ["kro.Forms.get_alpha","main"]
call ["kro.Forms.set_visible","second",false]
mark hidden
call ["kro.Forms.get_visible","second"]
call ["kro.Forms.show","second"]
mark shown
call ["kro.Forms.get_visible","second"]
mark normal
call ["kro.Forms.get_windowState","main"]
call ["kro.Forms.minimize","main"]
sleep 600
mark minimised
call ["kro.Forms.get_windowState","main"]
call ["kro.Forms.restore","main"]
sleep 600
mark restored
call ["kro.Forms.get_windowState","main"]
call ["kro.Forms.maximize","main"]
sleep 600
mark maximised
call ["kro.Forms.get_windowState","main"]
call ["kro.Forms.restore","main"]
sleep 600
mark unmaximised
call ["kro.Forms.get_windowState","main"]
call ["kro.Forms.constraints","main",800,600,200,100]
call ["kro.Forms.set_width","main",1000]
sleep 300
mark clamped
call ["kro.Forms.get_width","main"]
call ["kro.Forms.set_height","main",20]
sleep 300
mark clampedHeight
call ["kro.Forms.get_height","main"]
mark wrongCount
call ["kro.Forms.get_width","main",1]
mark otherCase
call ["kro.Forms.get_name","Main"]
quit 0
)");
    ASSERT_EQ(r.status, 0) << r.Describe();
    auto a = Answers(r);
    // The limits are at most 800 by 600 and at least 200 by 100, so a width of 1000 ends as 800
    // and a height of 20 as 100.
    const std::map<std::string, std::string> expected = {
        {"x", "210"},           {"y", "130"},             {"width", "500"},         {"height", "320"},
        {"title", "\"Grüße <&>\""}, {"name", "\"main\""}, {"alpha", "255"},      {"hidden", "false"},
        {"shown", "true"},    {"clamped", "800"},     {"clampedHeight", "100"}, {"normal", "\"nor\""},
        {"minimised", "\"min\""}, {"restored", "\"nor\""}, {"maximised", "\"max\""}, {"unmaximised", "\"nor\""},
        {"wrongCount", "0"},
    };
    for (const auto& [label, value] : expected)
        EXPECT_EQ(a[label], value) << label << "\n" << r.Describe();
    // A label without an answer would read as empty text without quotes, so this also proves that
    // the call did answer.
    EXPECT_EQ(a["otherCase"], "\"\"");
}

// The script's kro.Flash commands name id 0, which is what the one create before them hands out.
TEST(FormsEndToEnd, MovieCallsReachThePlugin)
{
    e2e::Result r = Play(R"(call ["kro.Forms.callFunction","main","f","a,b,c",","]
call ["kro.Forms.callFunction","main","f","a,,b",","]
call ["kro.Forms.callFunction","main","f","a,b,",","]
call ["kro.Forms.callFunction","main","f","",","]
call ["kro.Forms.callFunction","main","g\"h","x</string><string>y&z",","]
call ["kro.Forms.goToFrame","main",7]
call ["kro.Forms.goToLabel","main","intro"]
call ["kro.Flash.create"]
call ["kro.Flash.setVar",0,"score","42"]
mark var
call ["kro.Flash.getVar",0,"score"]
call ["kro.Flash.loadMovie",0,0,"other.swf"]
call ["kro.Flash.callFunction",0,"f","1 2"," "]
mark reply
call ["kro.Forms.callFunction2","main","<invoke name=\"k\" returntype=\"xml\"><arguments></arguments></invoke>"]
quit 0
)");
    ASSERT_EQ(r.status, 0) << r.Describe();

    std::vector<std::string> requests;
    // "invoke CallFunction " is 20 characters long. Decoding the first argument removes the JSON
    // escapes, so the expected requests below are plain XML.
    for (const std::string& line : r.Starting("invoke CallFunction "))
        requests.push_back(FirstString(line.substr(20)));
    const std::string head = "<invoke name=\"f\" returntype=\"xml\"><arguments>";
    const std::string tail = "</arguments></invoke>";
    // The list is in script order and mixes both modules: the sixth entry is kro.Flash splitting
    // "1 2" at the space, the last is callFunction2's own text. An empty token in the middle stays
    // as an empty string, one after the last separator is dropped. Comparing whole vectors also
    // catches a request too many.
    const std::vector<std::string> expected = {
        head + "<string>a</string><string>b</string><string>c</string>" + tail,
        head + "<string>a</string><string></string><string>b</string>" + tail,
        head + "<string>a</string><string>b</string>" + tail,
        head + tail,
        "<invoke name=\"g&quot;h\" returntype=\"xml\"><arguments><string>x&lt;/string&gt;&lt;string&gt;y&amp;z</string>" +
            tail,
        head + "<string>1</string><string>2</string>" + tail,
        "<invoke name=\"k\" returntype=\"xml\"><arguments></arguments></invoke>",
    };
    EXPECT_EQ(requests, expected) << r.Describe();
    EXPECT_TRUE(r.Has("invoke GotoFrame [7]")) << r.Describe();
    // The script gave just the label; the "/" target is added on the way to the plug-in.
    EXPECT_TRUE(r.Has(R"(invoke TGotoLabel ["/","intro"])")) << r.Describe();
    EXPECT_TRUE(r.Has(R"(invoke SetVariable ["score","42"])")) << r.Describe();
    EXPECT_TRUE(r.Has(R"(invoke LoadMovie [1,"other.swf"])")) << r.Describe();
    auto a = Answers(r);
    EXPECT_EQ(a["var"], "\"42\"");
    // The answer is compared as raw JSON, in which the slash is written with a backslash.
    EXPECT_EQ(a["reply"], R"("<string>k<\/string>")");
}

// Asynchronous commands on a form that closed before they ran answer their
// neutral results; the program goes on.
TEST(FormsEndToEnd, AsynchronousCommandsOnAClosedForm)
{
    e2e::Result r = Play(R"(callasync 1 ["kro.Forms.close","second"]
callasync 1 ["kro.Forms.shake","second",20]
callasync 1 ["kro.Forms.set_title","second","late"]
callasync 1 ["kro.Forms.showMask","second","/nonexistent.bmp"]
callasync 1 ["kro.Flash.create"]
sleep 500
mark gone
call ["kro.Forms.get_width","second"]
mark still
call ["kro.Forms.get_width","main"]
quit 0
)");
    ASSERT_EQ(r.status, 0) << r.Describe();
    auto a = Answers(r);
    EXPECT_EQ(a["gone"], "0") << r.Describe();
    // A missing answer would also turn into 0 here, so this fails too if the program stopped after
    // the first form had gone.
    EXPECT_GT(std::atoi(a["still"].c_str()), 0) << r.Describe();
}
