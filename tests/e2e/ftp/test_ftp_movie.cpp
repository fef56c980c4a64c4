// An FTP session driven by a movie through the real program and the stand-in
// player, against the test script's FTP server.
#include "e2e.h"
#include "harness.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// An unset variable reads as empty, because building a std::string from a null pointer is
// undefined. The skip checks can then treat unset and empty alike.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}
// Adds the quotes and escapes nothing, so the text passed in must hold no quote or backslash of
// its own.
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
    // The process id keeps test processes that run at the same time out of each other's folders.
    const std::string dir = "e2e-" + std::to_string(getpid());
    const std::string remote = Env("KRO_FTP_ROOT") + "/" + dir;
    // The server's root is reachable as a local folder, so the test lays out and inspects the
    // remote side directly, without going through FTP.
    fs::create_directories(remote);
    // Large enough to be running when the movie aborts it: the server sends
    // 8 MB/s in bursts, so a smaller file may be in whole after half a second.
    const std::string big(40 * 1024 * 1024, 'z');
    WriteFileBytes(remote + "/big.bin", big);

    e2e::Bundle app;
    std::string content;
    // 31 is odd, so the values run through all 256 bytes before they repeat. Zero, CR and LF are
    // among them, and a transfer that changed line ends or stopped at a zero would fail the
    // comparison at the end. The 5000 bytes are also the size expected from getFileSize and the
    // listing.
    for (int i = 0; i < 5000; ++i)
        content += static_cast<char>(i * 31 % 256);
    app.File("up.bin", content);
    const std::string local = app.Dir();
    const std::string url = "ftp://127.0.0.1:" + Env("KRO_FTP_PORT") + "/" + dir + "/";
    // After each request that ends in an event the movie waits for that event, so a step finds the
    // earlier one finished. It goes into d1 and back with "..", which puts the upload in the
    // session's folder and leaves d1 empty for deleteDir. The big download is the exception: it
    // gets a short sleep and is then aborted while still running, since 40 MB at 8 MB/s takes
    // about five seconds.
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
    // Taken before the run and compared with the day after it, to notice a change of date in
    // between.
    const std::string before = Today();
    e2e::Result r = app.Run(120000);
    // A run across midnight cannot know the file's day: any text then passes.
    const std::string today = before == Today() ? before : "";
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_FALSE(r.Has("timeout onLoggedIn")) << r.Describe();

    // The session's events, in the order the movie caused them.
    const std::string folder = "value \"\\/" + dir + "\\/d1\"";
    // Each entry is only the start of a line. The date is left without its closing quote, so a
    // time may follow it, and the listing is matched by its opening brackets alone. Slashes appear
    // escaped in the transcript: for a folder e2e-42 the current directory reads "\/e2e-42\/d1".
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
        // rfind with position 0 matches only at the start of the line. Lines that fit no entry,
        // such as the return values of the requests, are passed over.
        while (next < r.transcript.size() && r.transcript[next].rfind(line, 0) != 0)
            ++next;
        ASSERT_LT(next, r.transcript.size()) << "missing or out of order: " << line << "\n" << r.Describe();
        // Steps past the matched line, so an event listed twice, like onDirChanged, needs two
        // lines of its own.
        ++next;
    }
    // The listing holds the upload with its size and date (big.bin beside it).
    const std::string entry =
        today.empty() ? "[ \"up.bin\", \"" : "[ \"up.bin\", \"" + today + "\", \"5000\", \"-rw";
    // Has to be an ASSERT, since the next check reads element 0.
    ASSERT_EQ(r.Starting("value [ [ ").size(), 1u) << r.Describe();
    EXPECT_NE(r.Starting("value [ [ ")[0].find(entry), std::string::npos) << r.Describe();
    // The aborted download ends there: no second outcome, the local copy cut short.
    EXPECT_EQ(r.Starting("event onFileReceived").size(), 1u) << r.Describe();
    // An abort asked for by the movie must be reported as onAborted alone, not as an error as
    // well.
    EXPECT_TRUE(r.Starting("event onError").empty()) << r.Describe();
    // file_size throws when the file is absent, so this also requires that the partial download is
    // still there.
    EXPECT_LT(fs::file_size(local + "/big.bin"), big.size());
    // The bytes have gone up and come back under another local name, so this checks both
    // directions at once.
    EXPECT_EQ(ReadFileBytes(local + "/down.bin"), content);
    // The movie itself has deleted d1, the renamed upload and big.bin; anything left means a
    // delete was reported but not done.
    EXPECT_TRUE(fs::is_empty(remote));
    fs::remove_all(remote);
}

namespace
{
// The local day of a UTC time, as the program writes listing dates.
std::string LocalDay(int y, unsigned mon, unsigned d, int h, int mi)
{
    using namespace std::chrono;
    // sys_days counts days in UTC, and localtime_r below turns the moment into the local day. One
    // hour east of UTC, 2020-12-01 23:59 becomes 2020-12-02, so the expected days cannot simply be
    // copied from the listing.
    const time_t when =
        system_clock::to_time_t(sys_days{year{y} / month{mon} / day{d}} + hours{h} + minutes{mi});
    char out[16];
    struct tm local;
    strftime(out, sizeof out, "%Y-%m-%d", localtime_r(&when, &local));
    return out;
}
} // namespace

// A Windows server with a 24-hour clock (no AM or PM): every entry is listed
// with its name, size and day, names with blanks, A and P among them.
TEST(FtpMovie, WindowsListingWithA24HourClock)
{
    if (Env("KRO_FTP_PORT").empty() || Env("DISPLAY").empty())
        GTEST_SKIP() << "needs the test FTP server and a display";
    const std::string dir = "e2e-win-" + std::to_string(getpid());
    const std::string remote = Env("KRO_FTP_ROOT") + "/" + dir;
    fs::create_directories(remote);
    // The rows mix the forms a reader must accept: month first, years of two and four digits,
    // hours past 12, and one row with PM, where 11:48PM means 23:48. The size 5368709120 does not
    // fit in 32 bits.
    WriteFileBytes(remote + "/.listing",
                   "09-13-10  13:08       <DIR>          Temp\r\n"
                   "09-13-10  13:08       <DIR>          Program Files\r\n"
                   "12-01-2020  23:59       <DIR>          APPS\r\n"
                   "09-06-06  19:00                   69 desktop.ini\r\n"
                   "05-20-19  00:05                 1234 Annual Plan.PDF\r\n"
                   "01-01-21  12:30           5368709120 Backup Archive.vhd\r\n"
                   "01-29-2011  11:48PM              512 Pay Slip.pdf\r\n");
    const std::string url = "ftp://127.0.0.1:" + Env("KRO_FTP_PORT") + "/" + dir + "/";
    // "Files" is only the last word of "Program Files", so asking for it shows whether a name is
    // cut at its blank.
    const std::string script =
        "callobj 7 [\"kro.FTP.create\"," + Q(url) + ",0]\n"
        "callobj 7 [\"kro.FTP.login\",0," + Q(Env("KRO_FTP_USER")) + "," + Q(Env("KRO_FTP_PASSWORD")) + "]\n"
        "wait onLoggedIn 10000\n"
        "call [\"kro.FTP.getFileList\",0]\n"
        "call [\"kro.FTP.getFolderList\",0]\n"
        "call [\"kro.FTP.getFileSize\",0,\"desktop.ini\"]\n"
        "call [\"kro.FTP.getFileDateTime\",0,\"Annual Plan.PDF\"]\n"
        "call [\"kro.FTP.dirExists\",0,\"Program Files\"]\n"
        "call [\"kro.FTP.fileExists\",0,\"Files\"]\n"
        "quit 0\n";
    e2e::Bundle app;
    app.File("main.swf", swf::Builder().Version(10).Script(script).End().Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
    e2e::Result r = app.Run(60000);
    // Removed before the checks, so a failed ASSERT leaves no folder behind on the server.
    fs::remove_all(remote);
    ASSERT_EQ(r.status, 0) << r.Describe();
    // This kind of listing gives only name, day and size; the other three of the six fields stay
    // empty strings.
    const auto entry = [](const std::string& name, const std::string& day, const std::string& size)
    { return "[ \"" + name + "\", \"" + day + "\", \"" + size + "\", \"\", \"\", \"\" ]"; };
    const std::vector<std::string> values = r.Starting("value ");
    // The folders must be missing from the file list and the files from the folder list, each in
    // the order of the listing. Folders have the size "0".
    const std::vector<std::string> expected = {
        "value 0", // create
        "value 0", // login
        "value [ " + entry("desktop.ini", LocalDay(2006, 9, 6, 19, 0), "69") + ", " +
            entry("Annual Plan.PDF", LocalDay(2019, 5, 20, 0, 5), "1234") + ", " +
            entry("Backup Archive.vhd", LocalDay(2021, 1, 1, 12, 30), "5368709120") + ", " +
            entry("Pay Slip.pdf", LocalDay(2011, 1, 29, 23, 48), "512") + " ]",
        "value [ " + entry("Temp", LocalDay(2010, 9, 13, 13, 8), "0") + ", " +
            entry("Program Files", LocalDay(2010, 9, 13, 13, 8), "0") + ", " +
            entry("APPS", LocalDay(2020, 12, 1, 23, 59), "0") + " ]",
        "value 69",
        "value \"" + LocalDay(2019, 5, 20, 0, 5) + "\"",
        "value true",
        "value false",
    };
    // Compares the whole list, so an extra or missing return value fails as surely as a wrong one.
    EXPECT_EQ(values, expected) << r.Describe();
}
