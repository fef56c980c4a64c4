// A movie asks the real program for its special folders, runs a command
// line and opens a path, through the stand-in plug-in.
#include "e2e.h"
#include "harness.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
TEST(SystemEndToEnd, FoldersCommandsAndTheOpener)
{
    e2e::Bundle app;
    // A fake opener first on PATH: writes each argument it got on a line of its own.
    fs::create_directories(app.Dir() + "/bin");
    const std::string opened = app.Dir() + "/opened";
    app.File("bin/gio", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + "'\n");
    fs::permissions(app.Dir() + "/bin/gio", fs::perms::owner_all);
    const std::string path = app.Dir() + "/my \\\"doc\\\" $HOME.txt"; // as JSON text
    const std::string script = "call [\"kro.System.create\"]\n"
                               "call [\"kro.System.Paths.create\",\"any\"]\n"
                               "call [\"kro.System.Paths.get_sandbox\",0]\n"
                               "call [\"kro.System.Paths.get_desktop\",0]\n"
                               "call [\"kro.System.Paths.get_temp\",0]\n"
                               "call [\"kro.System.execStdOut\",0,\"printf 'a\\\\nb\\\\n'\"]\n"
                               "call [\"kro.System.exec\",0,\"" +
                               path +
                               "\"]\n"
                               "call [\"kro.System.getHDSerial\",0,\"C\"]\n"
                               "quit 0\n";
    app.File("main.swf", swf::Builder().Version(10).Script(script).End().Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error))
        << error;

    const char* oldPath = std::getenv("PATH");
    const std::string keep = oldPath ? oldPath : "/usr/bin:/bin";
    setenv("PATH", (app.Dir() + "/bin:" + keep).c_str(), 1);
    e2e::Result r = app.Run(60000);
    setenv("PATH", keep.c_str(), 1);
    ASSERT_FALSE(r.timedOut) << r.Describe();
    EXPECT_EQ(r.status, 0) << r.Describe();

    // Replies write "/" as "\/".
    auto text = [](const std::string& t)
    {
        std::string out;
        for (char c : e2e::Quote(t))
            out += c == '/' ? std::string("\\/") : std::string(1, c);
        return out;
    };
    // The sandbox is the application folder that start-up made for the plug-in's data.
    const std::string sandbox = app.Home() + "/.local/share/Test/";
    const std::vector<std::string> values = {
        "value 0",
        "value 0",
        "value " + text(sandbox),
        "value " + text(app.Home() + "/Desktop/"),
        "value " + text(app.Dir() + "/tmp/"),
        "value \"a\\nb\\n\"",
        "value 0",
        "value \"0\"",
    };
    EXPECT_EQ(r.Starting("value "), values) << r.Describe();
    EXPECT_TRUE(fs::is_directory(sandbox));
    EXPECT_TRUE(fs::is_directory(app.Home() + "/Desktop"));
    EXPECT_EQ(ReadFileBytes(opened), "open\n" + app.Dir() + "/my \"doc\" $HOME.txt\n");
}
} // namespace
