// The plug-in's URL requests against local files, through a recording plug-in
// table and a registered form whose instance made the request.
#include "commandcentre.h"
#include "curlproxy.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashhttpcurl.h"
#include "flashhost/flashinstance.h"
#include "harness.h"
#include "vornform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// What the plug-in was told, one line per call.
std::vector<std::string> g_calls;
// Bodies of the writes joined in arrival order, so content can be compared apart from the recorded
// call lines.
std::string g_bytes;
// RecNewStream answers with this type, so a test sets it before the stream opens to choose how the
// data is delivered.
uint16_t g_streamType = NP_NORMAL;
// Its value is never read; RecUrlNotify compares its address to tell whether the caller's notify
// data came back unchanged.
int g_notifyTag = 0;

// An empty MIME type leaves two spaces in the line, as in "newstream  5000 0", while a null one is
// recorded as a question mark. The stream's end is the announced length.
NPError RecNewStream(NPP, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype)
{
    g_calls.push_back("newstream " + std::string(type ? type : "?") + " " + std::to_string(stream->end) + " " +
                      std::to_string(seekable));
    *stype = g_streamType;
    return NPERR_NO_ERROR;
}
// Answers 0 although the tests expect the data to be written all the same, with one such call for
// each opened stream that is written to, even if several blocks follow.
int32_t RecWriteReady(NPP, NPStream*)
{
    g_calls.push_back("writeready");
    return 0; // not used to throttle
}
// Accepts the whole block. The offset is only recorded here; Folded checks that the offsets join
// up.
int32_t RecWrite(NPP, NPStream*, int32_t offset, int32_t len, void* buffer)
{
    g_calls.push_back("write " + std::to_string(offset) + " " + std::to_string(len));
    g_bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(len));
    return len;
}
// A null path is recorded as "-", which is how a test sees that no temporary file could be made.
void RecAsFile(NPP, NPStream*, const char* path) { g_calls.push_back(std::string("asfile ") + (path ? path : "-")); }
NPError RecDestroyStream(NPP, NPStream*, NPReason reason)
{
    g_calls.push_back("destroystream " + std::to_string(reason));
    return NPERR_NO_ERROR;
}
// The line ends in " tag" if the notify data is the address of g_notifyTag and in " -" for
// anything else. The URL goes straight into a std::string, so it must not be null.
void RecUrlNotify(NPP, const char* url, NPReason reason, void* notifyData)
{
    g_calls.push_back("urlnotify " + std::string(url) + " " + std::to_string(reason) +
                      (notifyData == &g_notifyTag ? " tag" : " -"));
}

// The calls with each stream's writes folded into one "writes <total>" line,
// after checking that they follow each other and none is above 32,768 bytes.
std::vector<std::string> Folded()
{
    std::vector<std::string> out;
    // Offset the next write has to start at. It returns to 0 at any other call, so a second stream
    // is checked from its own beginning.
    long next = 0;
    for (const std::string& call : g_calls)
    {
        long offset = 0, length = 0;
        // "writeready" also begins with "write", but no number follows there, so the scan gives
        // fewer than 2 values and the line is passed on as it is.
        if (std::sscanf(call.c_str(), "write %ld %ld", &offset, &length) != 2)
        {
            out.push_back(call);
            next = 0;
            continue;
        }
        EXPECT_EQ(offset, next) << call;
        EXPECT_GT(length, 0) << call;
        EXPECT_LE(length, 32768) << call;
        next = offset + length;
        // The first write of a run opens a new total line and later ones overwrite it. Writes "0
        // 32768" and "32768 7232" thus end as the one line "writes 40000".
        if (out.empty() || out.back().rfind("writes ", 0) != 0)
            out.push_back("writes 0");
        out.back() = "writes " + std::to_string(next);
    }
    return out;
}

class BareInstance : public FlashInstance
{
public:
    // New is never called on this instance, so its own pointer is put into pdata here. Requests
    // depend on it: an NPP whose pdata is null is refused, and clearing it later stands for a
    // destroyed instance.
    BareInstance() { m_npp.pdata = this; } // started
};

// A registered form without a window; never destroyed.
class BareForm : public VornForm
{
public:
    // Sets just the instance; the form gets its id from the AddForm call in SetUp.
    explicit BareForm(FlashInstance* instance) { m_pFlash = instance; }
};

// Each test starts with empty records, a recording plug-in table and a new registered form with
// its instance. Get starts a request for that instance, and Finish handles events until the
// request is done.
class FlashHttpTest : public ::testing::Test
{
protected:
    // Runs once before the first request of the suite.
    static void SetUpTestSuite() { DisableProxy(); }

    void SetUp() override
    {
        g_calls.clear();
        g_bytes.clear();
        g_streamType = NP_NORMAL;
        // A reference to the host's own table, not a copy: what is assigned below is what the
        // requests call. It is cleared first so that entries without a recorder are null.
        NPPluginFuncs& f = FlashHost::GetSingleton().GetPluginFuncs();
        f = NPPluginFuncs{};
        f.newstream = RecNewStream;
        f.writeready = RecWriteReady;
        f.write = RecWrite;
        f.asfile = RecAsFile;
        f.destroystream = RecDestroyStream;
        f.urlnotify = RecUrlNotify;
        // A new id for each setup, so a late event of an earlier request cannot hit the form of
        // the current test.
        m_formId = s_nextForm++;
        // Both outlive the test: forms without a window are never destroyed.
        static auto* kept = new std::vector<void*>;
        // The static vector keeps both objects reachable after m_instance is overwritten by the
        // next setup.
        m_instance = new BareInstance;
        auto* form = new BareForm(m_instance);
        kept->insert(kept->end(), {m_instance, form});
        CommandCentre::GetSingleton().AddForm(m_formId, form);
    }
    void TearDown() override
    {
        // Requests are ended while their form is still registered; the form is taken out
        // afterwards.
        FlashHost::GetSingleton().Shutdown();
        CommandCentre::GetSingleton().RemoveForm(m_formId);
    }

    // Starts a request with the tag as notify data and expects it to be accepted, even for a file
    // that does not exist, since that failure is reported later. The host lists the request and
    // drops it at the first CreateHttp after completion, so the pointer must not be used beyond
    // that.
    FlashHttp* Get(const std::string& url)
    {
        FlashHttp* r = FlashHost::GetSingleton().CreateHttp(m_formId);
        EXPECT_EQ(r->GetURLNotify(m_instance->GetNPP(), url.c_str(), nullptr, &g_notifyTag), NPERR_NO_ERROR) << url;
        return r;
    }
    // Pumps events on the calling thread, because completion is delivered through them, and sleeps
    // 1 ms between rounds. The final state is returned, so a timeout gives false instead of
    // hanging the test.
    bool Finish(FlashHttp* r, int ms = 10000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!r->IsComplete() && std::chrono::steady_clock::now() < end)
        {
            PumpEventsOnce();
            usleep(1000);
        }
        return r->IsComplete();
    }

    // Shared by all tests of the fixture, so ids go on rising from 9100 across them.
    static inline unsigned s_nextForm = 9100;
    unsigned m_formId = 0;
    BareInstance* m_instance = nullptr;
};

// The term i * 7 alone repeats after 256 bytes, so all 32,768-byte chunks would look alike. Adding
// i / 251 shifts them: byte 0 is 0 but byte 32768 is 130, and a swapped or repeated chunk shows up
// in the comparison.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// Runs with the current folder changed, restoring it afterwards.
struct InFolder
{
    // The old folder is saved in the initialiser list, before the body changes it. The current
    // folder belongs to the whole process, so the destructor has to put it back even when an
    // assertion leaves the test early.
    explicit InFolder(const std::string& dir) : old(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old); }
    fs::path old;
};
} // namespace

TEST(FlashHttpParts, ResolveUrl)
{
    TempDir dir;
    fs::create_directories(dir.file("sub"));
    WriteFileBytes(dir.file("sub/a.txt"), "abc");
    WriteFileBytes(dir.file("sub/a b.txt"), "abc");
    // A URL with a scheme passes unchanged and an absolute path only gets the file scheme and
    // escapes. A relative name is looked up in the given folder, and an empty result means that no
    // file was found. The percent sign is escaped too: "%41" becomes "%2541", so it still names
    // those three characters and not the letter A.
    struct Case
    {
        std::string url, expected;
    } cases[] = {
        {"http://127.0.0.1:1/x?y", "http://127.0.0.1:1/x?y"},
        {"file:///etc/hostname", "file:///etc/hostname"},
        {"/no/such/file", "file:///no/such/file"}, // absolute: no existence test
        {"sub/a.txt", "file://" + dir.file("sub/a.txt")},
        {"sub/missing.txt", ""},
        {"sub", ""}, // a folder is no file
        // Bytes the URL would read as syntax are escaped.
        {"/a b/c#d?e%41&f+g\xc3\xa9", "file:///a%20b/c%23d%3Fe%2541%26f%2Bg%C3%A9"},
        {"sub/a b.txt", "file://" + dir.file("sub/a%20b.txt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PollThread::ResolveUrl(c.url, dir.path()), c.expected) << c.url;
    // A folder given with a trailing slash must not lead to a doubled slash in the URL.
    EXPECT_EQ(PollThread::ResolveUrl("sub/a.txt", dir.path() + "/"), "file://" + dir.file("sub/a.txt"));
}

TEST(FlashHttpParts, SplitPostBuffer)
{
    struct Case
    {
        // A std::string with an explicit length lets the last case hold a zero byte: 6 header
        // characters, 4 line-end bytes and 2 body bytes make its 12.
        std::string buffer;
        std::vector<std::string> headers;
        std::string body;
    } cases[] = {
        {"Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc", {"Content-Type: text/plain", "Content-Length: 3"},
         "abc"},
        {"\r\n\r\nbody", {}, "body"},
        {"no blank line at all", {}, "no blank line at all"},
        {"X-A: 1\r\n\r\n", {"X-A: 1"}, ""},
        // Only the first blank line ends the headers.
        {"X-A: 1\r\n\r\nline\r\n\r\nmore", {"X-A: 1"}, "line\r\n\r\nmore"},
        {"X-A: 1\r\n\r\n\r\n\r\n", {"X-A: 1"}, "\r\n\r\n"},
        {std::string("X-B: 2\r\n\r\n\0\x01", 12), {"X-B: 2"}, std::string("\0\x01", 2)},
    };
    for (const Case& c : cases)
    {
        // The old entry must vanish, which shows that the list is replaced and not appended to,
        // even when the buffer has no headers.
        std::vector<std::string> headers{"stale"};
        std::string body;
        PollThread::SplitPostBuffer(c.buffer, headers, body);
        EXPECT_EQ(headers, c.headers) << c.buffer;
        EXPECT_EQ(body, c.body) << c.buffer;
    }
}

TEST(FlashHttpParts, StreamEnd)
{
    // The stream's end has 32 bits, so lengths are clamped: unknown or negative ones give 0, and
    // from 4294967296 upwards the result stays at 4294967295 instead of wrapping round to 0.
    const std::pair<int64_t, uint32_t> cases[] = {{-1, 0u},
                                                  {-5, 0u},
                                                  {0, 0u},
                                                  {100000, 100000u},
                                                  {4294967295LL, 4294967295u},
                                                  {4294967296LL, 4294967295u},
                                                  {INT64_MAX, 4294967295u}};
    for (auto [length, end] : cases)
        EXPECT_EQ(FlashHttpCurl::StreamEnd(length), end) << length;
}

TEST_F(FlashHttpTest, LocalFilesRelativeAbsoluteMissing)
{
    TempDir dir;
    fs::create_directories(dir.file("data"));
    const std::string bytes = Pattern(5000);
    WriteFileBytes(dir.file("data/f.bin"), bytes);
    // Unescaped, this name would be cut at the number sign and its "%41" read as a letter, so it
    // shows that the path is escaped on the way to the transfer.
    WriteFileBytes(dir.file("data/f #1%41.bin"), bytes);
    // Declared after the temporary folder, so the current folder is changed back before that
    // folder's own destructor runs.
    InFolder in(dir.path());
    struct Case
    {
        std::string url;
        bool found;
    } cases[] = {{"data/f.bin", true},
                 {dir.file("data/f.bin"), true},
                 {"data/f #1%41.bin", true},
                 {dir.file("data/f #1%41.bin"), true},
                 {"data/missing.bin", false},
                 {dir.file("data/missing.bin"), false}};
    for (const Case& c : cases)
    {
        g_calls.clear();
        g_bytes.clear();
        ASSERT_TRUE(Finish(Get(c.url))) << c.url;
        if (c.found)
        {
            // The notification repeats the URL as the plug-in gave it, not the resolved and
            // escaped one. A missing file opens no stream at all: its sole call is the
            // notification with reason 1.
            EXPECT_EQ(Folded(), (std::vector<std::string>{"newstream  5000 0", "writeready", "writes 5000",
                                                         "destroystream 0", "urlnotify " + c.url + " 0 tag"}))
                << c.url;
            // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary
            // bytes.
            EXPECT_TRUE(g_bytes == bytes) << c.url;
        }
        else
            EXPECT_EQ(g_calls, (std::vector<std::string>{"urlnotify " + c.url + " 1 tag"})) << c.url;
    }
}

TEST_F(FlashHttpTest, OneBlockWrittenInChunks)
{
    // The request fails later (no such file); until its events are handled,
    // blocks can be handed over directly.
    auto* r = static_cast<FlashHttpCurl*>(Get("no-such-file-here.bin"));
    const std::string bytes = Pattern(100010);
    // 100000 bytes are cut into three chunks of 32768, which make 98304, and a rest of 1696.
    r->OnData(bytes.data(), 100000, 100010, "text/plain");
    // The next block is written at offset 100000 by itself and not joined to the short rest before
    // it. The stream is open already, so the new MIME type has no effect.
    r->OnData(bytes.data() + 100000, 10, 100010, "ignored/later");
    // The real failure is handled only now. As a stream was opened by hand, it is closed with
    // reason 1 before the notification with the same reason.
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"newstream text/plain 100010 0", "writeready", "write 0 32768",
                                                 "write 32768 32768", "write 65536 32768", "write 98304 1696",
                                                 "write 100000 10", "destroystream 1",
                                                 "urlnotify no-such-file-here.bin 1 tag"}));
    EXPECT_TRUE(g_bytes == bytes) << g_bytes.size();
}

TEST_F(FlashHttpTest, LargeLocalFileArrivesWhole)
{
    TempDir dir;
    const std::string bytes = Pattern(100000);
    WriteFileBytes(dir.file("big.bin"), bytes);
    ASSERT_TRUE(Finish(Get(dir.file("big.bin"))));
    // How the transfer splits the file into blocks is not fixed, so the folded total is compared
    // and not single writes.
    EXPECT_EQ(Folded(), (std::vector<std::string>{"newstream  100000 0", "writeready", "writes 100000",
                                                  "destroystream 0", "urlnotify " + dir.file("big.bin") + " 0 tag"}));
    EXPECT_TRUE(g_bytes == bytes) << g_bytes.size();
}

TEST_F(FlashHttpTest, StreamTypes)
{
    TempDir dir;
    const std::string bytes = Pattern(40000);
    WriteFileBytes(dir.file("f.bin"), bytes);
    const std::string url = dir.file("f.bin");
    struct Case
    {
        // The type decides the delivery: NP_ASFILEONLY skips the writes, and NP_ASFILE gives both
        // the writes and the file. The unknown type 7 gets neither, yet its stream still ends with
        // reason 0.
        uint16_t type;
        bool writes, file;
    } cases[] = {{NP_NORMAL, true, false}, {NP_ASFILE, true, true}, {NP_ASFILEONLY, false, true}, {NP_SEEK, true, false}, {7, false, false}};
    for (const Case& c : cases)
    {
        g_calls.clear();
        g_bytes.clear();
        g_streamType = c.type;
        ASSERT_TRUE(Finish(Get(url))) << c.type;
        std::vector<std::string> expected{"newstream  40000 0"};
        if (c.writes)
            expected.insert(expected.end(), {"writeready", "writes 40000"});
        const std::vector<std::string> calls = Folded();
        std::string path;
        if (c.file)
        {
            // The file line must come right after the lines expected so far; this check guards the
            // index used next.
            ASSERT_GT(calls.size(), expected.size()) << c.type;
            // The file name differs from run to run, so it is taken from the recorded line, after
            // the 7 characters of "asfile ", and put into the expected list.
            path = calls[expected.size()].substr(7);
            expected.push_back("asfile " + path);
        }
        expected.insert(expected.end(), {"destroystream 0", "urlnotify " + url + " 0 tag"});
        EXPECT_EQ(calls, expected) << c.type;
        EXPECT_TRUE(g_bytes == (c.writes ? bytes : "")) << c.type;
        if (c.file)
        {
            // A private file of the temporary folder, named kro..., that stays.
            EXPECT_EQ(fs::path(path).parent_path(), fs::temp_directory_path()) << path;
            EXPECT_EQ(fs::path(path).filename().string().rfind("kro", 0), 0u) << path;
            EXPECT_TRUE(ReadFileBytes(path) == bytes) << path;
            // The mask leaves just the rights of the group and of others, and none of them may be
            // set.
            EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all),
                      fs::perms::none);
            fs::remove(path);
        }
    }
}

TEST_F(FlashHttpTest, TempFileThatCannotBeMadeGivesNoPath)
{
    TempDir dir;
    WriteFileBytes(dir.file("f.bin"), "hello");
    const char* old = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the text that getenv returned. Afterwards the old
    // pointer only tells whether the variable existed.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.file("no-such-folder").c_str(), 1);
    g_streamType = NP_ASFILEONLY;
    FlashHttp* r = Get(dir.file("f.bin"));
    ASSERT_TRUE(Finish(r));
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // The request still counts as successful: the plug-in gets a null path, then reason 0 for both
    // the stream and the notification.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"newstream  5 0", "asfile -", "destroystream 0",
                                                 "urlnotify " + dir.file("f.bin") + " 0 tag"}));
    EXPECT_FALSE(fs::exists(dir.file("no-such-folder")));
}

TEST_F(FlashHttpTest, CompletedRequestsGoAtTheNextRequest)
{
    TempDir dir;
    WriteFileBytes(dir.file("f.bin"), "x");
    FlashHost& host = FlashHost::GetSingleton();
    FlashHttp* first = Get(dir.file("f.bin"));
    // No events have been pumped since the start, so even a tiny local file cannot be complete
    // yet.
    EXPECT_FALSE(first->IsComplete());
    ASSERT_TRUE(Finish(first));
    // Refused requests count as finished too.
    FlashHttp* refused = host.CreateHttp(m_formId);
    // CreateHttp drops what has finished before it adds the new request, so the list holds the new
    // one alone.
    EXPECT_EQ(host.GetHttpRequests(), (std::list<FlashHttp*>{refused}));
    EXPECT_EQ(refused->PostURLNotify(m_instance->GetNPP(), "/x", nullptr, 0, "", false, nullptr), NPERR_INVALID_PARAM);
    FlashHttp* none = host.CreateHttp(m_formId);
    EXPECT_EQ(host.GetHttpRequests(), (std::list<FlashHttp*>{none}));
    EXPECT_EQ(none->GetURLNotify(nullptr, "/x", nullptr, nullptr), NPERR_GENERIC_ERROR);
    // An NPP without instance data is refused with the same generic error as a null NPP.
    NPP_t orphan{nullptr, nullptr};
    FlashHttp* noInstance = host.CreateHttp(m_formId);
    EXPECT_EQ(noInstance->GetURL(&orphan, "/x", nullptr), NPERR_GENERIC_ERROR);
    FlashHttp* second = Get(dir.file("f.bin"));
    EXPECT_EQ(host.GetHttpRequests(), (std::list<FlashHttp*>{second}));
    ASSERT_TRUE(Finish(second));
    host.Shutdown();
    EXPECT_TRUE(host.GetHttpRequests().empty());
    host.Shutdown(); // twice is harmless
    // Just the two requests that ran notify the plug-in. The refused ones report through their
    // return value, and the shutdowns add nothing.
    EXPECT_EQ(std::count_if(g_calls.begin(), g_calls.end(), [](const std::string& l) { return l.rfind("urlnotify", 0) == 0; }),
              2);
}

TEST_F(FlashHttpTest, WithoutNotifyTheNotificationCarriesNoData)
{
    TempDir dir;
    WriteFileBytes(dir.file("f.bin"), "abc");
    FlashHttp* r = FlashHost::GetSingleton().CreateHttp(m_formId);
    ASSERT_EQ(r->GetURL(m_instance->GetNPP(), dir.file("f.bin").c_str(), nullptr), NPERR_NO_ERROR);
    ASSERT_TRUE(Finish(r));
    // A plain GetURL is notified as well, but the recorded dash shows that the tag was not passed.
    EXPECT_EQ(g_calls.back(), "urlnotify " + dir.file("f.bin") + " 0 -");
}

TEST_F(FlashHttpTest, GoneInstanceHearsNothing)
{
    TempDir dir;
    WriteFileBytes(dir.file("f.bin"), Pattern(1000));
    struct Case
    {
        const char* what;
        // Run between the start of the request and its first event. The lambdas read the fixture's
        // members when called, so each case acts on the form and instance of its own round.
        std::function<void()> end;
    } cases[] = {
        {"form closed", [&] { CommandCentre::GetSingleton().RemoveForm(m_formId); }},
        {"instance destroyed", [&] { m_instance->m_npp.pdata = nullptr; }},
    };
    for (const Case& c : cases)
    {
        g_calls.clear();
        // This type would cause both writes and a file call, so silence covers all the ways of
        // delivery.
        g_streamType = NP_ASFILE;
        FlashHttp* r = Get(dir.file("f.bin"));
        c.end();
        // The request itself must still complete, otherwise it would stay in the host's list.
        ASSERT_TRUE(Finish(r)) << c.what;
        EXPECT_TRUE(g_calls.empty()) << c.what << ": " << (g_calls.empty() ? "" : g_calls[0]);
        // A fresh form and instance for the next case.
        TearDown();
        // Gives a new id, instance and empty records. It also runs after the last case, which
        // leaves the fixture's own TearDown a registered form to remove.
        SetUp();
    }
}
