// kro.MacShell: real /bin/sh commands through the command centre.
#include "harness.h"

#include "modules/macshell/kromacshell.h"
#include "modules/macshell/macshellapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const auto J = JsonQuote;

const auto Text = JsonUnquote;

// The shell's temporary files go to a private folder for each test.
class Shell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        m_oldTmp = tmp ? tmp : "";
        m_hadTmp = tmp != nullptr;
        setenv("TMPDIR", m_tmp.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadTmp)
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // exec, then what output and exitCode answer.
    struct Outcome
    {
        std::string reply, output, exitCode;
    };
    Outcome Exec(const std::string& commandJson)
    {
        Outcome o;
        o.reply = m_harness.Call("[\"kro.MacShell.exec\",0," + commandJson + "]");
        o.output = Text(m_harness.Call("[\"kro.MacShell.output\",0]"));
        o.exitCode = Text(m_harness.Call("[\"kro.MacShell.exitCode\",0]"));
        return o;
    }

    TempDir m_tmp;
    std::string m_oldTmp;
    bool m_hadTmp = false;
    CommandHarness m_harness{{kroMacShell::GetModule()}, false};
};

TEST_F(Shell, OutputAndExitStatusOfCommands)
{
    const std::string longWord(2990, 'x');
    struct Case
    {
        std::string command, output, exitCode;
    } cases[] = {
        {"echo hello", "hello\n", "0"},
        {"exit 7", "", "7"},
        // Both streams into one file, in the order they were written.
        {"echo out; echo err >&2; echo out2", "out\nerr\nout2\n", "0"},
        // A shell ended by a signal: the signal's number.
        {"kill -9 $$", "", "9"},
        {"kill -TERM $$", "", "15"},
        // UTF-8 output, and bytes that are not UTF-8 read as ISO-8859-1.
        {"printf 'caf\\303\\251'", "caf\xc3\xa9", "0"},
        {"printf 'caf\\351 \\377'", "caf\xc3\xa9 \xc3\xbf", "0"},
        // A line longer than 2048 bytes runs whole: cut, it would be another command.
        {"echo " + longWord + " END", longWord + " END\n", "0"},
        // Standard input is /dev/null: a reader ends at once instead of waiting.
        {"cat; echo read-done", "read-done\n", "0"},
        // The output file is private to the user.
        {"stat -L -c %a /proc/$$/fd/1", "600\n", "0"},
    };
    for (const Case& c : cases)
    {
        const Outcome o = Exec(J(c.command));
        EXPECT_EQ(o.reply, "0") << c.command;
        EXPECT_EQ(o.output, c.output) << c.command.substr(0, 80);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.command.substr(0, 80);
    }
    // Nothing is left in the temporary folder.
    EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

TEST_F(Shell, AFailingCommandKeepsItsErrorTextAndStatus)
{
    const Outcome o = Exec(J("ls /nonexistent-kro-path"));
    EXPECT_EQ(o.reply, "0");
    EXPECT_NE(o.output.find("No such file"), std::string::npos) << o.output;
    EXPECT_EQ(o.exitCode, "2");
    const Outcome missing = Exec(J("no-such-program-kro"));
    EXPECT_NE(missing.output.find("not found"), std::string::npos) << missing.output;
    EXPECT_EQ(missing.exitCode, "127");
}

TEST_F(Shell, TheOutputIsDecodedWithoutTheLocale)
{
    // The runtime's own locale and the shell's LANG play no part.
    const std::string before = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "C");
    const char* lang = std::getenv("LANG");
    const std::string oldLang = lang ? lang : "";
    unsetenv("LANG");
    const Outcome o = Exec(J("printf 'caf\\303\\251'"));
    setlocale(LC_ALL, before.c_str());
    if (lang)
        setenv("LANG", oldLang.c_str(), 1);
    EXPECT_EQ(o.output, "caf\xc3\xa9");
}

TEST_F(Shell, AnEmptyCommandRunsNothingAndClearsTheLastResults)
{
    Exec(J("echo before; exit 4"));
    for (const std::string& command : {J(""), std::string("null")})
    {
        const Outcome o = Exec(command);
        EXPECT_EQ(o.reply, "0") << command;
        EXPECT_EQ(o.output, "") << command;
        EXPECT_EQ(o.exitCode, "0") << command;
    }
}

TEST_F(Shell, ABackgroundJobDoesNotHoldTheCommandUp)
{
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = Exec(J("sleep 60 & echo $!"));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    const pid_t job = std::atoi(o.output.c_str());
    ASSERT_GT(job, 0) << o.output;
    EXPECT_EQ(::kill(job, 0), 0) << "the job is still running";
    ::kill(job, SIGKILL);
    EXPECT_LT(seconds, 30) << "exec waited for the background job";
}

TEST_F(Shell, TheRuntimesOwnDescriptorsStayOutOfTheShell)
{
    const std::string kept = m_tmp.file("kept");
    WriteFileBytes(kept, "x");
    const int fd = open(kept.c_str(), O_RDONLY); // inheritable on purpose
    ASSERT_GE(fd, 3);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // No pipeline: the shell would hold the pipe's ends itself for a moment,
    // while ls may already be reading its descriptors.
    const Outcome o = Exec(J("ls /proc/$$/fd"));
    close(fd);
    close(p[0]);
    close(p[1]);
    EXPECT_EQ(o.output, "0\n1\n2\n");
}

TEST_F(Shell, AFixedNameInTheTemporaryFolderIsNeitherUsedNorNeeded)
{
    // Someone else's file, and a link, under the name a fixed scheme would use.
    const std::string fixed = m_tmp.file("krotemp.ms");
    WriteFileBytes(fixed, "not yours");
    chmod(fixed.c_str(), 0444);
    const std::string target = m_tmp.file("target");
    WriteFileBytes(target, "keep");
    fs::create_symlink(target, m_tmp.file("krotemp.ms.link"));
    const Outcome o = Exec(J("echo fine"));
    EXPECT_EQ(o.output, "fine\n");
    EXPECT_EQ(ReadFileBytes(fixed), "not yours");
    EXPECT_EQ(ReadFileBytes(target), "keep");
}

TEST_F(Shell, NoTemporaryFolderMeansNoRunAndWellDefinedResults)
{
    Exec(J("echo before; exit 3"));
    const std::string marker = m_tmp.file("ran");
    // A folder where no file can be made, even by root.
    setenv("TMPDIR", "/proc", 1);
    const Outcome o = Exec(J("touch '" + marker + "'"));
    EXPECT_EQ(o.reply, "0");
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.exitCode, "0");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Shell, AnyValueAsTheIdOrTheCommand)
{
    Exec(J("echo set"));
    const char* ids[] = {"0", "424242", "-1", "null", "true", "1.5", "\"x\"", "[]", "{}"};
    for (const char* id : ids)
    {
        const std::string arg = std::string("[\"kro.MacShell.output\",") + id + "]";
        EXPECT_EQ(Text(m_harness.Call(arg)), "set\n") << id;
        EXPECT_EQ(m_harness.Call(std::string("[\"kro.MacShell.isRunning\",") + id + "]"), "false") << id;
        EXPECT_EQ(m_harness.Call(std::string("[\"kro.MacShell.close\",") + id + "]"), "0") << id;
        EXPECT_EQ(Text(m_harness.Call(std::string("[\"kro.MacShell.exitCode\",") + id + "]")), "0") << id;
    }
    // A value that is not text runs as its JSON text; the shell says what it made of it.
    struct Case
    {
        const char* command;
        const char* exitCode;
    } cases[] = {
        {"5", "127"},           // no program "5"
        {"true", "0"},          // the program true
        {"2.5", "127"},         // no program "2.5"
        {"[1]", "0"},           // "[ 1 ]": test of a non-empty word
        {"{\"a\":1}", "2"},   // "{ \"a\": 1 }": a group left open
    };
    for (const Case& c : cases)
    {
        const Outcome o = Exec(c.command);
        EXPECT_EQ(o.reply, "0") << c.command;
        EXPECT_EQ(o.exitCode, c.exitCode) << c.command << ": " << o.output;
    }
}

// Only the one test of this program that makes the module's dispatcher.
TEST(ShellEvents, AsynchronousCallsReportThroughTheFirstCreatorsObject)
{
    TempDir tmp;
    CommandHarness harness({kroMacShell::GetModule()});
    // Before any create: the command runs, and no event goes anywhere.
    const std::string early = tmp.file("early");
    EXPECT_EQ(harness.CallAsyncHere("[\"kro.MacShell.exec\",0," + J("touch '" + early + "'") + "]"), "0");
    EXPECT_TRUE(fs::exists(early));
    EXPECT_TRUE(harness.Events().empty());

    EXPECT_EQ(harness.Call("[\"kro.MacShell.create\"]", 3, 7), "-1");
    EXPECT_EQ(harness.Call("[\"kro.MacShell.create\",1,2]", 4, 9), "-1"); // the first one stays
    struct Case
    {
        std::string command, event;
    } cases[] = {
        {J("echo hi"), "onComplete"},
        {J("ls /nonexistent-kro-path"), "onComplete"}, // failed inside the shell: still complete
        {J(""), "onError"},
        {"null", "onError"},
    };
    for (const Case& c : cases)
    {
        harness.ClearEvents();
        EXPECT_EQ(harness.CallAsyncHere("[\"kro.MacShell.exec\",0," + c.command + "]", 5, 5), "0");
        const auto events = harness.Events();
        ASSERT_EQ(events.size(), 1u) << c.command;
        EXPECT_EQ(events[0].name, c.event) << c.command;
        EXPECT_EQ(events[0].formId, 3);
        EXPECT_EQ(events[0].objectId, 7);
        EXPECT_EQ(events[0].value, "{ }");
    }
    // Synchronous calls send nothing.
    harness.ClearEvents();
    EXPECT_EQ(harness.Call("[\"kro.MacShell.exec\",0," + J("echo hi") + "]"), "0");
    EXPECT_EQ(harness.Call("[\"kro.MacShell.exec\",0,\"\"]"), "0");
    EXPECT_TRUE(harness.Events().empty());

    // On the asynchronous thread: isRunning stays false, and a command on the
    // main thread meanwhile runs beside it with results of its own.
    // The main one starts once the other has begun: each start clears the last results.
    const std::string started = tmp.file("started");
    harness.CallAsync("[\"kro.MacShell.exec\",0," + J("touch '" + started + "'; sleep 1; echo A") + "]");
    for (int i = 0; i < 500 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(started));
    EXPECT_EQ(harness.Call("[\"kro.MacShell.isRunning\",0]"), "false");
    EXPECT_EQ(harness.Call("[\"kro.MacShell.exec\",0," + J("echo B") + "]"), "0");
    EXPECT_EQ(Text(harness.Call("[\"kro.MacShell.output\",0]")), "B\n");
    ASSERT_TRUE(harness.WaitForEvent("onComplete", 10000));
    EXPECT_EQ(Text(harness.Call("[\"kro.MacShell.output\",0]")), "A\n");
    EXPECT_TRUE(harness.EventsNamed("onError").empty());
}

TEST(ShellOutput, DecodingTable)
{
    struct Case
    {
        std::string bytes, utf8;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"caf\xe9", "caf\xc3\xa9"},
        {"\xc3", "\xc3\x83"},              // a cut sequence is not UTF-8
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"}, // nor is a surrogate
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},      // nor an overlong form
        {"\xef\xbb\xbfx", "\xef\xbb\xbfx"},
        {std::string("ok\0caf\xe9", 7), "ok"},      // text ends at a NUL
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMacShellAPI::DecodeOutput(c.bytes).utf8_string(), c.utf8) << c.bytes;
}
} // namespace
