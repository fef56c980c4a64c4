// A movie that runs shell commands, starts programs and asks for a script,
// through the real program and the stand-in player.
#include "e2e.h"
#include "harness.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{
using e2e::Quote;

// The transcript's lines from the first that starts with each prefix, in this order.
void ExpectInOrder(const e2e::Result& r, const std::vector<std::string>& prefixes)
{
    size_t next = 0;
    for (const std::string& prefix : prefixes)
    {
        while (next < r.transcript.size() && r.transcript[next].rfind(prefix, 0) != 0)
            ++next;
        ASSERT_LT(next, r.transcript.size()) << "missing or out of order: " << prefix << "\n" << r.Describe();
        ++next;
    }
}
} // namespace

TEST(ShellMovie, CommandsProgramsAndScriptsFromAMovie)
{
    e2e::Bundle app;
    const std::string dir = app.Dir();
    const std::string out = dir + "/prog.out";
    const std::string late = dir + "/late.out";
    const std::string fds = dir + "/fds.out";
    fs::create_directories(dir + "/a b");
    fs::create_directories(dir + "/work dir");
    const std::string prog = app.File("a b/prog", "#!/bin/sh\n{ echo \"$#\"; for a; do echo \"[$a]\"; done; pwd; } > '" +
                                                       out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
    chmod(prog.c_str(), 0755);

    const std::string script =
        "callobj 5 [\"kro.MacShell.create\"]\n"
        "callasync 5 [\"kro.MacShell.exec\",0," + Quote("echo hello; echo oops >&2; exit 3") + "]\n"
        "wait onComplete 10000\n"
        "call [\"kro.MacShell.output\",0]\n"
        "call [\"kro.MacShell.exitCode\",0]\n"
        // Nothing of the runtime's own stays open in the shell. Listed from a
        // subshell while the shell only waits: in a pipeline the shell holds
        // the pipe's ends until its last command has started.
        "callasync 5 [\"kro.MacShell.exec\",0," +
        Quote("(ls /proc/$$/fd > '" + fds + "'); tr '\\n' ' ' < '" + fds + "'") + "]\n"
        "wait onComplete 10000\n"
        "call [\"kro.MacShell.output\",0]\n"
        "callasync 5 [\"kro.MacShell.exec\",0,\"\"]\n"
        "wait onError 10000\n"
        "mark processes\n"
        "call [\"kro.Process.create\"," + Quote(prog) + "," + Quote("x \"y z\"") + "," + Quote(dir + "/work dir") + "]\n"
        "call [\"kro.Process.create\"," + Quote(dir + "/missing") + ",\"\",\"\"]\n"
        // Still running when the program ends: it outlives the runtime.
        "call [\"kro.Process.create\",\"/bin/sh\"," + Quote("-c \"sleep 2; echo late > '" + late + "'\"") + ",\"\"]\n"
        "mark scripts\n"
        "call [\"kro.AppleScript.create\"]\n"
        "call [\"kro.AppleScript.setScript\",0,\"return 3\"]\n"
        "call [\"kro.AppleScript.compileScript\",0]\n"
        "call [\"kro.AppleScript.getCompilationError\",0]\n"
        "call [\"kro.AppleScript.run\",0]\n"
        "call [\"kro.AppleScript.getLastError\",0]\n"
        "call [\"kro.AppleScript.getResult\",0]\n"
        "mark done\n"
        "quit 0\n";
    swf::Builder movie;
    movie.Version(10).Script(script).End();
    app.File("main.swf", movie.Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
    const e2e::Result r = app.Run(60000);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_TRUE(r.Starting("timeout").empty()) << r.Describe();

    ExpectInOrder(r, {"event onComplete 5 { }", "value \"hello\\noops\\n\"", "value \"3\"", "event onComplete 5 { }",
                      "value \"0 1 2 \"", "event onError 5 { }", "mark processes", "value ", "value -1", "value ",
                      "mark scripts", "value -1", "value 0", "value false", "value \"-2147450879\"", "value false",
                      "value \"-2147450879\"", "value \"\"", "mark done"});
    EXPECT_EQ(r.Starting("event ").size(), 3u) << r.Describe();
    // The started program: its own arguments and folder (it may end after the runtime).
    for (int i = 0; i < 100 && !fs::exists(out); ++i)
        usleep(100000);
    EXPECT_EQ(ReadFileBytes(out), "2\n[x]\n[y z]\n" + dir + "/work dir\n");
    // The shell left nothing in the temporary folder.
    if (fs::exists(dir + "/tmp"))
    {
        for (const auto& entry : fs::directory_iterator(dir + "/tmp"))
            EXPECT_EQ(entry.path().filename().string().rfind("krotemp", 0), std::string::npos) << entry.path();
    }
    // The program started last ends after the runtime, on its own.
    for (int i = 0; i < 100 && !fs::exists(late); ++i)
        usleep(100000);
    EXPECT_EQ(ReadFileBytes(late), "late\n");
}
