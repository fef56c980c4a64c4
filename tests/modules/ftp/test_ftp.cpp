// kro.FTP against the real loopback FTP server, driven through the command
// centre as a movie drives it.
#include "harness.h"
#include "modules/ftp/curlftp.h"
#include "modules/ftp/kroftp.h"
#include "netservices.h"

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Large enough to be running when a test stops it: the server sends 8 MB/s in
// bursts, so a smaller file may be in whole within a second under load.
constexpr size_t kBigFile = 40 * 1024 * 1024;

// Turns raw bytes into a quoted JSON string, ready to be spliced into a command or compared with
// an answer. The length is passed on, so a NUL inside the text does not end it. json-c writes "/"
// as "\/" with these flags, which is why expected paths below carry a backslash. The text belongs
// to the json object, so it is copied before json_object_put releases it.
std::string Q(const std::string& s)
{
    json_object* o = json_object_new_string_len(s.data(), static_cast<int>(s.size()));
    std::string text = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
    json_object_put(o);
    return text;
}

// Gives each test its own module harness and its own folder on the server. A test sends commands
// with Do, then compares what Took returns with the exact events it expects. Server and Url name
// the same folder, once as a path on disk and once over FTP, so a result can be checked without
// trusting the module's own answer.
class Ftp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = EnvOr("KRO_FTP_PORT");
        m_root = EnvOr("KRO_FTP_ROOT");
        // The skip leaves SetUp at once, so m_h stays null and m_dir empty. TearDown still runs
        // after a skip and has to cope with both.
        if (m_port.empty() || m_root.empty() || EnvOr("KRO_FTP_USER").empty())
            GTEST_SKIP() << "FTP test service not started";
        // Dates in listings are compared as fixed text, so the zone must not vary with the
        // machine. The time stamp 824255902 used below is 1996-02-13 23:58:22 in UTC; a zone one
        // hour further east would already make it the 14th.
        setenv("TZ", "UTC", 1);
        tzset();
        m_h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroFTP::GetModule()});
        // A folder of the server's tree for this test alone.
        m_dir = std::string("t-") + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folder must exist before the first login, because the session URLs point into it.
        fs::create_directories(Server(""));
    }
    void TearDown() override
    {
        // The harness goes first, as it shuts the module down; only then is the folder its
        // transfers may still use taken away.
        m_h.reset();
        std::error_code ec;
        // With an empty m_dir, Server("") would name the server's root itself and remove_all would
        // clear the whole tree. The error_code overload keeps a failed removal from throwing out
        // of TearDown.
        if (!m_dir.empty())
            fs::remove_all(Server(""), ec);
    }

    std::string Server(const std::string& name) { return m_root + "/" + m_dir + "/" + name; }
    // The default tail ends the URL in "/". Url("") leaves the slash off, which is a case of its
    // own for uploads.
    std::string Url(const std::string& tail = "/") { return "ftp://127.0.0.1:" + m_port + "/" + m_dir + tail; }
    // Returns the new session's id as the raw JSON text of the answer. It is put into later
    // commands as it stands, without going through Q.
    std::string Create(const std::string& url)
    {
        return m_h->Call("[\"kro.FTP.create\"," + Q(url) + ",0]", 1, 5);
    }
    // Sends a command to the session in m_id. Arguments must already be JSON: strings through Q or
    // with their quotes written out, numbers bare. Do("chDir", {"\"sub\""}) sends
    // ["kro.FTP.chDir",<id>,"sub"].
    std::string Do(const std::string& command, const std::vector<std::string>& args = {})
    {
        std::string json = "[\"kro.FTP." + command + "\"," + m_id;
        for (auto& a : args)
            json += "," + a;
        return m_h->Call(json + "]", 1, 5);
    }
    // Starts a fresh session, replacing m_id, and drops the two login events so that the next Took
    // holds only what the test itself caused. A failed ASSERT here returns from Login alone; the
    // calling test goes on.
    void Login()
    {
        m_id = Create(Url());
        Do("login", {Q(EnvOr("KRO_FTP_USER")), Q(EnvOr("KRO_FTP_PASSWORD"))});
        ASSERT_EQ(Do("get_isConnected"), "true");
        m_h->ClearEvents();
    }
    // Event names and values since the last call.
    std::vector<std::pair<std::string, std::string>> Took()
    {
        // Reading also empties the harness's list. Each comparison therefore covers the events
        // since the previous Took or Login, in order, and an unexpected extra event fails it.
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& e : m_h->Events())
            out.emplace_back(e.name, e.value);
        m_h->ClearEvents();
        return out;
    }
    using Events = std::vector<std::pair<std::string, std::string>>;
    // Builds the value an onError event carries. Error("Transferring.") gives { "error":
    // "Transferring." }, with the blanks inside the braces that the events have.
    static std::string Error(const std::string& text) { return "{ \"error\": " + Q(text) + " }"; }

    // m_id is the session Do talks to. Each Create assigned to it switches sessions; the earlier
    // one is not closed by that.
    std::string m_port, m_root, m_dir, m_id;
    std::unique_ptr<CommandHarness> m_h;
};

// Creating a session does not connect it; login does both steps and reports them as two events in
// this order. The logger must hold the server's greeting (220) and its acceptance of the login
// (230).
TEST_F(Ftp, LoginSendsConnectedThenLoggedIn)
{
    m_id = Create(Url());
    EXPECT_EQ(Do("get_isConnected"), "false");
    Do("login", {Q(EnvOr("KRO_FTP_USER")), Q(EnvOr("KRO_FTP_PASSWORD"))});
    EXPECT_EQ(Took(), (Events{{"onConnected", "{ }"}, {"onLoggedIn", "{ }"}}));
    EXPECT_EQ(Do("get_isConnected"), "true");
    std::string log = Do("get_loggerData");
    EXPECT_NE(log.find("220"), std::string::npos);
    EXPECT_NE(log.find("230"), std::string::npos);
    // The password never shows in what the session keeps.
    EXPECT_EQ(log.find(EnvOr("KRO_FTP_PASSWORD")), std::string::npos);

    // Anonymous: an empty user logs in as anonymous.
    m_id = Create("ftp://127.0.0.1:" + m_port + "/");
    Do("login", {"\"\"", "\"\""});
    EXPECT_EQ(Took(), (Events{{"onConnected", "{ }"}, {"onLoggedIn", "{ }"}}));
}

// The server answers a refused login with 530, and that reply has to reach the movie inside the
// event. No onConnected precedes it, so a failed login is a single onError.
TEST_F(Ftp, WrongPasswordFailsWithTheServersReply)
{
    m_id = Create(Url());
    Do("login", {Q(EnvOr("KRO_FTP_USER")), "\"wrong\""});
    auto events = Took();
    // An ASSERT, since the lines below index the first element.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "onError");
    EXPECT_NE(events[0].second.find("530"), std::string::npos) << events[0].second;
    EXPECT_EQ(Do("get_isConnected"), "false");
}

// Walks one folder and one file through their whole life. The steps build on each other: up.txt is
// uploaded, read back, renamed, moved into d1 and deleted there before d1 itself is removed.
// Commands on folders and names have finished when Do returns, whereas sendFile and getFile finish
// later and need WaitForEvent.
TEST_F(Ftp, FoldersFilesAndTransfersInOrder)
{
    Login();
    // The server lists the day of the file's own time (UTC), so a run across
    // midnight still agrees.
    auto day = [](const std::string& path) {
        struct stat st{};
        // A missing file yields a text that can match no date, so the comparison fails with a
        // readable message.
        if (::stat(path.c_str(), &st) != 0)
            return std::string("no such file");
        char d[16];
        struct tm tm;
        gmtime_r(&st.st_mtime, &tm);
        strftime(d, sizeof d, "%Y-%m-%d", &tm);
        return std::string(d);
    };

    Do("makeDir", {"\"d1\""});
    EXPECT_EQ(Took(), (Events{{"onDirCreated", "{ }"}}));
    EXPECT_TRUE(fs::is_directory(Server("d1")));
    EXPECT_EQ(Do("dirExists", {"\"d1\""}), "true");
    // The two queries are separated by kind: a folder is not reported as an existing file.
    EXPECT_EQ(Do("fileExists", {"\"d1\""}), "false");
    std::string folders = Do("getFolderList");
    // Only the start of the entry is compared: name, date, size and the first attribute letters.
    // Folders are listed with size "0" whatever size the server gives. The remaining permissions
    // and the owner depend on the machine.
    EXPECT_NE(folders.find("[ \"d1\", \"" + day(Server("d1")) + "\", \"0\", \"drwx"), std::string::npos) << folders;
    EXPECT_EQ(Do("getDirDateTime", {"\"d1\""}), "\"" + day(Server("d1")) + "\"");

    TempDir tmp;
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += static_cast<char>('a' + i % 26);
    WriteFileBytes(tmp.file("up.txt"), bytes);
    // -1 means that the session has not transferred anything yet.
    EXPECT_EQ(Do("get_bytesTransferred"), "-1");
    Do("sendFile", {Q(tmp.file("up.txt")), "\"up.txt\""});
    // Waiting comes first, then Took checks that onFileSent was the only event of the upload.
    ASSERT_TRUE(m_h->WaitForEvent("onFileSent", 10000));
    EXPECT_EQ(Took(), (Events{{"onFileSent", "{ }"}}));
    EXPECT_EQ(ReadFileBytes(Server("up.txt")), bytes);
    // Uploads count what the library asked to read, so more than the file.
    EXPECT_GT(std::stoi(Do("get_bytesTransferred")), 100);
    EXPECT_EQ(Do("getFileSize", {"\"up.txt\""}), "100");
    EXPECT_EQ(Do("getFileDateTime", {"\"up.txt\""}), "\"" + day(Server("up.txt")) + "\"");
    EXPECT_EQ(Do("getFileAttribs", {"\"up.txt\""}), "\"-rw-r--r--\"");

    Do("getFile", {"\"up.txt\"", Q(tmp.file("down.txt"))});
    ASSERT_TRUE(m_h->WaitForEvent("onFileReceived", 10000));
    EXPECT_EQ(Took(), (Events{{"onFileReceived", "{ }"}}));
    EXPECT_EQ(ReadFileBytes(tmp.file("down.txt")), bytes);
    // Downloads count the bytes received, so here the number is exactly the file's 100, unlike the
    // count after an upload.
    EXPECT_EQ(Do("get_bytesTransferred"), "100");

    Do("renameFile", {"\"up.txt\"", "\"up2.txt\""});
    EXPECT_EQ(Took(), (Events{{"onFileRenamed", "{ }"}}));
    // The second argument is the target folder; the file keeps its name and ends up as d1/up2.txt.
    // A successful move sends no event, so the disk is the only proof of it.
    Do("moveFile", {"\"up2.txt\"", "\"d1\""});
    EXPECT_EQ(Took(), Events{});
    EXPECT_TRUE(fs::exists(Server("d1/up2.txt")));
    Do("deleteFile", {"\"d1/up2.txt\""});
    EXPECT_EQ(Took(), (Events{{"onFileDeleted", "{ }"}}));
    Do("deleteDir", {"\"d1\""});
    EXPECT_EQ(Took(), (Events{{"onDirDeleted", "{ }"}}));
    EXPECT_FALSE(fs::exists(Server("d1")));

    Do("deleteFile", {"\"nope\""});
    EXPECT_EQ(Took(), (Events{{"onError", Error("Error removing file 'nope'!")}}));
    // A failed command leaves its message in the error field as well as sending it with the event.
    EXPECT_EQ(Do("get_error"), "\"Error removing file 'nope'!\"");
    Do("renameFile", {"\"nope\"", "\"b\""});
    EXPECT_EQ(Took(), (Events{{"onError", Error("Error renaming file from 'nope' to 'b'!")}}));
}

// Relative folder changes are followed from the session's URL, and raw commands hand back the
// server's reply.
TEST_F(Ftp, CurrentFolderAndRawCommands)
{
    fs::create_directories(Server("sub"));
    Login();
    // The folder comes back as an absolute path with its slashes escaped: /t-…/sub arrives as
    // "\/t-…\/sub".
    EXPECT_EQ(Do("get_currentDir"), "\"\\/" + m_dir + "\"");
    Do("chDir", {"\"sub\""});
    EXPECT_EQ(Took(), (Events{{"onDirChanged", "{ }"}}));
    EXPECT_EQ(Do("get_currentDir"), "\"\\/" + m_dir + "\\/sub\"");
    Do("chDir", {"\"missing\""});
    EXPECT_EQ(Took(), (Events{{"onError", Error("Error changing working directory to 'missing'!")}}));

    std::string reply = Do("sendCommand", {"\"NOOP\""});
    EXPECT_NE(reply.find("200"), std::string::npos) << reply;
    // A command the server rejects answers with an empty string; the reply with its code 500 goes
    // out through onError instead.
    EXPECT_EQ(Do("sendCommand", {"\"XNOPE\""}), "\"\"");
    auto events = Took();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "onError");
    EXPECT_NE(events[0].second.find("500"), std::string::npos) << events[0].second;
    // The event carried the server's lines; the error field holds no stale text.
    EXPECT_EQ(Do("get_error"), "\"\"");
}

// A name with CR or LF would smuggle in a command of its own: refused, nothing sent.
TEST_F(Ftp, NamesThatWouldAddCommandsAreRefused)
{
    // This file shows whether a second command got through: a DELE that reached the server would
    // remove it, and the content check after each case would fail.
    WriteFileBytes(Server("victim"), "keep");
    Login();
    // The cases cover CR LF, LF alone and CR alone. For renameFile the break sits in the second
    // name, since both names have to be checked. The error text repeats the name unchanged, line
    // breaks included.
    struct Case
    {
        std::string command;
        std::vector<std::string> args;
        Events events;
    } cases[] = {
        {"makeDir", {Q("x\r\nDELE victim")}, {{"onError", Error("Error creating directory 'x\r\nDELE victim'!")}}},
        {"deleteDir", {Q("x\nDELE victim")}, {{"onError", Error("Error removing directory 'x\nDELE victim'!")}}},
        {"renameFile", {Q("victim"), Q("y\rDELE victim")},
         {{"onError", Error("Error renaming file from 'victim' to 'y\rDELE victim'!")}}},
        {"chDir", {Q("x\r\nDELE victim")}, {{"onError", Error("Error changing working directory to 'x\r\nDELE victim'!")}}},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        Do(c.command, c.args);
        EXPECT_EQ(Took(), c.events);
        EXPECT_EQ(ReadFileBytes(Server("victim")), "keep");
    }
    EXPECT_EQ(Do("sendCommand", {Q("NOOP\r\nDELE victim")}), "\"\"");
    // Discards what sendCommand reported, so that the event of the download below stands alone.
    Took();
    TempDir tmp;
    Do("getFile", {Q("victim\r\nDELE victim"), Q(tmp.file("x"))});
    // A refused download name is reported like a failed transfer, through an event to wait for.
    // The local file must not even be created.
    ASSERT_TRUE(m_h->WaitForEvent("onError", 10000));
    EXPECT_EQ(Took(), (Events{{"onError", Error("Transferring.")}}));
    EXPECT_FALSE(fs::exists(tmp.file("x")));
    EXPECT_EQ(ReadFileBytes(Server("victim")), "keep");
}

// Blanks appear in the local name of the upload and in the remote name of both transfers. The last
// check goes through the listing, where the name must not be cut at its blank.
TEST_F(Ftp, NamesWithBlanksTransfer)
{
    Login();
    TempDir tmp;
    WriteFileBytes(tmp.file("a b.txt"), "blank name");
    Do("sendFile", {Q(tmp.file("a b.txt")), Q("my file.txt")});
    ASSERT_TRUE(m_h->WaitForEvent("onFileSent", 10000));
    EXPECT_EQ(ReadFileBytes(Server("my file.txt")), "blank name");
    Do("getFile", {Q("my file.txt"), Q(tmp.file("back.txt"))});
    ASSERT_TRUE(m_h->WaitForEvent("onFileReceived", 10000));
    EXPECT_EQ(ReadFileBytes(tmp.file("back.txt")), "blank name");
    EXPECT_EQ(Do("fileExists", {Q("my file.txt")}), "true");
}

// A session URL without the final "/" still puts uploads inside that folder.
TEST_F(Ftp, UploadBelowAFolderUrlWithoutSlash)
{
    // The URL ends in the folder's name. If the file name were simply appended, or took the place
    // of that last part, the upload would land beside the folder; reading it through Server shows
    // that it went inside.
    m_id = Create(Url(""));
    Do("login", {Q(EnvOr("KRO_FTP_USER")), Q(EnvOr("KRO_FTP_PASSWORD"))});
    m_h->ClearEvents();
    TempDir tmp;
    WriteFileBytes(tmp.file("f"), "x");
    Do("sendFile", {Q(tmp.file("f")), "\"noslash.txt\""});
    ASSERT_TRUE(m_h->WaitForEvent("onFileSent", 10000));
    EXPECT_EQ(ReadFileBytes(Server("noslash.txt")), "x");
}

// Listings of other servers, fed through the server's canned LIST.
TEST_F(Ftp, ListingsOfOtherServers)
{
    // Mixes Unix, DOS and EPLF lines with duplicates, a link, a "." entry, a line with an invalid
    // byte and plain garbage. The literal is split after \x9f because the following "e" is a hex
    // digit and would be read as part of the escape.
    std::string listing =
        "total 3\r\n"
        "-rw-r--r--   1 owner group     1200 Mar  3  2001 dup\r\n"
        "-rw-r--r--   1 owner group     1300 Mar  3  2001 dup\r\n"
        "lrwxrwxrwx   1 owner group        7 Jan 25  2001 docs -> target\r\n"
        "-rw-r--r--   1 owner group        9 Jan 25  2001 Gr\xc3\xbc\xc3\x9f" "e.txt\r\n"
        "-rw-r--r--   1 owner group        9 Jan 25  2001 bad\xff.txt\r\n"
        "drwxr-xr-x   2 owner group     4096 Jan 25  2001 .\r\n"
        "drwxr-xr-x   2 owner group     4096 Jan 25  2001 pub\r\n"
        "11-05-09  02:30PM       <DIR>          tools\r\n"
        "11-05-09  02:30PM                42 dos.txt\r\n"
        "+i8388621.29609,m824255902,r,s612,\teplf.txt\r\n"
        "garbage line\r\n\r\n";
    WriteFileBytes(Server(".listing"), listing);
    Login();
    // Both "dup" lines are kept, and the invalid, garbage and blank lines vanish without an error.
    // The link is listed as a file under its own name, without the target and with empty
    // attributes, owner and group. DOS dates are month first: 11-05-09 becomes 2009-11-05.
    EXPECT_EQ(Do("getFileList"),
              "[ [ \"dup\", \"2001-03-03\", \"1200\", \"-rw-r--r--\", \"owner\", \"group\" ], "
              "[ \"dup\", \"2001-03-03\", \"1300\", \"-rw-r--r--\", \"owner\", \"group\" ], "
              "[ \"docs\", \"2001-01-25\", \"7\", \"\", \"\", \"\" ], "
              "[ \"Gr\xc3\xbc\xc3\x9f" "e.txt\", \"2001-01-25\", \"9\", \"-rw-r--r--\", \"owner\", \"group\" ], "
              "[ \"dos.txt\", \"2009-11-05\", \"42\", \"\", \"\", \"\" ], "
              "[ \"eplf.txt\", \"1996-02-13\", \"612\", \"\", \"\", \"\" ] ]");
    EXPECT_EQ(Do("getFolderList"),
              "[ [ \"pub\", \"2001-01-25\", \"0\", \"drwxr-xr-x\", \"owner\", \"group\" ], "
              "[ \"tools\", \"2009-11-05\", \"0\", \"\", \"\", \"\" ] ]");
    // A name that occurs twice is ambiguous, so the queries for a single entry treat it as not
    // found, although getFileList shows both lines.
    EXPECT_EQ(Do("getFileSize", {"\"dup\""}), "0");
    EXPECT_EQ(Do("fileExists", {"\"dup\""}), "false");
    EXPECT_EQ(Do("getFileSize", {"\"dos.txt\""}), "42");
    // A link counts as a file, whatever it points to.
    EXPECT_EQ(Do("dirExists", {"\"docs\""}), "false");
    EXPECT_EQ(Do("fileExists", {"\"docs\""}), "true");
    EXPECT_EQ(Do("dirExists", {"\"tools\""}), "true");
    EXPECT_EQ(Do("getDirAttribs", {"\"pub\""}), "\"drwxr-xr-x\"");
    // An unknown name gives an empty answer and no error event, as the check of Took below
    // confirms.
    EXPECT_EQ(Do("getFileAttribs", {"\"missing\""}), "\"\"");
    EXPECT_TRUE(Took().empty());
}

// Odd listings answer exactly as they always have: multi-byte names, bytes
// that are not UTF-8 (only their own line is lost), blanks and control bytes,
// the attribute rule, sizes beyond 32 bits and names that need escaping.
TEST_F(Ftp, ListingAnswersOfOddLines)
{
    // One canned listing with the complete answers expected for its files and its folders. Whole
    // answers are compared, so order, spacing and escaping count too.
    struct Case
    {
        const char* what;
        // A std::string because some listings contain NUL bytes. Those pieces are built with an
        // explicit length, such as 9 for "nul\0name\n"; without it the text would end at the NUL.
        std::string listing;
        std::string files, folders;
    };
    // The fixed front of a Unix line for a file of 5 bytes and, below, for a folder. A case
    // appends a name and a line end.
    const std::string u = "-rw-r--r--   1 owner group        5 Mar  3  2001 ";
    const std::string d = "drwxr-xr-x   2 owner group     4096 Mar  3  2001 ";
    // The order of the cases matters: the queries after the loop reuse entries 0, 4 and 5 by
    // index, so a new case belongs at the end. In the attribute rule, attributes, owner and group
    // are filled only if the field after the permissions is a whole number, sign allowed: "+1" and
    // "-1" pass, "1a" and a lone "+" leave the three empty but keep the entry.
    const std::vector<Case> cases = {
        {"multi-byte names",
         u + "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.txt\r\n" + d + "Ordner \xc3\xa9\r\n" +
             "11-05-09  02:30PM       <DIR>          \xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0\r\n" +
             "+r,s7,\t\xce\xb1 \xce\xb2\r\n",
         
         "[ [ \"Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.txt\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"\xce\xb1 \xce\xb2\", \"1970-01-01\", \"7\", \"\", \"\", \"\" ] ]",
         "[ [ \"Ordner \xc3\xa9\", \"2001-03-03\", \"0\", \"drwxr-xr-x\", \"owner\", \"group\" ], [ \"\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0\", \"2009-11-05\", \"0\", \"\", \"\", \"\" ] ]"},
        {"bytes that are not UTF-8",
         u + "bad\xff.txt\n" + u + "overlong\xc0\x80\n" + u + "cut\xc3\n" + u + "lone\x80\n" + u +
             "surrogate\xed\xa0\x80\n" + u + "overlong3\xe0\x80\x80z\n" + u + "beyond\xf4\x90\x80\x80\n" + u +
             "five\xf8\x88\x80\x80\x80\n" + u + "good.txt\n" + d + "bad\xfe\n" + d + "fine\n",
         
         "[ [ \"surrogate\xed\xa0\x80\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"overlong3\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"good.txt\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ] ]",
         "[ [ \"fine\", \"2001-03-03\", \"0\", \"drwxr-xr-x\", \"owner\", \"group\" ] ]"},
        {"blanks and control bytes",
         "  " + u + "lead.txt  \r\n\t" + u + "tab.txt\t\r\n" + u + "vf.txt\v\f\r\n" + u + "cr.txt\r\r\n" +
             u + std::string("nul\0name\n", 9) + std::string("-rw-r--r-- 1 ow\0ner gr\0oup 5 Mar 3 2001 nul-fields\n", 51) +
             std::string("\0-rw-r--r-- 1 o g 5 Mar 3 2001 nul-first\n", 41) +
             "-rw-r--r--\t1\towner\tgroup 5 Mar  3  2001 tabs.txt\n" + "-rw-r--r-- 1 owner group 5 Mar 3 2001 a  b \n" +
             "\r\n \n\t\n" + u + "last-without-newline",
         
         "[ [ \"lead.txt\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"tab.txt\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"vf.txt\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"cr.txt\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"nul\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"nul-fields\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"ow\", \"gr\" ], [ \"a  b\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"last-without-newline\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ] ]",
         "[ ]"},
        {"the attribute rule",
         "-rw-r--r-- +1 owner group 5 Mar 3 2001 plus\n-rw-r--r-- -1 owner group 5 Mar 3 2001 minus\n"
         "-rw-r--r-- 1a owner group 5 Mar 3 2001 notnum\n-rw-r--r-- + owner group 5 Mar 3 2001 sign\n"
         "- [RWCEAFMS] owner 1234 Mar  3  2001 netware\ndrwxrwxrwx               folder        2 May 10  1996 net\n"
         "lrwxrwxrwx 1 o g 7 Jan 25 2001 link -> there\nbrw-r--r-- 1 o g 7 Jan 25 2001 block\n"
         "crw-rw-rw- 1 root root 1, 3 Jan 25 2001 null\ncrw-rw-rw-   1 root     sys       13,  2 Aug  3  2000 zero\n"
         "srwxrwxrwx 1 root root 0 Jan 25 2001 socket\nprw-r--r-- 1 root root 0 Jan 25 2001 fifo\n",
         
         "[ [ \"plus\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"minus\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"notnum\", \"2001-03-03\", \"5\", \"\", \"\", \"\" ], [ \"sign\", \"2001-03-03\", \"5\", \"\", \"\", \"\" ], [ \"netware\", \"2001-03-03\", \"1234\", \"\", \"\", \"\" ], [ \"link\", \"2001-01-25\", \"7\", \"\", \"\", \"\" ] ]",
         "[ [ \"net\", \"1996-05-10\", \"0\", \"\", \"\", \"\" ] ]"},
        {"sizes and dates",
         "-rw-r--r-- 1 o g 3000000000 Mar 3 2001 three-gb\n-rw-r--r-- 1 o g 9223372036854775808 Mar 3 2001 wraps\n"
         "-rw-r--r-- 1 o g 12ab Mar 3 2001 letters\n-rw-r--r-- 1 o g 5 Feb 29 2000 leap\n"
         "-rw-r--r-- 1 o g 5 Dec 31 1969 before\n+m99999999999,r,s1,\tfar\n+r,\tno-date\n"
         "DATA.DIR;1 1 9-MAR-2001 09:15 [GROUP,OWNER] (RWE)\nNOTES.TXT;3 4 9-Mar-2001 09:15:30 [X]\n"
         "01-02-49  01:00AM  5 dos49\n",
         
         "[ [ \"three-gb\", \"2001-03-03\", \"3000000000\", \"-rw-r--r--\", \"o\", \"g\" ], [ \"wraps\", \"2001-03-03\", \"-9223372036854775808\", \"-rw-r--r--\", \"o\", \"g\" ], [ \"leap\", \"2000-02-29\", \"5\", \"-rw-r--r--\", \"o\", \"g\" ], [ \"before\", \"1969-12-31\", \"5\", \"-rw-r--r--\", \"o\", \"g\" ], [ \"far\", \"5138-11-16\", \"1\", \"\", \"\", \"\" ], [ \"no-date\", \"1970-01-01\", \"0\", \"\", \"\", \"\" ], [ \"NOTES.TXT\", \"2001-03-09\", \"0\", \"\", \"\", \"\" ], [ \"dos49\", \"2049-01-02\", \"5\", \"\", \"\", \"\" ] ]",
         "[ [ \"DATA\", \"2001-03-09\", \"0\", \"\", \"\", \"\" ] ]"},
        {"a Windows server with a 24-hour clock",
         "09-13-10  13:08       <DIR>          Temp\r\n"
         "09-13-10  13:08       <DIR>          Program Files\r\n"
         "09-06-06  19:00                   69 desktop.ini\r\n"
         "05-20-19  00:05                 1234 Annual Plan.PDF\r\n"
         "01-29-2011  11:48AM       <DIR>          Apps\r\n"
         "01-29-2011  11:48PM              512 Pay Slip.pdf\r\n"
         "UCX$REXECD_STARTUP.LOG;1098\r\n"
         "   4/15  24-FEB-2003 13:17:24  [POSTWARE,LP]  (RWED,RWED,RE,)\r\n",
         "[ [ \"desktop.ini\", \"2006-09-06\", \"69\", \"\", \"\", \"\" ], [ \"Annual Plan.PDF\", \"2019-05-20\", \"1234\", \"\", \"\", \"\" ], [ \"Pay Slip.pdf\", \"2011-01-29\", \"512\", \"\", \"\", \"\" ] ]",
         "[ [ \"Temp\", \"2010-09-13\", \"0\", \"\", \"\", \"\" ], [ \"Program Files\", \"2010-09-13\", \"0\", \"\", \"\", \"\" ], [ \"Apps\", \"2011-01-29\", \"0\", \"\", \"\", \"\" ] ]"},
        {"names that need escaping",
         u + "quote\"back\\slash/x\n" + u + "ctl\x01\x1f\x7f\n" + u + "json [\"a\", 1]\n" + u + ".\n" + u + "..\n" + d +
             ".\n" + d + "..\n" + d + "...\n",
         
         "[ [ \"quote\\\"back\\\\slash\\/x\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"ctl\\u0001\\u001f\x7f\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ], [ \"json [\\\"a\\\", 1]\", \"2001-03-03\", \"5\", \"-rw-r--r--\", \"owner\", \"group\" ] ]",
         "[ [ \"...\", \"2001-03-03\", \"0\", \"drwxr-xr-x\", \"owner\", \"group\" ] ]"},
    };
    Login();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The listing is replaced while the same session stays logged in, so the answers must come
        // from a new LIST each time and not from an earlier result.
        WriteFileBytes(Server(".listing"), c.listing);
        std::string files = Do("getFileList"), folders = Do("getFolderList");
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(folders, c.folders);
    }
    // The single-entry queries find multi-byte names and sizes beyond 32 bits.
    WriteFileBytes(Server(".listing"), cases[0].listing + cases[4].listing);
    // Holds characters of two, three and four bytes as well as blanks, and must match the listed
    // name as a whole.
    const std::string name = Q("Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.txt");
    EXPECT_EQ(Do("getFileSize", {name}), "5");
    EXPECT_EQ(Do("getFileAttribs", {name}), "\"-rw-r--r--\"");
    EXPECT_EQ(Do("getFileDateTime", {name}), "\"2001-03-03\"");
    EXPECT_EQ(Do("fileExists", {name}), "true");
    EXPECT_EQ(Do("dirExists", {Q("Ordner \xc3\xa9")}), "true");
    EXPECT_EQ(Do("getDirDateTime", {Q("Ordner \xc3\xa9")}), "\"2001-03-03\"");
    // This folder comes from a DOS line, which has no attributes, so the answer is empty although
    // the folder exists.
    EXPECT_EQ(Do("getDirAttribs", {Q("\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0")}), "\"\"");
    // Single sizes are limited to 32 bits, while the list shows them in full: 3000000000 becomes
    // 2147483647. The size 9223372036854775808 is one more than a signed 64-bit number holds; the
    // list shows it as -9223372036854775808, and the limit turns that into -2147483648.
    EXPECT_EQ(Do("getFileSize", {Q("three-gb")}), "2147483647");
    EXPECT_EQ(Do("getFileSize", {Q("wraps")}), "-2147483648");
    EXPECT_EQ(Do("getFileSize", {Q("far")}), "1");
    // The beginning of a listed name is no match. "Files" below checks the same for the end of
    // "Program Files".
    EXPECT_EQ(Do("fileExists", {Q("Gr")}), "false");
    // And the entries of a 24-hour clock, one by one.
    WriteFileBytes(Server(".listing"), cases[5].listing);
    EXPECT_EQ(Do("getFileSize", {Q("desktop.ini")}), "69");
    EXPECT_EQ(Do("getFileDateTime", {Q("Annual Plan.PDF")}), "\"2019-05-20\"");
    EXPECT_EQ(Do("dirExists", {Q("Program Files")}), "true");
    EXPECT_EQ(Do("fileExists", {Q("Files")}), "false");
    // The wrapped VMS lines at the end of that listing must not leave a fragment behind as an
    // entry.
    EXPECT_EQ(Do("fileExists", {Q("(RWED,RWED,RE,)")}), "false");
    EXPECT_TRUE(Took().empty());
}

// Names of every kind of byte come out as the GUI library reads their line:
// lines it cannot read are lost, the rest keep the bytes it writes back.
TEST(FtpListing, NamesAsTheLineDecodes)
{
    // Valid characters stand beside stray, cut and overlong sequences. Joined at random they can
    // also complete each other: "\xc3" followed by "\x80" is a valid character, though neither is
    // valid alone. The result therefore depends on the whole line, not on the single pieces.
    const std::vector<std::string> pieces = {
        "a", "Z", "0", ".", "-", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xef\xbf\xbe",
        "\xed\x9f\xbf", "\xee\x80\x80", std::string(1, '\0'), "\x01", "\x7f", "\xc3", "\x80", "\xbf", "\xc0\x80",
        "\xc1\xbf", "\xe0\x80\x80", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xed\xbf\xbf", "\xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf8\x88\x80\x80\x80", "\xfe", "\xff", "\xe6\x97", "\xf0\x9f\x98"};
    const std::string prefix = "-rw-r--r-- 1 o g 5 Mar 3 2001 ";
    // The fixed seed and the plain remainder instead of a library distribution give the same names
    // on each platform, so a failure can be repeated.
    std::mt19937 random(7);
    std::string listing;
    std::vector<std::string> expected;
    for (int n = 0; n < 5000; ++n)
    {
        // The leading "n" keeps a name from being empty, "." or "..", which the parser treats in
        // its own way. Up to four pieces follow.
        std::string name = "n";
        for (size_t k = random() % 5; k > 0; --k)
            name += pieces[random() % pieces.size()];
        const std::string line = prefix + name;
        listing += line + "\n";
        // The whole line is decoded, not the name alone, since one unreadable byte loses the line.
        // A failed conversion gives an empty string.
        const wxString decoded = wxString::FromUTF8(line.data(), line.size());
        // A line that decodes to a value above 0x10FFFF, the end of Unicode, counts as lost too.
        bool encodable = true;
        for (wxUniChar c : decoded)
            encodable = encodable && c.GetValue() <= 0x10FFFF;
        // The prefix is plain ASCII, so it has the same length after the round trip and can be cut
        // off by its byte count.
        if (!decoded.empty() && encodable)
            expected.push_back(decoded.utf8_string().substr(prefix.size()));
    }
    ftpListing_s parsed;
    // The parser is called directly on the text, so this test needs neither a server nor a
    // session.
    CurlFTP::ParseListing(listing, true, wxString(), parsed);
    std::vector<std::string> names;
    for (const ftpEntry_s& e : parsed.entries)
        names.emplace_back(parsed.Text(e.name));
    EXPECT_EQ(names, expected);
    // Guards the comparison above against passing for the wrong reason: two empty lists would be
    // equal as well. Between 501 and 4499 of the 5000 lines must be readable, so that both
    // outcomes really occur.
    EXPECT_GT(expected.size(), 500u);
    EXPECT_LT(expected.size(), 4500u);
}

// Stops a running download once with abort and once with close, each in a session of its own, and
// expects the same single event from both.
TEST_F(Ftp, AbortAndCloseOfALargeTransfer)
{
    const std::string big(kBigFile, 'z');
    WriteFileBytes(Server("big.bin"), big);
    TempDir tmp;
    for (const char* stop : {"abort", "close"})
    {
        SCOPED_TRACE(stop);
        Login();
        Do("getFile", {"\"big.bin\"", Q(tmp.file("big.bin"))});
        // Stopping is only meaningful once data flows. The count turns positive with the first
        // bytes received, so the worker is then known to be running.
        ASSERT_TRUE(m_h->PumpUntil([&] { return std::stoi(Do("get_bytesTransferred")) > 0; }, 10000));
        Do(stop);
        // Leaves time for a late second onAborted or an onFileReceived, which would make the
        // comparison fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto events = Took();
        // close aborts first (ABOR, then the worker stops): one onAborted either way.
        EXPECT_EQ(events, (Events{{"onAborted", "{ }"}}));
        // The part already received stays on disk, shorter than the original.
        EXPECT_LT(fs::file_size(tmp.file("big.bin")), big.size());
    }
}

// Commands on a session that never logged in must answer without hanging, but they do not report
// alike. The events are read after each group to show which command raised an error.
TEST_F(Ftp, SessionWithoutLogin)
{
    m_id = Create(Url());
    EXPECT_EQ(Do("getFileList"), "[ ]");
    EXPECT_EQ(Do("getFileSize", {"\"x\""}), "0");
    EXPECT_EQ(Do("get_currentDir"), "\"\"");
    // This one error belongs to get_currentDir; getFileList and getFileSize before it gave their
    // empty answers silently. fileExists below does report that listing failed.
    EXPECT_EQ(Took(), (Events{{"onError", Error("Error getting current directory!")}}));
    EXPECT_EQ(Do("fileExists", {"\"x\""}), "false");
    EXPECT_EQ(Took(), (Events{{"onError", Error("Error listing files!")}}));
    TempDir tmp;
    Do("getFile", {"\"x\"", Q(tmp.file("x"))});
    // Without a login no transfer starts: the count stays at -1, and the next Took shows no event
    // for getFile.
    EXPECT_EQ(Do("get_bytesTransferred"), "-1");
    Do("close");
    // close first aborts and then quits. Without a connection both steps fail, giving two errors
    // in that order.
    EXPECT_EQ(Took(), (Events{{"onError", Error("Error aborting session!")},
                              {"onError", Error("Error quitting session!")}}));
    EXPECT_EQ(Do("get_isConnected"), "false");
}

// Shutting the module down closes each session as it goes: ABOR stops the
// running download (one onAborted), the worker has ended when it returns.
TEST_F(Ftp, ShutdownClosesSessionsAndStopsTheirTransfers)
{
    WriteFileBytes(Server("big.bin"), std::string(kBigFile, 'z'));
    TempDir tmp;
    Login();
    Do("getFile", {"\"big.bin\"", Q(tmp.file("big.bin"))});
    ASSERT_TRUE(m_h->PumpUntil([&] { return std::stoi(Do("get_bytesTransferred")) > 0; }, 10000));
    const auto start = std::chrono::steady_clock::now();
    kroFTP::GetModule()->Shutdown();
    // At 8 MB/s the 40 MB file needs about five seconds, so returning within two shows that the
    // download was stopped and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Taken right after Shutdown and compared again after the pause: a worker still writing would
    // make the file grow.
    const auto size = fs::file_size(tmp.file("big.bin"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The condition is never true, so this pumps for the full 100 ms and lets events still queued
    // arrive before they are counted.
    m_h->PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Took(), (Events{{"onAborted", "{ }"}}));
    EXPECT_EQ(fs::file_size(tmp.file("big.bin")), size);
    EXPECT_LT(size, kBigFile);
    kroFTP::GetModule()->Initialise(); // the harness shuts it down again
}

// Sessions and their transfers go direct, whatever proxy the environment names.
TEST_F(Ftp, EnvironmentProxyIsNotUsed)
{
    // Nothing listens on this port, so a session or transfer that used the proxy would fail to
    // connect.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    const char* names[] = {"ftp_proxy", "all_proxy", "ALL_PROXY"};
    for (const char* name : names)
        setenv(name, proxy.c_str(), 1);
    WriteFileBytes(Server("direct.txt"), "direct");
    m_id = Create(Url());
    Do("login", {Q(EnvOr("KRO_FTP_USER")), Q(EnvOr("KRO_FTP_PASSWORD"))});
    auto login = Took();
    TempDir tmp;
    Do("getFile", {"\"direct.txt\"", Q(tmp.file("direct.txt"))});
    // The outcome is stored and checked only after the variables are removed. They belong to the
    // whole process and would otherwise reach later tests.
    const bool received = m_h->WaitForEvent("onFileReceived", 10000);
    for (const char* name : names)
        unsetenv(name);
    EXPECT_EQ(login, (Events{{"onConnected", "{ }"}, {"onLoggedIn", "{ }"}}));
    EXPECT_TRUE(received);
    EXPECT_EQ(ReadFileBytes(tmp.file("direct.txt")), "direct");
}

// The movie's proxy ("user:password@host:port", here with both empty) is used
// from the next login on and by the transfers started after it.
TEST_F(Ftp, ProxyTakesEffectAtTheNextLoginAndTransfer)
{
    // This first login goes direct, so the session has a working connection before the proxy is
    // set.
    Login();
    // A closed port makes the use of the proxy visible: what goes through it fails, what does not
    // still works.
    const int closed = ClosedLoopbackPort();
    Do("setProxy", {"\"http\"", "\"127.0.0.1\"", std::to_string(closed), "\"\"", "\"\""});
    TempDir tmp;
    WriteFileBytes(Server("p.txt"), "p");
    Do("getFile", {"\"p.txt\"", Q(tmp.file("p.txt"))});
    // The transfer makes its own connection and takes the new proxy at once, so it fails although
    // the session is logged in.
    ASSERT_TRUE(m_h->WaitForEvent("onError", 10000));
    EXPECT_EQ(Took(), (Events{{"onError", Error("Transferring.")}}));
    EXPECT_EQ(Do("get_isConnected"), "true"); // the session's own connection is untouched
    // Logging in again on the same session now goes through the proxy. It fails and leaves the
    // session disconnected.
    Do("login", {Q(EnvOr("KRO_FTP_USER")), Q(EnvOr("KRO_FTP_PASSWORD"))});
    auto events = Took();
    // An ASSERT, because back() on an empty vector is undefined. Only the last event is checked,
    // so other events may come before the error.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, "onError");
    EXPECT_EQ(Do("get_isConnected"), "false");
}
} // namespace
