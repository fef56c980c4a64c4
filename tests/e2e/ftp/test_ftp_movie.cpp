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
// Listing dates are local; the movie's program runs with the test's zone.
std::string Today()
{
    char d[16];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(d, sizeof d, "%Y-%m-%d", &tm);
    return d;
}
} // namespace

TEST(FtpMovie, SessionInOrder)
{
    if (Env("KRO_FTP_PORT").empty() || Env("DISPLAY").empty())
        GTEST_SKIP() << "needs the test FTP server and a display";
    const std::string dir = "e2e-" + std::to_string(getpid());
    const std::string remote = Env("KRO_FTP_ROOT") + "/" + dir;
    fs::create_directories(remote);
    // Large enough to be running when the movie aborts it: the server sends
    // 8 MB/s in bursts, so a smaller file may be in whole after half a second.
    const std::string big(40 * 1024 * 1024, 'z');
    WriteFileBytes(remote + "/big.bin", big);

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
        "callobj 7 [\"kro.FTP.chDir\",0,\"d1\"]\n"
        "wait onDirChanged 10000\n"
        "call [\"kro.FTP.get_currentDir\",0]\n"
        "callobj 7 [\"kro.FTP.chDir\",0,\"..\"]\n"
        "wait onDirChanged 10000\n"
        "callobj 7 [\"kro.FTP.sendFile\",0," + Q(local + "/up.bin") + ",\"up.bin\"]\n"
        "wait onFileSent 20000\n"
        "call [\"kro.FTP.getFileSize\",0,\"up.bin\"]\n"
        "call [\"kro.FTP.fileExists\",0,\"up.bin\"]\n"
        "call [\"kro.FTP.getFileDateTime\",0,\"up.bin\"]\n"
        "call [\"kro.FTP.getFileList\",0]\n"
        "callobj 7 [\"kro.FTP.getFile\",0,\"up.bin\"," + Q(local + "/down.bin") + "]\n"
        "wait onFileReceived 20000\n"
        "callobj 7 [\"kro.FTP.renameFile\",0,\"up.bin\",\"up2.bin\"]\n"
        "wait onFileRenamed 10000\n"
        "callobj 7 [\"kro.FTP.deleteFile\",0,\"up2.bin\"]\n"
        "wait onFileDeleted 10000\n"
        "callobj 7 [\"kro.FTP.deleteDir\",0,\"d1\"]\n"
        "wait onDirDeleted 10000\n"
        "callobj 7 [\"kro.FTP.getFile\",0,\"big.bin\"," + Q(local + "/big.bin") + "]\n"
        "sleep 500\n"
        "callobj 7 [\"kro.FTP.abort\",0]\n"
        "wait onAborted 10000\n"
        "callobj 7 [\"kro.FTP.deleteFile\",0,\"big.bin\"]\n"
        "wait onFileDeleted 10000\n"
        "mark done\n"
        "quit 0\n";
    swf::Builder movie;
    movie.Version(10).Script(script).End();
    app.File("main.swf", movie.Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
    const std::string before = Today();
    e2e::Result r = app.Run(120000);
    // A run across midnight cannot know the file's day: any text then passes.
    const std::string today = before == Today() ? before : "";
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_FALSE(r.Has("timeout onLoggedIn")) << r.Describe();

    // The session's events, in the order the movie caused them.
    const std::string folder = "value \"\\/" + dir + "\\/d1\"";
    std::vector<std::string> order = {"event onConnected 7 { }", "event onLoggedIn 7 { }", "event onDirCreated 7 { }",
                                      "event onDirChanged 7 { }", folder, "event onDirChanged 7 { }",
                                      "event onFileSent 7 { }", "value 5000", "value true", "value \"" + today,
                                      "value [ [ ",
                                      "event onFileReceived 7 { }", "event onFileRenamed 7 { }",
                                      "event onFileDeleted 7 { }", "event onDirDeleted 7 { }",
                                      "event onAborted 7 { }", "event onFileDeleted 7 { }", "mark done"};
    size_t next = 0;
    for (auto& line : order)
    {
        while (next < r.transcript.size() && r.transcript[next].rfind(line, 0) != 0)
            ++next;
        ASSERT_LT(next, r.transcript.size()) << "missing or out of order: " << line << "\n" << r.Describe();
        ++next;
    }
    // The listing holds the upload with its size and date (big.bin beside it).
    const std::string entry =
        today.empty() ? "[ \"up.bin\", \"" : "[ \"up.bin\", \"" + today + "\", \"5000\", \"-rw";
    ASSERT_EQ(r.Starting("value [ [ ").size(), 1u) << r.Describe();
    EXPECT_NE(r.Starting("value [ [ ")[0].find(entry), std::string::npos) << r.Describe();
    // The aborted download ends there: no second outcome, the local copy cut short.
    EXPECT_EQ(r.Starting("event onFileReceived").size(), 1u) << r.Describe();
    EXPECT_TRUE(r.Starting("event onError").empty()) << r.Describe();
    EXPECT_LT(fs::file_size(local + "/big.bin"), big.size());
    EXPECT_EQ(ReadFileBytes(local + "/down.bin"), content);
    EXPECT_TRUE(fs::is_empty(remote));
    fs::remove_all(remote);
}
