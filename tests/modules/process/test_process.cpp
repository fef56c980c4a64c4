// kro.Process: real programs started, watched and ended through the command centre.
#include "harness.h"

#include "modules/process/kroprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const auto J = JsonQuote;

std::string Create(CommandHarness& h, const std::string& path, const std::string& args, const std::string& folder)
{
    return h.Call("[\"kro.Process.create\"," + J(path) + "," + J(args) + "," + J(folder) + "]");
}

// Gone: no such process any more (ended and reaped).
bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class Process : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A program that writes its argument count, each argument, its folder
        // and one variable of its environment.
        m_out = m_dir.file("out");
        setenv("KRO_PROCESS_OUT", m_out.c_str(), 1);
        setenv("KRO_PROCESS_MARK", "inherited", 1);
    }

    std::string MakeProgram(const std::string& folder)
    {
        fs::create_directories(folder);
        const std::string path = folder + "/prog";
        WriteFileBytes(path, "#!/bin/sh\n{ echo \"$#\"; for a; do echo \"[$a]\"; done; pwd; echo \"$KRO_PROCESS_MARK\"; } "
                             "> \"$KRO_PROCESS_OUT.tmp\"\nmv \"$KRO_PROCESS_OUT.tmp\" \"$KRO_PROCESS_OUT\"\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    std::string WaitForOutput()
    {
        m_harness.PumpUntil([&] { return fs::exists(m_out); }, 10000);
        std::string out = ReadFileBytes(m_out);
        fs::remove(m_out);
        return out;
    }

    TempDir m_dir;
    std::string m_out;
    CommandHarness m_harness{{kroProcess::GetModule()}};
};

TEST_F(Process, AProgramGetsExactlyItsArgumentsAndFolder)
{
    const std::string prog = MakeProgram(m_dir.file("a b/with \"quote\" and \\"));
    const std::string work = m_dir.file("work dir");
    fs::create_directories(work);
    struct Case
    {
        std::string args, folder, expected;
    } cases[] = {
        {"x y", work, "2\n[x]\n[y]\n" + work + "\n"},
        {"", work, "0\n" + work + "\n"},
        {"\"one two\" three", work, "2\n[one two]\n[three]\n" + work + "\n"},
        {"'single quoted' a\\ b", work, "2\n[single quoted]\n[a b]\n" + work + "\n"},
        {"  spaced   out  ", work, "2\n[spaced]\n[out]\n" + work + "\n"},
        {"$HOME `id` ;|&", work, "3\n[$HOME]\n[`id`]\n[;|&]\n" + work + "\n"},
        // No folder: the runtime's own.
        {"z", "", "1\n[z]\n" + fs::current_path().string() + "\n"},
    };
    for (const Case& c : cases)
    {
        const std::string pid = Create(m_harness, prog, c.args, c.folder);
        ASSERT_GT(std::atoi(pid.c_str()), 0) << c.args;
        EXPECT_EQ(WaitForOutput(), c.expected + "inherited\n") << c.args;
    }
}

// The runtime in a folder of its own, with a PATH of the test's; both put back after.
class RunningIn
{
public:
    RunningIn(const std::string& folder, const std::string& path)
        : m_folder(fs::current_path()), m_path(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        fs::current_path(folder);
        setenv("PATH", path.c_str(), 1);
    }
    ~RunningIn()
    {
        fs::current_path(m_folder);
        setenv("PATH", m_path.c_str(), 1);
    }

private:
    fs::path m_folder;
    std::string m_path;
};

// A program that writes its own name, so the one that ran is known.
void MakeNamedProgram(const std::string& path, const std::string& name)
{
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, "#!/bin/sh\necho " + name + " > \"$KRO_PROCESS_OUT.tmp\"\nmv \"$KRO_PROCESS_OUT.tmp\" \"$KRO_PROCESS_OUT\"\n");
    chmod(path.c_str(), 0755);
}

// A relative program is looked up as the child sees it, from its working
// folder (the runtime's own when none is given), while the runtime's folder
// holds programs of the same names.
TEST_F(Process, ARelativeProgramIsFoundFromTheWorkingFolder)
{
    const std::string own = m_dir.file("own"), work = m_dir.file("work"), empty = m_dir.file("empty"),
                      broken = m_dir.file("broken"), absolute = m_dir.file("abs/prog");
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {own + "/prog", "own"},
             {own + "/sub/prog", "own-sub"},
             {own + "/rel-bin/kro-rel-prog", "own-rel-bin"},
             {own + "/kro-path-prog", "own-named"},
             {work + "/prog", "work"},
             {work + "/sub/prog", "work-sub"},
             {work + "/rel-bin/kro-rel-prog", "work-rel-bin"},
             {work + "/kro-path-prog", "work-named"},
             {work + "/kro-not-on-path", "work-not-on-path"},
             {m_dir.file("bin/kro-path-prog"), "path"},
             {absolute, "abs"},
         })
        MakeNamedProgram(path, name);
    fs::create_directories(empty);
    fs::create_directories(broken + "/prog"); // a folder
    MakeNamedProgram(broken + "/sub/prog", "broken-sub");
    chmod((broken + "/sub/prog").c_str(), 0644);

    const char* oldPath = std::getenv("PATH");
    RunningIn running(own, m_dir.file("bin") + ":rel-bin:" + (oldPath ? oldPath : "/bin:/usr/bin"));
    struct Case
    {
        std::string program, folder, ran; // ran empty: cannot start
    } cases[] = {
        {"./prog", "", "own"},
        {"./prog", work, "work"},
        {"./prog", "../work", "work"},
        {"./kro-not-on-path", work, "work-not-on-path"}, // only there
        {"sub/prog", "", "own-sub"},
        {"sub/prog", work, "work-sub"},
        {"kro-path-prog", "", "path"},
        {"kro-path-prog", work, "path"},
        {"kro-rel-prog", "", "own-rel-bin"},
        {"kro-rel-prog", work, "work-rel-bin"},
        {absolute, "", "abs"},
        {absolute, work, "abs"},
        {absolute, empty, "abs"},
        // Only in the runtime's folder, or not runnable where the child looks.
        {"./prog", empty, ""},
        {"sub/prog", empty, ""},
        {"kro-rel-prog", empty, ""},
        {"./prog", broken, ""},
        {"sub/prog", broken, ""},
        {"./prog", m_dir.file("missing-folder"), ""},
        {"./missing", "", ""},
        {"kro-not-on-path", work, ""},
        {"./kro-not-on-path", "", ""},
    };
    for (const Case& c : cases)
    {
        const std::string reply = Create(m_harness, c.program, "", c.folder);
        if (c.ran.empty())
        {
            EXPECT_EQ(reply, "-1") << c.program << " in " << c.folder;
            continue;
        }
        ASSERT_GT(std::atoi(reply.c_str()), 0) << c.program << " in " << c.folder;
        EXPECT_EQ(WaitForOutput(), c.ran + "\n") << c.program << " in " << c.folder;
    }
    m_harness.PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(fs::exists(m_out)) << ReadFileBytes(m_out);
}

TEST_F(Process, IsOpenUntilTheProgramEnds)
{
    const std::string reply = Create(m_harness, "/bin/sleep", "1", "");
    const int pid = std::atoi(reply.c_str());
    ASSERT_GT(pid, 0) << reply;
    EXPECT_EQ(m_harness.Call("[\"kro.Process.isOpen\"," + reply + "]"), "true");
    EXPECT_TRUE(m_harness.PumpUntil([&] { return m_harness.Call("[\"kro.Process.isOpen\"," + reply + "]") == "false"; },
                                    10000));
    EXPECT_TRUE(Gone(pid));
    // Ended: kill finds nothing and sends nothing.
    EXPECT_EQ(m_harness.Call("[\"kro.Process.kill\"," + reply + "]"), "false");
    // Programs found along PATH, as a shell finds them.
    const std::string byName = Create(m_harness, "sleep", "0", "");
    EXPECT_GT(std::atoi(byName.c_str()), 0) << byName;
}

TEST_F(Process, KillEndsTheProgramOnce)
{
    const std::string reply = Create(m_harness, "/bin/sleep", "30", "");
    const int pid = std::atoi(reply.c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(m_harness.Call("[\"kro.Process.kill\"," + reply + "]"), "true");
    EXPECT_EQ(m_harness.Call("[\"kro.Process.kill\"," + reply + "]"), "false");
    EXPECT_EQ(m_harness.Call("[\"kro.Process.isOpen\"," + reply + "]"), "false");
    EXPECT_TRUE(m_harness.PumpUntil([&] { return Gone(pid); }, 10000));
}

TEST_F(Process, OnlyItsOwnProgramsAreWatchedOrSignalled)
{
    // A child that is not the module's: kill must leave it alone.
    const pid_t other = fork();
    if (other == 0)
    {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    for (const std::string& id : {std::string("0"), std::to_string(getpid()), std::to_string(other), std::string("-1")})
    {
        EXPECT_EQ(m_harness.Call("[\"kro.Process.isOpen\"," + id + "]"), "false") << id;
        EXPECT_EQ(m_harness.Call("[\"kro.Process.kill\"," + id + "]"), "false") << id;
    }
    EXPECT_EQ(::kill(other, 0), 0) << "the other child was signalled";
    ::kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

TEST_F(Process, WhatCannotStartIsNoProcess)
{
    const std::string prog = MakeProgram(m_dir.file("bin"));
    const std::string plain = m_dir.file("plain");
    WriteFileBytes(plain, "#!/bin/sh\ntouch \"$KRO_PROCESS_OUT\"\n"); // not executable
    struct Case
    {
        std::string path, folder;
    } cases[] = {
        {m_dir.file("missing"), ""},
        {"no-such-program-kro", ""},
        {"", ""},
        {plain, ""},
        {m_dir.file("bin"), ""}, // a folder
        // The folder asked for is not there, or is not a folder: not run
        // anywhere else instead.
        {prog, m_dir.file("missing-folder")},
        {prog, plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Create(m_harness, c.path, "x", c.folder), "-1") << c.path << " in " << c.folder;
    m_harness.PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(fs::exists(m_out));
}

TEST_F(Process, AnyValueInPlaceOfTextOrId)
{
    // (true would be the program "true": a value's JSON text is its text.)
    for (const char* bad : {"null", "5", "1.5", "[]", "{}", "[\"/bin/sleep\"]"})
    {
        EXPECT_EQ(m_harness.Call(std::string("[\"kro.Process.create\",") + bad + ",\"1\",\"\"]"), "-1") << bad;
        EXPECT_EQ(m_harness.Call(std::string("[\"kro.Process.isOpen\",") + bad + "]"), "false") << bad;
        EXPECT_EQ(m_harness.Call(std::string("[\"kro.Process.kill\",") + bad + "]"), "false") << bad;
    }
    // Arguments and folder read as texts: null is none.
    const std::string prog = MakeProgram(m_dir.file("bin"));
    EXPECT_GT(std::atoi(m_harness.Call("[\"kro.Process.create\"," + J(prog) + ",null,null]").c_str()), 0);
    EXPECT_EQ(WaitForOutput(), "0\n" + fs::current_path().string() + "\ninherited\n");
}

TEST_F(Process, StartedFromTheAsynchronousThread)
{
    const std::string prog = MakeProgram(m_dir.file("bin"));
    m_harness.CallAsync("[\"kro.Process.create\"," + J(prog) + ",\"async\"," + J(m_dir.path()) + "]");
    EXPECT_EQ(WaitForOutput(), "1\n[async]\n" + m_dir.path() + "\ninherited\n");
}

TEST(ProcessShutdown, ProgramsOutliveTheModuleAndEndQuietly)
{
    int pid = 0;
    {
        CommandHarness first({kroProcess::GetModule()});
        pid = std::atoi(first.Call("[\"kro.Process.create\",\"/bin/sleep\",\"1\",\"\"]").c_str());
        ASSERT_GT(pid, 0);
    }
    EXPECT_EQ(::kill(pid, 0), 0) << "shutdown stopped the program";
    // The module starts again; the old program's end reaches its object, not the new table.
    CommandHarness second({kroProcess::GetModule()});
    EXPECT_TRUE(second.PumpUntil([&] { return Gone(pid); }, 10000));
    EXPECT_EQ(second.Call("[\"kro.Process.isOpen\"," + std::to_string(pid) + "]"), "false");
    const std::string next = second.Call("[\"kro.Process.create\",\"/bin/sleep\",\"0\",\"\"]");
    EXPECT_GT(std::atoi(next.c_str()), 0);
}
} // namespace
