// kro.Application through the command centre, with a package read from a
// file the test writes: packaged files, speech through a fake engine, the
// inert commands, and what odd arguments do.
#include "app.h"
#include "builder_package/package.h"
#include "fakespeech.h"
#include "harness.h"
#include "modules/application/application.h"
#include "modules/application/kroapplication.h"
#include "package_writer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// Every test gets its own temporary folder and harness, while the package sits in the App
// singleton and PATH in the process, so both have to be put back afterwards. MakeApp and
// MakeLibrary keep the ids they are answered, and Call and Async paste them into the JSON. The
// package can be loaded or swapped after an object is made; the extraction tests below rely on
// that.
class Application : public ::testing::Test
{
protected:
    // Declared before h, so it is destroyed after it.
    TempDir dir;
    std::unique_ptr<CommandHarness> h;

    void SetUp() override { h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroApplication::GetModule()}); }
    // The harness goes first, while the package is still set. The package must then be dropped by
    // hand: the singleton outlives the fixture, and a later test that expects no package would
    // otherwise find this one.
    void TearDown() override
    {
        h.reset();
        App::GetSingleton().m_package.reset();
    }

    // The package App reads its files from: these (name, bytes) pairs.
    void UsePackage(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // Names go in unchecked and in the given order, which lets a test pack names such as
        // "../up.txt".
        kroPackageWriter::Package p;
        for (const auto& [name, bytes] : files)
            p.files.push_back({name, bytes});
        Load(p);
    }
    // The package App reads: this one, written and read back.
    void Load(const kroPackageWriter::Package& p)
    {
        // The same file is overwritten on each load, so one test may load several packages in
        // turn.
        const std::string path = dir.file("kro.dat");
        std::string error;
        // A failed ASSERT leaves only this helper: the calling test goes on, with whatever package
        // was set before.
        ASSERT_TRUE(kroPackageWriter::WriteFile(p, path, error)) << error;
        auto package = std::make_shared<CPackage>();
        ASSERT_TRUE(package->Load(fs::path(path).wstring()));
        App::GetSingleton().m_package = package;
    }

    // "$A" and "$L" in a call stand for the ids of the last Application and Library made.
    std::string Call(const std::string& json, int formId = 0, int objectId = 0)
    {
        return h->Call(WithIds(json), formId, objectId);
    }
    // Takes the asynchronous route. The answer still comes back here, and a command that reports
    // its result also sends an event, which the tests read from h->Events().
    std::string Async(const std::string& json, int formId = 0, int objectId = 0)
    {
        return h->CallAsyncHere(WithIds(json), formId, objectId);
    }
    // The form and object given here are the ones that later events of this Application are sent
    // to. A second call overwrites m_app, so a test that needs both objects must copy the first
    // id. A refused create answers -1 and fails the check.
    void MakeApp(int formId = 0, int objectId = 0)
    {
        m_app = h->Call(R"(["kro.Application.create"])", formId, objectId);
        ASSERT_GE(std::stoi(m_app), 0);
    }
    void MakeLibrary(int formId = 0, int objectId = 0)
    {
        m_lib = h->Call(R"(["kro.Application.Library.create"])", formId, objectId);
        ASSERT_GE(std::stoi(m_lib), 0);
    }
    std::string WithIds(std::string json) const
    {
        // Marks are replaced wherever they stand, inside quotes too: with m_app "3",
        // [$A,"$A",$A.4] becomes [3,"3",3.4], which is how a test sends an id of the wrong type.
        // The search restarts from the front after each replacement and ends because an id never
        // holds a mark.
        for (const auto& [mark, id] : {std::pair{"$A", &m_app}, std::pair{"$L", &m_lib}})
            for (size_t at; (at = json.find(mark)) != std::string::npos;)
                json.replace(at, 2, *id);
        return json;
    }

    // The fake engine first on PATH; its log.
    std::string FakeEngine()
    {
        fs::create_directories(dir.file("bin"));
        WriteFileBytes(dir.file("bin/espeak-ng"), kFakeSpeechEngine);
        // Without the execute permission a search of PATH would pass over the script.
        fs::permissions(dir.file("bin/espeak-ng"), fs::perms::owner_all);
        // Kept for the destructor, which puts it back.
        m_path = std::getenv("PATH");
        // The old PATH stays behind the new folder because the script itself needs cat and sleep
        // from it.
        setenv("PATH", (dir.file("bin") + ":" + m_path).c_str(), 1);
        setenv("KRO_FAKE_SPEECH_LOG", dir.file("speech.log").c_str(), 1);
        return dir.file("speech.log");
    }
    // Runs after TearDown, so the harness has gone before PATH changes back. An empty m_path means
    // FakeEngine was not called and PATH is untouched.
    ~Application() override
    {
        if (!m_path.empty())
            setenv("PATH", m_path.c_str(), 1);
    }

    // The log's lines, with each engine's pid taken out into pids.
    std::vector<std::string> SpeechLog(std::vector<pid_t>* pids = nullptr)
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFileBytes(dir.file("speech.log")));
        for (std::string line; std::getline(in, line);)
        {
            if (line.rfind("start ", 0) == 0)
            {
                // "start " is 6 characters long, so the pid runs from there to the next space:
                // "start 4711 -b 1 |one" gives the pid 4711 and the line "start -b 1 |one".
                // Without the pid the lines can be compared with fixed texts.
                const size_t space = line.find(' ', 6);
                if (pids)
                    pids->push_back(std::atoi(line.substr(6, space - 6).c_str()));
                line = "start" + line.substr(space);
            }
            lines.push_back(line);
        }
        return lines;
    }

    std::string m_path;
    // Kept as text, just as create answered them, ready to be pasted into a call.
    std::string m_app = "0", m_lib = "0";
};

// Adds the quotes but escapes nothing, so it suits only text without quotes or backslashes, such
// as the folder paths here.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Signal 0 is not delivered; kill only checks that the process exists. A process that has ended
// but was not waited for still exists, so this also shows that the engine was reaped.
bool Gone(pid_t pid) { return ::kill(pid, 0) != 0; }
} // namespace

TEST_F(Application, InertCommandsAnswerTheirFixedValues)
{
    EXPECT_EQ(Call(R"(["kro.Application.Kiosk.create"])"), "-1");
    EXPECT_EQ(Call(R"(["kro.Application.Kiosk.create",1,"x"])"), "-1");
    // create gives out no Kiosk id, so these commands have no object to act on. 24 commands with 6
    // ids each make 144 calls, and the ids cover numbers, a text, null, an array and an object.
    for (const char* op :
         {"disableAltEsc", "disableAltF4", "disableAltTab", "disableAppKey", "disableCtrlAltDel", "disableCtrlEsc",
          "disableRMouseButton", "disableWindowsDesktop", "disableWindowsStartButton", "disableWindowsTaskbar",
          "disableWinKey", "enableAltEsc", "enableAltF4", "enableAltTab", "enableAppKey", "enableCtrlAltDel",
          "enableCtrlEsc", "enableRMouseButton", "enableWindowsDesktop", "enableWindowsStartButton",
          "enableWindowsTaskbar", "enableWinKey", "installLoginScreen", "uninstallLoginScreen"})
        for (const char* id : {"0", "-1", "\"0\"", "null", "[]", "{}"})
            EXPECT_EQ(Call(std::string("[\"kro.Application.Kiosk.") + op + "\"," + id + "]"), "0") << op << " " << id;

    EXPECT_EQ(Call(R"(["kro.Application.Timer.create"])"), "-1");
    EXPECT_EQ(Call(R"(["kro.Application.Timer.create",1000])"), "-1");
    // Would show up as an event in the pump at the end of the test if it really started something.
    EXPECT_EQ(Async(R"(["kro.Application.Timer.start",0,1,10,true])"), "0");
    EXPECT_EQ(Call(R"(["kro.Application.Timer.stop",0,1])"), "0");
    EXPECT_EQ(Call(R"(["kro.Application.Timer.stopAll",0])"), "0");

    // Screensaver ids count only for calls of the right shape.
    const int first = std::stoi(Call(R"(["kro.Application.Screensaver.create"])"));
    // The first id is read and not assumed; only the steps from it are checked. If it is 0, the
    // next create answers 1, the one with a stray argument answers -1 and uses up no id, and the
    // one after that answers 2.
    EXPECT_GE(first, 0);
    EXPECT_EQ(Call(R"(["kro.Application.Screensaver.create"])"), std::to_string(first + 1));
    EXPECT_EQ(Call(R"(["kro.Application.Screensaver.create",5])"), "-1");
    EXPECT_EQ(Call(R"(["kro.Application.Screensaver.create"])"), std::to_string(first + 2));
    EXPECT_EQ(Call(R"(["kro.Application.Screensaver.keyPressExits",99,true])"), "0");
    EXPECT_EQ(Call(R"(["kro.Application.Screensaver.mouseMoveExits","x",null])"), "0");

    EXPECT_EQ(Call(R"(["kro.Application.set_ieversion",99,7])"), "false");
    EXPECT_EQ(Call(R"(["kro.Application.init"])"), "0");
    EXPECT_EQ(Call(R"(["kro.Application.init",1,2,3])"), "0");

    // The condition never holds, so this pumps for the full 200 ms and gives a late event time to
    // arrive.
    h->PumpUntil([] { return false; }, 200);
    // The message is built only when the check fails, and then there is a first event to name.
    EXPECT_TRUE(h->Events().empty()) << h->Events()[0].name;
}

// Without a main form or a package the commands answer as for a missing
// object; any JSON value where a text or number belongs reads as empty or 0.
TEST_F(Application, CommandsWithNothingToActOnAndOddArguments)
{
    MakeApp();
    MakeLibrary();
    // Neither a main form nor a package is set here, so each row shows the answer for something
    // missing. The command-line indexes include both ends of the 32-bit range, where careless
    // arithmetic on the index would overflow.
    const std::pair<const char*, const char*> cases[] = {
        {R"(["kro.Application.get_isMinimized",$A])", "true"},
        {R"(["kro.Application.get_title",$A])", "\"\""},
        {R"(["kro.Application.set_title",$A,"x"])", "0"},
        {R"(["kro.Application.maximize",$A])", "0"},
        {R"(["kro.Application.shake",$A,2])", "0"},
        {R"(["kro.Application.getGlobalVar",$A,"a"])", "null"},
        {R"(["kro.Application.getSecureVar",$A,"a"])", "null"},
        {R"(["kro.Application.getEnvVar",$A,5])", "null"},
        {R"(["kro.Application.getEnvVar",$A,{"a":1}])", "null"},
        {R"(["kro.Application.getCMDParams",$A,"x"])", "null"},
        {R"(["kro.Application.getCMDParams",$A,2147483647])", "null"},
        {R"(["kro.Application.getCMDParams",$A,-2147483648])", "null"},
        {R"(["kro.Application.getFormNames",$A])", "[ ]"},
        {R"(["kro.Application.getGlobalVar","$A","a"])", "null"},
        {R"(["kro.Application.getGlobalVar",$A.4,"a"])", "null"},
        {R"(["kro.Application.createForm",0,1,2,3,"x",[],{},null])", "false"},
        {R"(["kro.Application.delay",$A,"abc"])", "0"},
        {R"(["kro.Application.setEnvVar",$A,"","x"])", "0"},
        {R"(["kro.Application.setEnvVar",$A,"A=B","x"])", "0"},
        {R"(["kro.Application.setEnvVar",$A,null,null])", "0"},
        {R"(["kro.Application.Library.extractToVar",$L,"a"])", "\"\""},
        {R"(["kro.Application.Library.extractToFile",$L,[1],{}])", "false"},
        {R"(["kro.Application.Library.extractAllToDir",$L,null])", "false"},
        {R"(["kro.Application.Library.extractAllToExecPath",$L])", "false"},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(Call(json), expected) << json;
    // The "A=B" row must be refused as a name. Had it been split at the equals sign, a variable A
    // would exist now.
    EXPECT_EQ(std::getenv("A"), nullptr);
    EXPECT_TRUE(h->Events().empty());
}

TEST_F(Application, EnvironmentReadAndWritten)
{
    MakeApp();
    // A value inherited from the shell that runs the tests would spoil the first check.
    unsetenv("KRO_APP_TEST");
    EXPECT_EQ(Call(R"(["kro.Application.getEnvVar",$A,"KRO_APP_TEST"])"), "null");
    // The exact text "kro_notFound" reads back as null although it was stored, while the same text
    // with a small f is ordinary. An empty value stays distinct from an unset one, and the number
    // 17 is stored as the text "17".
    const std::pair<const char*, const char*> values[] = {
        {"\"\"", "\"\""}, {"\"kro_notFound\"", "null"}, {"\"kro_notfound\"", "\"kro_notfound\""},
        {"\"a b = c\\u00e9\"", "\"a b = c\xc3\xa9\""}, {"17", "\"17\""}};
    for (const auto& [value, answer] : values)
    {
        EXPECT_EQ(Call(std::string(R"(["kro.Application.setEnvVar",$A,"KRO_APP_TEST",)") + value + "]"), "0");
        EXPECT_EQ(Call(R"(["kro.Application.getEnvVar",$A,"KRO_APP_TEST"])"), answer) << value;
    }
    // Processes started later inherit it.
    Call(R"(["kro.Application.setEnvVar",$A,"KRO_APP_TEST","inherited"])");
    // The child shell sees only the real process environment, so this fails if the command merely
    // remembered the value for its own getEnvVar.
    EXPECT_EQ(std::system("test \"$KRO_APP_TEST\" = inherited"), 0);
    // Later tests run in the same process and would still see it.
    unsetenv("KRO_APP_TEST");
}

TEST_F(Application, DelayIsClampedToAnUnsignedSixteenBitCount)
{
    // 65535 is the largest 16-bit count. 65536 has to stop there and not wrap round to 0, and
    // negative values become 0 instead of a very long wait.
    const std::pair<int32_t, int32_t> cases[] = {{-5, 0},         {0, 0},         {1, 1},       {65535, 65535},
                                                 {65536, 65535}, {100000, 65535}, {INT_MIN, 0}, {INT_MAX, 65535}};
    // Asks for the computed length without sleeping, so the rows above a minute cost no time.
    for (const auto& [ms, slept] : cases)
        EXPECT_EQ(kroApplication::Application::DelayMilliseconds(ms), slept) << ms;

    MakeApp();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call(R"(["kro.Application.delay",$A,60])"), "0");
    // Only the lower bound is checked, since a busy machine may sleep longer than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// Texts as loadFile reads them: a byte-order mark picks the encoding, else
// UTF-8, else ISO-8859-1; a NUL ends the text.
TEST_F(Application, ExtractToVarDecodesText)
{
    // Rows with NUL bytes give their length, because a plain literal would end at the first one.
    // The UTF-32 LE mark FF FE 00 00 begins with the UTF-16 LE mark FF FE, so the longer one has
    // to be tried first; read as UTF-16 that row would start with a NUL and come out empty. In
    // "caf\xe9 " the byte E9 is followed by a space, which is not valid UTF-8, so the whole text
    // is read as ISO-8859-1 and E9 becomes C3 A9.
    const struct
    {
        const char* what;
        std::string bytes;
        std::string text; // JSON of the answer
    } cases[] = {
        {"UTF-8 with mark", "\xef\xbb\xbfh\xc3\xa9", "\"h\xc3\xa9\""},
        {"UTF-16 LE", std::string("\xff\xfeh\0\xe9\0", 6), "\"h\xc3\xa9\""},
        {"UTF-16 BE", std::string("\xfe\xff\0h\0\xe9", 6), "\"h\xc3\xa9\""},
        {"UTF-32 LE", std::string("\xff\xfe\0\0h\0\0\0\xe9\0\0\0", 12), "\"h\xc3\xa9\""},
        {"UTF-32 BE", std::string("\0\0\xfe\xff\0\0\0h\0\0\0\xe9", 12), "\"h\xc3\xa9\""},
        {"UTF-8 without mark", "caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"not UTF-8: ISO-8859-1", "caf\xe9 \xa4", "\"caf\xc3\xa9 \xc2\xa4\""},
        {"stops at a NUL", std::string("ab\0cd", 5), "\"ab\""},
        {"a NUL first", std::string("\0cd", 3), "\"\""},
        {"mark only", "\xef\xbb\xbf", "\"\""},
        {"empty", "", "\"\""},
        {"quotes and lines", "a\"b\\c\nd", "\"a\\\"b\\\\c\\nd\""},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i)
        files.emplace_back("f" + std::to_string(i), cases[i].bytes);
    UsePackage(files);
    // Object 6 is the one the events below must name.
    MakeLibrary(0, 6);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // The raw text ends inside the file name, so row 3 asks for "f3".
        const std::string call = R"(["kro.Application.Library.extractToVar",$L,"f)" + std::to_string(i) + "\"]";
        EXPECT_EQ(Call(call), cases[i].text) << cases[i].what;
        // Leaves only what the asynchronous call sends, so that exactly one event can be expected.
        h->ClearEvents();
        EXPECT_EQ(Async(call), cases[i].text) << cases[i].what;
        const auto events = h->Events();
        ASSERT_EQ(events.size(), 1u) << cases[i].what;
        EXPECT_EQ(events[0].objectId, 6);
        // An empty result is reported as an error even when the file is there: the rows with a
        // leading NUL, a mark only and no bytes all end in onIOError, though the answer itself is
        // the same empty text.
        if (cases[i].text == "\"\"")
            EXPECT_EQ(events[0].name + " " + events[0].value, "onIOError { }") << cases[i].what;
        else
            EXPECT_EQ(events[0].name + " " + events[0].value, "onComplete { \"result\": " + cases[i].text + " }")
                << cases[i].what;
    }
    // Nothing of the texts is left in the temporary folder.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_NE(entry.path().filename().string().rfind("krovar", 0), 0u) << entry.path();
}

// A variable's text is stored as 32-bit code points: one that no text holds
// (a surrogate, or above U+10FFFF) reaches the movie as U+FFFD, and the rest
// of the text with it.
TEST_F(Application, VariableTextsReplaceCodePointsNoTextHolds)
{
    // Each sequence decodes by plain bit arithmetic: F4 90 80 80 is 4 * 0x40000 + 0x10 * 0x1000 =
    // 0x110000, one past the last valid code point. The surrogate pair is not joined into one
    // character but gives two U+FFFD. Some literals are split, as in "\x80" "b", because the
    // compiler would otherwise read the b as another hex digit.
    const struct
    {
        const char* what;
        std::string stored; // UTF-8 as the writer reads it, each sequence one code point
        std::string answer; // JSON of the answer
    } cases[] = {
        {"U+110000", "a\xf4\x90\x80\x80" "b", "\"a\xef\xbf\xbd" "b\""},
        {"U+1FFFFF", "\xf7\xbf\xbf\xbf", "\"\xef\xbf\xbd\""},
        {"U+D800", "x\xed\xa0\x80" "y", "\"x\xef\xbf\xbd" "y\""},
        {"U+DFFF last", "z\xed\xbf\xbf", "\"z\xef\xbf\xbd\""},
        {"a surrogate pair, each on its own", "\xed\xa0\xbd\xed\xb8\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"both kinds", "\xf4\x90\x80\x80 \xed\xa0\x80!", "\"\xef\xbf\xbd \xef\xbf\xbd!\""},
        {"U+D7FF, U+E000, U+FFFF", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf", "\"\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\""},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"BMP", "caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"astral", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"U+FFFD itself", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        {"empty", "", "\"\""},
    };
    kroPackageWriter::Package p;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // The same text goes into both kinds of variable under one name, so a single table checks
        // both commands.
        p.globalVars.push_back({"v" + std::to_string(i), {1, cases[i].stored, {}}});
        p.secureVars.push_back({"v" + std::to_string(i), {1, cases[i].stored, {}}});
    }
    Load(p);
    MakeApp();
    for (size_t i = 0; i < std::size(cases); ++i)
        for (const char* command : {"getGlobalVar", "getSecureVar"})
        {
            // Both commands share one check, so the trace tells which command and which row
            // failed.
            SCOPED_TRACE(std::string(command) + ": " + cases[i].what);
            EXPECT_EQ(Call(std::string(R"(["kro.Application.)") + command + R"(",$A,"v)" + std::to_string(i) + "\"]"),
                      cases[i].answer);
        }
}

// Packaged names that would land outside the folder are refused: the call
// fails there and nothing is written outside.
TEST_F(Application, ExtractAllToDirKeepsEveryFileInsideTheFolder)
{
    // The sub folder has to exist so that names passing through it lead somewhere real.
    fs::create_directories(dir.file("top/out/sub"));
    const std::string outside = dir.file("top");
    // "../up.txt" and "sub/../../up.txt" both lead to top/up.txt. The absolute name matters
    // because joining a folder and an absolute path with std::filesystem yields the absolute path
    // alone. "..", "sub/.." and "/" name folders and not files.
    const std::string names[] = {"../up.txt", "..", "sub/../../up.txt", "sub/..", outside + "/abs.txt", "/"};
    // One object serves all the packages below: the files are looked up at each call, not at
    // create.
    MakeLibrary();
    for (const std::string& name : names)
    {
        UsePackage({{name, "bad"}, {"~ok.txt", "fine"}});
        h->ClearEvents();
        EXPECT_EQ(Async(R"(["kro.Application.Library.extractAllToDir",$L,)" + Quoted(dir.file("top/out")) + "]"),
                  "false")
            << name;
        // Must stop the test when it fails, as the next line reads the first event.
        ASSERT_EQ(h->Events().size(), 1u);
        EXPECT_EQ(h->Events()[0].name, "onIOError") << name;
        EXPECT_FALSE(fs::exists(dir.file("top/up.txt"))) << name;
        EXPECT_FALSE(fs::exists(dir.file("top/abs.txt"))) << name;
        EXPECT_TRUE(fs::is_empty(dir.file("top/out/sub"))) << name;
        // The refusal stops the call; "~" sorts after every name above.
        EXPECT_FALSE(fs::exists(dir.file("top/out/~ok.txt"))) << name;
    }

    // A name with a folder part goes into that folder when it exists.
    UsePackage({{"sub/in.txt", "in"}, {"a.txt", "a"}});
    h->ClearEvents();
    // The folder is given with a trailing slash this time, which must make no difference.
    EXPECT_EQ(Async(R"(["kro.Application.Library.extractAllToDir",$L,)" + Quoted(dir.file("top/out/")) + "]"), "true");
    EXPECT_EQ(h->Events().size(), 1u);
    EXPECT_EQ(h->Events()[0].name + " " + h->Events()[0].value, "onComplete { }");
    EXPECT_EQ(ReadFileBytes(dir.file("top/out/sub/in.txt")), "in");
    EXPECT_EQ(ReadFileBytes(dir.file("top/out/a.txt")), "a");
    // Without files there is nothing to do, which counts as failure.
    UsePackage({});
    EXPECT_EQ(Call(R"(["kro.Application.Library.extractAllToDir",$L,)" + Quoted(dir.file("top/out")) + "]"), "false");
}

TEST_F(Application, ExecPathMeansTheWorkingFolder)
{
    // The second file starts with a NUL, so it would come out empty if its bytes were handled as a
    // C string.
    UsePackage({{"a.txt", "alpha"}, {"b.bin", std::string("\0\1\2", 3)}});
    // The working folder belongs to the whole process and has to be put back for the other tests.
    // The checks made in between are EXPECTs, so a failed one does not skip the way back.
    const fs::path before = fs::current_path();
    fs::create_directories(dir.file("work"));
    fs::current_path(dir.file("work"));
    MakeLibrary();
    EXPECT_EQ(Call(R"(["kro.Application.Library.extractToExecPath",$L,"a.txt","copy.txt"])"), "true");
    EXPECT_EQ(Call(R"(["kro.Application.Library.extractToExecPath",$L,"none","none.txt"])"), "false");
    EXPECT_EQ(Call(R"(["kro.Application.Library.extractAllToExecPath",$L])"), "true");
    fs::current_path(before);
    EXPECT_EQ(ReadFileBytes(dir.file("work/copy.txt")), "alpha");
    EXPECT_EQ(ReadFileBytes(dir.file("work/a.txt")), "alpha");
    EXPECT_EQ(ReadFileBytes(dir.file("work/b.bin")), std::string("\0\1\2", 3));
    EXPECT_FALSE(fs::exists(dir.file("work/none.txt")));
    EXPECT_TRUE(h->Events().empty()) << "synchronous calls send no event";
}

TEST_F(Application, SpeechReportsOnlyUtterancesThatEndByThemselves)
{
    FakeEngine();
    MakeApp(4, 11);
    // The next MakeApp overwrites m_app.
    const std::string second = m_app;
    MakeApp(3, 9);

    // Each object speaks on its own; the event goes to the form and object of its create.
    EXPECT_EQ(Call(R"(["kro.Application.say",$A,"one"])"), "0");
    // This one goes the asynchronous way while the first does not; both must report their end.
    EXPECT_EQ(Async(R"(["kro.Application.say",)" + second + R"(,"two"])"), "0");
    ASSERT_TRUE(h->WaitForEvent("onSayComplete", 5000, 2));
    std::map<int, std::string> heard;
    // Appending makes a repeated event visible: a second one for form 3 would give "9{ }9{ }".
    // Keying by form leaves the order open, since the two engines run side by side.
    for (const auto& e : h->EventsNamed("onSayComplete"))
        heard[e.formId] += std::to_string(e.objectId) + e.value;
    EXPECT_EQ(heard, (std::map<int, std::string>{{3, "9{ }"}, {4, "11{ }"}}));

    // A burst of utterances: each cuts the one before; only the last ends by itself.
    h->ClearEvents();
    // Each text starts with "long", so its engine would speak for 3 s and is still busy, or not
    // even started, when the next call comes.
    for (int i = 0; i < 10; ++i)
        Call(R"(["kro.Application.say",$A,"long words )" + std::to_string(i) + "\"]");
    Call(R"(["kro.Application.say",$A,"short"])");
    ASSERT_TRUE(h->WaitForEvent("onSayComplete"));
    // Gives a wrongly sent event of a cut utterance time to arrive before the count.
    h->PumpUntil([] { return false; }, 400);
    EXPECT_EQ(h->EventsNamed("onSayComplete").size(), 1u);
    std::vector<pid_t> pids;
    // An engine can be ended before its script has written the start line, so the number of pids
    // is not fixed; those that were logged must be gone.
    const auto log = SpeechLog(&pids);
    EXPECT_EQ(std::count(log.begin(), log.end(), "end short"), 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::count(log.begin(), log.end(), "end long words " + std::to_string(i)), 0);
    for (pid_t pid : pids)
        EXPECT_TRUE(Gone(pid)) << pid;
}

TEST_F(Application, ShutdownEndsSpeechAndNoEventFollows)
{
    FakeEngine();
    MakeApp();
    EXPECT_EQ(Call(R"(["kro.Application.say",$A,"long speech"])"), "0");
    // Without this wait Shutdown could come before the script has logged its start, and there
    // would be no pid to check.
    ASSERT_TRUE(h->PumpUntil([&] { return !SpeechLog().empty(); }));
    std::vector<pid_t> pids;
    SpeechLog(&pids);
    ASSERT_EQ(pids.size(), 1u);

    // The limit of 2 s lies below the 3 s the engine speaks, so waiting for it to finish on its
    // own does not pass.
    const auto start = std::chrono::steady_clock::now();
    kroApplication::GetModule()->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the engine was not ended";
    EXPECT_TRUE(Gone(pids[0]));
    // Longer than the 3 s of speech: an engine still alive would by then have logged its "end"
    // line, making two lines instead of one.
    h->PumpUntil([] { return false; }, 3500);
    EXPECT_TRUE(h->Events().empty());
    EXPECT_EQ(SpeechLog().size(), 1u) << "the engine went on speaking";
}

TEST_F(Application, SpeechWithoutAnEngineDoesNothing)
{
    FakeEngine();
    // FakeEngine has already saved the real PATH, so the destructor can restore it. The folder
    // named here does not exist, so no engine is found at all.
    setenv("PATH", dir.file("nothing-here").c_str(), 1);
    MakeApp();
    // The answer is 0 with or without an engine; a movie can tell only from the absent
    // onSayComplete.
    EXPECT_EQ(Call(R"(["kro.Application.say",$A,"anyone?"])"), "0");
    EXPECT_EQ(Call(R"(["kro.Application.say",$A,["not","a","text"]])"), "0");
    h->PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(h->Events().empty());
}
