// An FTP session driven by a movie through the real program and the stand-in
// player, against the test script's FTP server.
#include "e2e.h"
#include "harness.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}
std::string Q(const std::string& s) { return "\"" + s + "\""; }
} // namespace

TEST(FtpMovie, SessionInOrder)
{
    if (Env("KRO_FTP_PORT").empty() || Env("DISPLAY").empty())
        GTEST_SKIP() << "needs the test FTP server and a display";
    const std::string dir = "e2e-" + std::to_string(getpid());
    const std::string remote = Env("KRO_FTP_ROOT") + "/" + dir;
    fs::create_directories(remote);

    e2e::Bundle app;
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += static_cast<char>(i * 31 % 256);
    app.File("up.bin", content);
    const std::string local = app.Dir();
    const std::string url = "ftp://127.0.0.1:" + Env("KRO_FTP_PORT") + "/" + dir + "/";
    const std::string script =
        "callobj 7 [\"kro.FTP.create\"," + Q(url) + ",0]\n"
        "callobj 7 [\"kro.FTP.login\",0," + Q(Env("KRO_FTP_USER")) + "," + Q(Env("KRO_FTP_PASSWORD")) + "]\n"
        "wait onLoggedIn 10000\n"
        "callobj 7 [\"kro.FTP.makeDir\",0,\"d1\"]\n"
        "wait onDirCreated 10000\n"
        "callobj 7 [\"kro.FTP.sendFile\",0," + Q(local + "/up.bin") + ",\"up.bin\"]\n"
        "wait onFileSent 20000\n"
        "call [\"kro.FTP.getFileSize\",0,\"up.bin\"]\n"
        "call [\"kro.FTP.fileExists\",0,\"up.bin\"]\n"
        "callobj 7 [\"kro.FTP.getFile\",0,\"up.bin\"," + Q(local + "/down.bin") + "]\n"
        "wait onFileReceived 20000\n"
        "callobj 7 [\"kro.FTP.renameFile\",0,\"up.bin\",\"up2.bin\"]\n"
        "wait onFileRenamed 10000\n"
        "callobj 7 [\"kro.FTP.deleteFile\",0,\"up2.bin\"]\n"
        "wait onFileDeleted 10000\n"
        "callobj 7 [\"kro.FTP.deleteDir\",0,\"d1\"]\n"
        "wait onDirDeleted 10000\n"
        "mark done\n"
        "quit 0\n";
    swf::Builder movie;
    movie.Version(10).Script(script).End();
    app.File("main.swf", movie.Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
    e2e::Result r = app.Run(120000);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_FALSE(r.Has("timeout onLoggedIn")) << r.Describe();

    // The session's events, in the order the movie caused them.
    std::vector<std::string> order = {"event onConnected 7 { }", "event onLoggedIn 7 { }", "event onDirCreated 7 { }",
                                      "event onFileSent 7 { }",  "event onFileReceived 7 { }",
                                      "event onFileRenamed 7 { }", "event onFileDeleted 7 { }",
                                      "event onDirDeleted 7 { }", "mark done"};
    int last = -1;
    for (auto& line : order)
    {
        int at = r.IndexOf(line);
        EXPECT_GT(at, last) << line << "\n" << r.Describe();
        last = at;
    }
    EXPECT_TRUE(r.Has("value 5000")) << r.Describe();
    EXPECT_TRUE(r.Has("value true")) << r.Describe();
    EXPECT_EQ(ReadFileBytes(local + "/down.bin"), content);
    EXPECT_TRUE(fs::is_empty(remote));
    fs::remove_all(remote);
}
