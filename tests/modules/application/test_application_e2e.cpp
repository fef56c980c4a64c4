// kro.Application through the real program: a movie's script asks about
// the program, its package and its environment, makes forms, extracts
// packaged files and speaks; the stand-in's transcript shows the answers
// and the events.
#include "e2e.h"
#include "package_writer.h"
#include "pulse.h"
#include "fakespeech.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(320, 240).Script(script).End().Fws();
}

// The events the movie received, as "name objectId payload".
std::vector<std::string> Events(const e2e::Result& r, const std::string& name)
{
    std::vector<std::string> out;
    // The space after the name keeps a longer event name with the same start from matching. "event
    // " is 6 characters, so "event onSayComplete 5 { }" becomes "onSayComplete 5 { }".
    for (const std::string& line : r.Starting("event " + name + " "))
        out.push_back(line.substr(6));
    return out;
}

// A text as the JSON writer writes it ("/" comes out as "\/").
std::string JsonText(const std::string& text)
{
    json_object* value = json_object_new_string(text.c_str());
    // The text belongs to the JSON object, so it has to be copied before json_object_put releases
    // it.
    const std::string out = json_object_to_json_string(value);
    json_object_put(value);
    return out;
}

// A missing file gives the same empty text as an empty one, so tests that care about the
// difference also ask fs::exists.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The description of a package with one form, "main", playing main.swf; hence every test writes a
// file of that name. extra holds further members without a leading comma or outer braces, and may
// be empty.
std::string Package(const std::string& extra)
{
    return R"({"forms": [{"name": "main", "title": "Main", "hideCaption": false, "swf": {"file": "main.swf"}}])" +
           (extra.empty() ? "" : "," + extra) + "}";
}

// A macro and not a function, because a failed ASSERT returns only from the function it stands in:
// from a helper, the test would go on to run a package that was not made. The do-while makes it
// one statement that needs its semicolon.
#define ASSERT_MADE(bundle, json)                                                                  \
    do                                                                                             \
    {                                                                                              \
        std::string error;                                                                         \
        ASSERT_TRUE((bundle).Make(json, &error)) << error;                                         \
    } while (0)

} // namespace

TEST(ApplicationEndToEnd, ProgramPackageAndEnvironment)
{
    e2e::Bundle app("Demo");
    // The program starts fresh, so the first Application has the id 0 and the script can use it
    // directly; 3 is an id that was never given out.
    app.File("main.swf", Movie(R"(call ["kro.Application.create"]
mark secure
call ["kro.Application.getSecureVar",0,"Key"]
mark secure case
call ["kro.Application.getSecureVar",0,"key"]
mark secure missing
call ["kro.Application.getSecureVar",0,"none"]
mark global
call ["kro.Application.getGlobalVar",0,"Name"]
mark global case
call ["kro.Application.getGlobalVar",0,"NAME"]
mark global missing
call ["kro.Application.getGlobalVar",0,"none"]
mark global unknown id
call ["kro.Application.getGlobalVar",3,"Name"]
mark global empty
call ["kro.Application.getGlobalVar",0,"Empty"]
mark env unset
call ["kro.Application.getEnvVar",0,"KRO_E2E_NEVER_SET"]
mark env empty
call ["kro.Application.getEnvVar",0,"KRO_E2E_EMPTY"]
mark env marker
call ["kro.Application.getEnvVar",0,"KRO_E2E_MARKER"]
mark env text
call ["kro.Application.getEnvVar",0,"KRO_E2E_TEXT"]
mark env set
call ["kro.Application.setEnvVar",0,"KRO_E2E_NEW","made here"]
mark env new
call ["kro.Application.getEnvVar",0,"KRO_E2E_NEW"]
mark arg 0
call ["kro.Application.getCMDParams",0,0]
mark arg 1
call ["kro.Application.getCMDParams",0,1]
mark arg 2
call ["kro.Application.getCMDParams",0,2]
mark arg 3
call ["kro.Application.getCMDParams",0,3]
mark arg -1
call ["kro.Application.getCMDParams",0,-1]
mark path
call ["kro.Application.get_path",0]
mark filename
call ["kro.Application.get_filename",0]
mark ieversion
call ["kro.Application.set_ieversion",99,7]
quit 0
)"));
    ASSERT_MADE(app, Package(R"("secureVars": {"Key": "s3cr\u00e9t"},
                                "globalVars": {"Name": "Gl\u00f6bal value", "Empty": ""})"));
    app.SetEnv("KRO_E2E_EMPTY", "");
    // The variable exists, but its value is the very text that getEnvVar answers with null.
    app.SetEnv("KRO_E2E_MARKER", "kro_notFound");
    app.SetEnv("KRO_E2E_TEXT", "t\xc3\xa9xt with = sign");
    // The program inherits this process's environment, so the variable must be absent here as
    // well.
    unsetenv("KRO_E2E_NEVER_SET");
    // GTK takes its own options out before the program sees its arguments.
    app.Arguments({"--class=KroTest", "first arg", "\xc3\xbcn\xc3\xaf"});
    e2e::Result r = app.Run();
    ASSERT_EQ(r.status, 0) << r.Describe();

    // Index 0 answers null and the arguments count from 1: with the --class option taken out,
    // "first arg" is 1 and the last one 2. An unknown name gives null, but an unknown object id
    // gives an empty text. The path ends with a slash.
    const std::map<std::string, std::string> expected = {
        {"secure", "\"s3cr\xc3\xa9t\""},
        {"secure case", "null"},
        {"secure missing", "null"},
        {"global", "\"Gl\xc3\xb6" "bal value\""},
        {"global case", "null"},
        {"global missing", "null"},
        {"global unknown id", "\"\""},
        {"global empty", "\"\""},
        {"env unset", "null"},
        {"env empty", "\"\""},
        {"env marker", "null"},
        {"env text", "\"t\xc3\xa9xt with = sign\""},
        {"env set", "0"},
        {"env new", "\"made here\""},
        {"arg 0", "null"},
        {"arg 1", "\"first arg\""},
        {"arg 2", "\"\xc3\xbcn\xc3\xaf\""},
        {"arg 3", "null"},
        {"arg -1", "null"},
        {"path", JsonText(app.Dir() + "/")},
        {"filename", "\"Demo.app\""},
        {"ieversion", "false"},
    };
    const auto answers = r.Answers();
    for (const auto& [label, value] : expected)
    {
        // Looked up with find so that a script that stopped early shows its transcript and does
        // not end in an exception.
        const auto it = answers.find(label);
        ASSERT_NE(it, answers.end()) << label << "\n" << r.Describe();
        EXPECT_EQ(it->second, value) << label;
    }
    // Nothing of a secure variable reaches the program's output.
    EXPECT_EQ(r.output.find("s3cr"), std::string::npos) << r.output;
}

// A stored code point that no text holds (U+110000, U+D800) reaches the movie
// as U+FFFD in valid UTF-8, the rest of the value with it.
TEST(ApplicationEndToEnd, VariableTextsWithCodePointsNoTextHolds)
{
    e2e::Bundle app;
    app.File("main.swf", Movie(R"(call ["kro.Application.create"]
mark global
call ["kro.Application.getGlobalVar",0,"Odd"]
mark secure
call ["kro.Application.getSecureVar",0,"Odd"]
mark surrogate
call ["kro.Application.getSecureVar",0,"Surrogate"]
mark astral
call ["kro.Application.getGlobalVar",0,"Astral"]
quit 0
)"));
    // Raw bytes in the description: the writer stores each sequence as one code point.
    const std::string odd = "a\xf4\x90\x80\x80" "b\xed\xa0\x80" "c", surrogate = "x\xed\xa0\x80y";
    ASSERT_MADE(app, Package(R"("secureVars": {"Odd": ")" + odd + R"(", "Surrogate": ")" + surrogate + R"("},
                                "globalVars": {"Odd": ")" + odd + R"(", "Astral": "\ud83d\ude00"})"));
    e2e::Result r = app.Run();
    ASSERT_EQ(r.status, 0) << r.Describe();
    const auto answers = r.Answers();
    const std::string replaced = "\"a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\"";
    // The first entry spells out its type so that the type of the whole list is known; the others
    // can then be plain braces.
    for (const auto& [label, value] : {std::pair<std::string, std::string>{"global", replaced},
                                       {"secure", replaced},
                                       {"surrogate", "\"x\xef\xbf\xbdy\""},
                                       {"astral", "\"\xf0\x9f\x98\x80\""}})
    {
        const auto it = answers.find(label);
        ASSERT_NE(it, answers.end()) << label << "\n" << r.Describe();
        EXPECT_EQ(it->second, value) << label;
    }
}

TEST(ApplicationEndToEnd, FormsMadeAtRunTimeAndTheExitCode)
{
    e2e::Bundle app;
    // Written first, because the main script needs its full path. Its single mark proves that the
    // new form really plays its movie.
    const std::string second = app.File("movies/second.swf", Movie("mark second form playing\n"));
    // The exit with the unknown id 4 is followed by 500 ms in which a wrong exit would show before
    // "still running". After the real exit the script sleeps for 20 s, so "not closed" is reached
    // only if the program did not end.
    app.File("main.swf", Movie(R"(call ["kro.Application.create"]
mark make
call ["kro.Application.createForm",0,"second","standard",)" + e2e::Quote(second) + R"(,30,40,240,180]
mark again
call ["kro.Application.createForm",0,"second","standard",)" + e2e::Quote(second) + R"(,30,40,240,180]
mark missing file
call ["kro.Application.createForm",0,"third","standard",)" + e2e::Quote(app.Dir() + "/none.swf") + R"(,0,0,100,100]
mark unknown style
call ["kro.Application.createForm",0,"fourth","round",)" + e2e::Quote(second) + R"(,0,0,100,100]
mark unknown id
call ["kro.Application.createForm",4,"fifth","standard",)" + e2e::Quote(second) + R"(,0,0,100,100]
mark names
call ["kro.Application.getFormNames",0]
call ["kro.Application.exitWithCode",4,9]
sleep 500
mark still running
call ["kro.Application.exitWithCode",0,42]
sleep 20000
mark not closed
)"));
    ASSERT_MADE(app, Package(""));
    // The limit lies well above the 20 s sleep, so a failed exit shows up as a mark in the
    // transcript and not as a run cut short.
    e2e::Result r = app.Run(60000);
    EXPECT_EQ(r.status, 42) << r.Describe();
    const auto answers = r.Answers();
    EXPECT_EQ(answers.at("make"), "true");
    EXPECT_EQ(answers.at("again"), "false") << "a second form of the same name";
    EXPECT_EQ(answers.at("missing file"), "false");
    EXPECT_EQ(answers.at("unknown style"), "false");
    EXPECT_EQ(answers.at("unknown id"), "false");
    // The refused third, fourth and fifth forms leave no name behind, and the repeated "second"
    // appears once.
    EXPECT_EQ(answers.at("names"), "[ \"main\", \"second\" ]");
    EXPECT_TRUE(r.Has("mark second form playing")) << r.Describe();
    EXPECT_TRUE(r.Has("mark still running")) << "an unknown id ends nothing\n" << r.Describe();
    EXPECT_FALSE(r.Has("mark not closed"));
}

// Every Application object on a form hears the form's window events, each
// once: two objects, two identical streams.
TEST(ApplicationEndToEnd, EachObjectOnAFormHearsItsWindowEvents)
{
    e2e::Bundle app;
    // The first sleep lets the events of the window's opening pass before either object exists;
    // otherwise one object might hear an event that the other came too late for. The wait ends at
    // the first resize event, so the second sleep collects any that follow.
    app.File("main.swf", Movie(R"(sleep 1500
callobj 7 ["kro.Application.create"]
callobj 8 ["kro.Application.create"]
call ["kro.Forms.set_width","main",520]
wait onFormResize 5000
sleep 1000
quit 0
)"));
    ASSERT_MADE(app, Package(""));
    e2e::Result r = app.Run();
    ASSERT_EQ(r.status, 0) << r.Describe();
    std::vector<std::string> seven, eight;
    // "onFormResize 7 " is 15 characters, and cutting them off leaves payloads that can be
    // compared. Whatever is not for object 7 lands in the other list, so an event for a wrong
    // object makes the two differ.
    for (const std::string& e : Events(r, "onFormResize"))
        (e.rfind("onFormResize 7 ", 0) == 0 ? seven : eight).push_back(e.substr(15));
    ASSERT_FALSE(seven.empty()) << r.Describe();
    EXPECT_EQ(seven, eight) << r.Describe();
    // Only the last event has to carry the final width, since sizes on the way may be reported
    // before it.
    EXPECT_NE(seven.back().find("\"width\": 520"), std::string::npos) << r.Describe();
}

TEST(ApplicationEndToEnd, LibraryExtractsPackagedFilesByteForByte)
{
    e2e::Bundle app;
    const std::string dir = app.Dir();
    // 13 bytes with the length given, since the first one is a NUL. The line ending and the byte
    // above 0x7F would show any handling as text.
    const std::string bin("\x00\xff\x10 binary\r\n\x80", 13);
    // The folder for "sub/n.txt" is made beforehand; "nofolder" is deliberately left out.
    fs::create_directories(dir + "/out/sub");
    // These two files are longer than the 13 and 0 bytes that are extracted over them, so bytes
    // left at the end would be noticed.
    app.File("long.bin", std::string(100, 'x'));
    app.File("long.txt", std::string(100, 'y'));
    auto q = [&](const std::string& name) { return e2e::Quote(dir + "/" + name); };
    // The synchronous calls come first and must cause no event. Each asynchronous call then waits
    // for its own event before the next one starts, which fixes the order of the four events
    // compared at the end; the last sleep leaves time for a surplus one.
    app.File("main.swf", Movie(R"(callobj 4 ["kro.Application.Library.create"]
mark all
call ["kro.Application.Library.extractAllToDir",0,)" + q("out") + R"(]
mark all missing folder
call ["kro.Application.Library.extractAllToDir",0,)" + q("nofolder") + R"(]
mark over longer
call ["kro.Application.Library.extractToFile",0,"a.bin",)" + q("long.bin") + R"(]
mark empty over longer
call ["kro.Application.Library.extractToFile",0,"empty.txt",)" + q("long.txt") + R"(]
mark name case
call ["kro.Application.Library.extractToFile",0,"A.bin",)" + q("never.bin") + R"(]
mark missing folder
call ["kro.Application.Library.extractToFile",0,"a.bin",)" + q("nofolder/a.bin") + R"(]
mark var
call ["kro.Application.Library.extractToVar",0,"utf16.txt"]
mark var case
call ["kro.Application.Library.extractToVar",0,"UTF16.txt"]
mark var empty
call ["kro.Application.Library.extractToVar",0,"empty.txt"]
callasync 4 ["kro.Application.Library.extractToVar",0,"utf16.txt"]
wait onComplete 5000
callasync 4 ["kro.Application.Library.extractToVar",0,"UTF16.txt"]
wait onIOError 5000
callasync 4 ["kro.Application.Library.extractToFile",0,"sub/n.txt",)" + q("async.txt") + R"(]
wait onComplete 5000
callasync 4 ["kro.Application.Library.extractAllToDir",0,)" + q("nofolder") + R"(]
wait onIOError 5000
sleep 300
quit 0
)"));
    // Has to be there before the package is made, which reads it by name.
    app.File("a.bin", bin);
    // The hex bytes are FF FE, the UTF-16 LE mark, then 68 00 and 69 00, so extractToVar must
    // answer "hi".
    ASSERT_MADE(app, Package(R"("files": [{"name": "a.bin", "data": {"file": "a.bin"}},
                                          {"name": "empty.txt", "data": ""},
                                          {"name": "sub/n.txt", "data": "nested"},
                                          {"name": "utf16.txt", "data": {"hex": "fffe68006900"}}])"));
    e2e::Result r = app.Run();
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::map<std::string, std::string> expected = {
        {"all", "true"},        {"all missing folder", "false"}, {"over longer", "true"},
        {"empty over longer", "true"}, {"name case", "false"},   {"missing folder", "false"},
        {"var", "\"hi\""},      {"var case", "\"\""},            {"var empty", "\"\""},
    };
    const auto answers = r.Answers();
    // A label that is absent compares as "(none)", so the remaining labels are still checked.
    for (const auto& [label, value] : expected)
        EXPECT_EQ(answers.count(label) ? answers.at(label) : "(none)", value) << label;

    EXPECT_EQ(Slurp(dir + "/out/a.bin"), bin);
    // Checked on its own because reading a missing file would also give an empty text.
    EXPECT_TRUE(fs::exists(dir + "/out/empty.txt"));
    EXPECT_EQ(fs::file_size(dir + "/out/empty.txt"), 0u);
    EXPECT_EQ(Slurp(dir + "/out/sub/n.txt"), "nested");
    // Extraction to a folder copies the bytes as they are, mark included; only extractToVar
    // decodes them.
    EXPECT_EQ(Slurp(dir + "/out/utf16.txt"), std::string("\xff\xfeh\0i\0", 6));
    EXPECT_EQ(Slurp(dir + "/long.bin"), bin) << "nothing of the longer file is left";
    EXPECT_EQ(fs::file_size(dir + "/long.txt"), 0u);
    EXPECT_FALSE(fs::exists(dir + "/never.bin"));
    EXPECT_FALSE(fs::exists(dir + "/nofolder"));
    EXPECT_EQ(Slurp(dir + "/async.txt"), "nested");
    // Only the asynchronous calls report, each once.
    std::vector<std::string> events;
    // Takes events of every name, so an unexpected kind fails the comparison too.
    for (const std::string& line : r.Starting("event "))
        events.push_back(line.substr(6));
    EXPECT_EQ(events, (std::vector<std::string>{"onComplete 4 { \"result\": \"hi\" }", "onIOError 4 { }",
                                                "onComplete 4 { }", "onIOError 4 { }"}))
        << r.Describe();
}

TEST(ApplicationEndToEnd, LibraryRefusesANameThatLeavesTheFolder)
{
    e2e::Bundle app;
    const std::string dir = app.Dir();
    // The target lies one level down, so that "../escape.txt" would land in deep, still within the
    // test's own folder, where it can be looked for.
    fs::create_directories(dir + "/deep/out");
    app.File("main.swf", Movie(R"(call ["kro.Application.Library.create"]
mark all
call ["kro.Application.Library.extractAllToDir",0,)" + e2e::Quote(dir + "/deep/out") + R"(]
quit 0
)"));
    ASSERT_MADE(app, Package(R"("files": [{"name": "../escape.txt", "data": "outside"},
                                          {"name": "ok.txt", "data": "inside"}])"));
    e2e::Result r = app.Run();
    ASSERT_EQ(r.status, 0) << r.Describe();
    // A label that is absent yields an empty text here, which also fails the comparison.
    EXPECT_EQ(r.Answers()["all"], "false") << r.Describe();
    EXPECT_FALSE(fs::exists(dir + "/deep/escape.txt"));
    // ok.txt is missing as well: the refused name ends the call before the harmless one is
    // written.
    EXPECT_TRUE(fs::is_empty(dir + "/deep/out"));
}

// A fake engine shows what the program hands to espeak-ng and when it ends it.
TEST(ApplicationEndToEnd, SpeechEndsTheRunningUtteranceWithoutItsEvent)
{
    e2e::Bundle app;
    const std::string dir = app.Dir();
    const std::string engine = app.File("bin/espeak-ng", kFakeSpeechEngine);
    // The program can start the script only if it is executable.
    fs::permissions(engine, fs::perms::owner_all);
    const std::string log = dir + "/speech.log";
    // The test's own PATH follows, because the script needs cat and sleep.
    app.SetEnv("PATH", dir + "/bin:" + std::getenv("PATH"));
    app.SetEnv("KRO_FAKE_SPEECH_LOG", log);
    // Four utterances, two events: the second call cuts the first after 500 ms, the second and
    // third end by themselves after 0.2 s, and quitting cuts the last. The second is called
    // asynchronously and the third is not, yet both report to object 5.
    app.File("main.swf", Movie(R"(callobj 5 ["kro.Application.create"]
call ["kro.Application.say",0,"long first words"]
sleep 500
callasync 5 ["kro.Application.say",0,"second: h\u00e9llo"]
wait onSayComplete 5000
sleep 500
call ["kro.Application.say",0,"third"]
wait onSayComplete 5000
call ["kro.Application.say",0,"long last words"]
sleep 500
quit 0
)"));
    ASSERT_MADE(app, Package(""));
    e2e::Result r = app.Run();
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(Events(r, "onSayComplete"), (std::vector<std::string>{"onSayComplete 5 { }", "onSayComplete 5 { }"}))
        << r.Describe();

    // The cut utterances never end by themselves, not even after the program has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    std::vector<std::string> lines, pids;
    std::istringstream in(Slurp(log));
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("start ", 0) == 0)
        {
            // The pid differs from run to run, so it is taken out: "start 812 -b 1 --stdin |third"
            // gives the pid 812 and the line "start -b 1 --stdin |third".
            const size_t space = line.find(' ', 6);
            pids.push_back(line.substr(6, space - 6));
            line = "start" + line.substr(space);
        }
        lines.push_back(line);
    }
    // The text arrives on standard input and not among the arguments, so one that begins with a
    // dash is not taken for an option. The two "long" texts have a start line but no end line.
    EXPECT_EQ(lines, (std::vector<std::string>{"start -b 1 --stdin |long first words",
                                               "start -b 1 --stdin |second: h\xc3\xa9llo", "end second: h\xc3\xa9llo",
                                               "start -b 1 --stdin |third", "end third",
                                               "start -b 1 --stdin |long last words"}));
    for (const std::string& pid : pids)
        EXPECT_NE(::kill(std::atoi(pid.c_str()), 0), 0) << "engine " << pid << " still runs";
}

// espeak-ng answers 0 even without any audio output: what reached the
// test server's sink is the proof.
TEST(ApplicationEndToEnd, SpeechReachesTheAudioSink)
{
    const std::string missing = PulseMissing();
    // The text says what is lacking for this test; an empty one means that the sound server can be
    // used.
    if (!missing.empty())
        GTEST_SKIP() << missing;
    e2e::Bundle app;
    // The sleep before speaking gives the recorder time to start listening.
    app.File("main.swf", Movie(R"(callobj 2 ["kro.Application.create"]
sleep 500
call ["kro.Application.say",0,"Hello, this is the projector speaking."]
wait onSayComplete 15000
quit 0
)"));
    ASSERT_MADE(app, Package(""));
    std::vector<int16_t> samples;
    std::string error;
    // Records in a thread of its own because Run returns only when the program has ended. The
    // thread writes samples and error, so neither may be read before the join.
    std::thread recorder([&] { samples = RecordSource(std::getenv("KRO_PULSE_MONITOR"), 9000, &error); });
    e2e::Result r = app.Run();
    // Comes before the first ASSERT: leaving the test with the thread still joinable would end the
    // whole test process.
    recorder.join();
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(Events(r, "onSayComplete"), std::vector<std::string>{"onSayComplete 2 { }"}) << r.Describe();
    ASSERT_FALSE(samples.empty()) << error;
    // abs works on an int here, so even the lowest sample, -32768, has a valid absolute value.
    const auto loud = std::count_if(samples.begin(), samples.end(), [](int16_t v) { return std::abs(v) > 1000; });
    // Asks for a tenth of kPulseRate loud samples, so a click or faint noise is not enough to pass
    // as speech.
    EXPECT_GT(loud, kPulseRate / 10) << "samples above 1000 of " << samples.size();
}
