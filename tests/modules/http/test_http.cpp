// kro.HTTP against the real loopback HTTP and HTTPS servers.
#include "harness.h"
#include "krocurl.h"
#include "modules/ftp/curlthread.h"
#include "modules/http/krohttp.h"
#include "netservices.h"

#include <gtest/gtest.h>

#include <json-c/json.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

namespace
{
// Drives the module the way a script would: commands go in through the harness as JSON arrays, and
// the answers come back as recorded events. What went over the wire is checked separately, by
// asking the server for its own log. Each test gets a new harness and one HTTP instance, whose id
// is in m_id.
class Http : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = EnvOr("KRO_HTTP_PORT");
        m_ca = EnvOr("KRO_TEST_CA");
        m_root = EnvOr("KRO_HTTP_ROOT");
        // GTEST_SKIP returns from SetUp and the test body doesn't run, so m_h is still null when
        // TearDown resets it, which is harmless.
        if (m_port.empty() || m_ca.empty() || m_root.empty())
            GTEST_SKIP() << "HTTP test service not started";
        KRO::Curl::Initialise();
        // The bundle is a process-wide setting and is set again for each test.
        // HttpsVerifiedAgainstTheBundle replaces it with an unusable path and relies on this line
        // to restore it for the next test.
        CurlThread::SetCertificateBundle(m_ca);
        m_h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroHTTP::GetModule()});
        // The reply is kept as text and pasted unquoted into later commands. The 2 and 7 are the
        // form and object id that the events must carry, as the first test checks.
        m_id = m_h->Call(R"(["kro.HTTP.create"])", 2, 7);
    }
    void TearDown() override { m_h.reset(); }

    // portVar is the name of an environment variable, not a port. For HTTPS both the variable and
    // the scheme have to be given, since neither follows from the other.
    std::string Url(const std::string& path, const char* portVar = "KRO_HTTP_PORT", const char* scheme = "http")
    {
        return std::string(scheme) + "://127.0.0.1:" + EnvOr(portVar) + path;
    }
    // Returns the text as a JSON string with its quotation marks. json-c escapes control
    // characters and also writes / as \/, so the result serves both for building commands and for
    // comparing with event values that contain a path.
    std::string Quote(const std::string& s) { return json_object_to_json_string(json_object_new_string(s.c_str())); }
    void GetString(const std::string& url, const std::string& user = "", const std::string& pw = "")
    {
        m_h->Call("[\"kro.HTTP.getString\"," + m_id + "," + Quote(url) + "," + Quote(user) + "," + Quote(pw) + "]",
                  2, 7);
    }
    // Waits for the transfer's last event and answers every event in order.
    std::vector<RecordedEvent> Finish(int timeoutMs = 20000)
    {
        // The first event that isn't onProgress counts as the end of the transfer. A timeout is a
        // non-fatal failure and the events so far are still returned, possibly none, so callers
        // check for an empty list before they use back().
        EXPECT_TRUE(m_h->PumpUntil(
            [&]
            {
                for (auto& e : m_h->Events())
                    if (e.name != "onProgress")
                        return true;
                return false;
            },
            timeoutMs));
        std::vector<RecordedEvent> events = m_h->Events();
        // Clearing lets several transfers in one test start from an empty list.
        m_h->ClearEvents();
        return events;
    }
    // What the server recorded under a token: [method, Authorization] per request.
    std::vector<std::pair<std::string, std::string>> Requests(const std::string& token)
    {
        std::vector<std::pair<std::string, std::string>> out;
        json_object* list = json_tokener_parse(FetchUrl(Url("/requests/" + token)).c_str());
        // If the reply can't be parsed the list is null and the loop doesn't run, so the caller
        // sees no requests.
        for (size_t i = 0; list && i < json_object_array_length(list); ++i)
        {
            // The objects taken from the list are borrowed and go away with it. Their strings are
            // copied into out before the one json_object_put at the end.
            json_object* r = json_object_array_get_idx(list, i);
            std::string auth;
            json_object* headers = json_object_object_get(r, "headers");
            for (size_t k = 0; k < json_object_array_length(headers); ++k)
            {
                json_object* kv = json_object_array_get_idx(headers, k);
                // The header name is compared with its exact case. A request without the header
                // keeps the empty string.
                if (std::string(json_object_get_string(json_object_array_get_idx(kv, 0))) == "Authorization")
                    auth = json_object_get_string(json_object_array_get_idx(kv, 1));
            }
            out.emplace_back(json_object_get_string(json_object_object_get(r, "method")), auth);
        }
        json_object_put(list);
        return out;
    }

    // The server keeps its log for its whole life: tokens unique to this run.
    static std::string Token(const std::string& name) { return name + "-" + std::to_string(getpid()); }

    // m_root is the folder that the server offers under /files/, so a test writes a file there and
    // then fetches it.
    std::string m_port, m_ca, m_root, m_id;
    std::unique_ptr<CommandHarness> m_h;
};

TEST_F(Http, TextDownloadReportsProgressThenTheData)
{
    WriteFileBytes(m_root + "/hello.txt", "hello");
    GetString(Url("/files/hello.txt"));
    auto events = Finish();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "onProgress");
    EXPECT_EQ(events[0].value, R"({ "bytesTransferred": "5", "bytesTotal": "5" })");
    EXPECT_EQ(events[1].name, "onTransferComplete");
    EXPECT_EQ(events[1].value, R"({ "data": "hello" })");
    for (auto& e : events)
    {
        EXPECT_EQ(e.formId, 2);
        EXPECT_EQ(e.objectId, 7);
    }
}

// bytesTotal comes from the exact-case "Content-Length: " of the size probe.
TEST_F(Http, ProgressFiguresPerServerReply)
{
    // 2147483647, the largest signed 32-bit number, is the total expected when the probe finds no
    // length it recognises. An empty body must give no progress event at all.
    struct Case
    {
        std::string path;
        std::string total;
        size_t bytes;
    } cases[] = {
        {"/bytes/70000", "70000", 70000},
        {"/nolength/70000", "2147483647", 70000},
        {"/lowercase/3000", "2147483647", 3000},
        {"/bytes/0", "0", 0},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        GetString(Url(c.path));
        auto events = Finish();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "onTransferComplete");
        std::string last;
        // Covers every event but the last. Writing i + 1 on the left avoids subtracting from an
        // unsigned size.
        for (size_t i = 0; i + 1 < events.size(); ++i)
        {
            ASSERT_EQ(events[i].name, "onProgress");
            json_object* o = json_tokener_parse(events[i].value.c_str());
            EXPECT_EQ(std::string(json_object_get_string(json_object_object_get(o, "bytesTotal"))), c.total);
            last = json_object_get_string(json_object_object_get(o, "bytesTransferred"));
            json_object_put(o);
        }
        if (c.bytes)
            EXPECT_EQ(last, std::to_string(c.bytes));
        else
            EXPECT_EQ(events.size(), 1u);
    }
}

// An error status delivers its page; a body that is not UTF-8 gives the empty text.
TEST_F(Http, TextPerServerReply)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/status/404", R"({ "data": "status 404 page" })"},
        {"/bytes/200", R"({ "data": "" })"},
    };
    for (const auto& [path, value] : cases)
    {
        SCOPED_TRACE(path);
        GetString(Url(path));
        auto events = Finish();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "onTransferComplete");
        EXPECT_EQ(events.back().value, value);
    }
}

// The server sends a text in two writes with a pause between, so that a
// character lies across the two pieces: whole ones arrive as they were, one
// spoilt in its second piece (or cut at the end) makes the text empty, and
// a NUL in the second piece ends the text there.
TEST_F(Http, TextCutBetweenPiecesReadsAsItsWholeBytes)
{
    // The check mark U+2713 is E2 9C 93 in UTF-8, and head stops after its second byte. With
    // part=3001 the cut falls after the 3000 letters and E2, so the character is split between the
    // pieces.
    const std::string head = std::string(3000, 'a') + "\xE2\x9C";
    // In "\x93 end" the blank also ends the hex escape; without it the e would be read as another
    // hex digit. The expected values contain \" and \/ because the event is JSON.
    const struct
    {
        const char* name;
        std::string body;
        std::string value;
    } cases[] = {
        {"whole3", head + "\x93 end", "{ \"data\": \"" + std::string(3000, 'a') + "\u2713 end\" }"},
        {"whole4", std::string(3000, 'b') + "\xF0\x9D\x84\x9E\"/", "{ \"data\": \"" + std::string(3000, 'b') + "\U0001D11E\\\"\\/\" }"},
        {"spoilt", head + "( end", R"({ "data": "" })"},
        {"short", head, R"({ "data": "" })"},
        {"nul", head + "\x93 a" + std::string(1, '\0') + "b", "{ \"data\": \"" + std::string(3000, 'a') + "\u2713 a\" }"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "cut-" + std::string(c.name) + ".txt";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is requested. The explicit size keeps the NUL in the last body.
        std::ofstream(m_root + "/" + name, std::ios::binary).write(c.body.data(), static_cast<std::streamsize>(c.body.size()));
        GetString(Url("/html/cut/" + name + "?part=3001&hold=100"));
        auto events = Finish();
        // Removed before the first ASSERT, which would leave the function and the file behind.
        std::filesystem::remove(m_root + "/" + name);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "onTransferComplete");
        EXPECT_EQ(events.back().value, c.value);
    }
}

// Every failure ends in exactly one onError with the empty object and no progress.
TEST_F(Http, FailuresEndInOneError)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x";
    // A refused connection, two certificates that must not be accepted, and three addresses that
    // can't be used. Quote escapes the line break in the last one, so the module receives a real
    // CR and LF.
    const std::string cases[] = {
        refused,
        Url("/bytes/10", "KRO_HTTPS_BADNAME_PORT", "https"),
        Url("/bytes/10", "KRO_HTTPS_SELFSIGNED_PORT", "https"),
        "",
        "not a url at all",
        "http://127.0.0.1:" + m_port + "/bytes/1\r\nX-Injected: 1",
    };
    for (auto& url : cases)
    {
        SCOPED_TRACE(url);
        GetString(url);
        auto events = Finish();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "onError");
        EXPECT_EQ(events[0].value, "{ }");
    }
}

TEST_F(Http, HttpsVerifiedAgainstTheBundle)
{
    GetString(Url("/bytes/100", "KRO_HTTPS_PORT", "https"));
    auto events = Finish();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "onTransferComplete");
    EXPECT_EQ(events.front().value, R"({ "bytesTransferred": "100", "bytesTotal": "100" })");

    // The same server with a bundle that lacks its CA is refused.
    CurlThread::SetCertificateBundle(m_root + "/no-such-bundle.pem");
    GetString(Url("/bytes/100", "KRO_HTTPS_PORT", "https"));
    events = Finish();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "onError");
}

TEST_F(Http, FileDownloadIsByteExact)
{
    std::string bytes;
    // The low byte of (i * 7919) >> 3 starts 0, 221 and takes each of the 256 values, so NUL, CR
    // and LF are all in the file and any text conversion on the way would change it.
    for (uint32_t i = 0; i < 300000; ++i)
        bytes += static_cast<char>((i * 7919u) >> 3);
    WriteFileBytes(m_root + "/blob.bin", bytes);
    TempDir dir;
    const std::string local = dir.file("out.bin");
    m_h->Call("[\"kro.HTTP.getFile\"," + m_id + "," + Quote(Url("/files/blob.bin")) + ",\"\",\"\"," + Quote(local) +
              "]");
    auto events = Finish();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "onBinaryTransferComplete");
    EXPECT_EQ(events.back().value, "{ \"filename\": " + Quote(local) + " }");
    EXPECT_EQ(ReadFileBytes(local), bytes);
    EXPECT_NE(events[events.size() - 2].value.find("\"bytesTransferred\": \"300000\""), std::string::npos);
}

TEST_F(Http, FileIntoMissingFolderProbesThenFails)
{
    m_h->Call("[\"kro.HTTP.getFile\"," + m_id + "," + Quote(Url("/log/" + Token("missingdir"))) + ",\"\",\"\"," +
              Quote(m_root + "/no/such/folder/x") + "]");
    auto events = Finish();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "onError");
    // One HEAD and no GET: the size probe went out, and the missing folder was noticed before the
    // download was requested.
    auto requests = Requests(Token("missingdir"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, "HEAD");
}

TEST_F(Http, CredentialsOnTheWire)
{
    // A password without a user must not be sent, neither with the probe nor with the download.
    GetString(Url("/log/" + Token("anon")), "", "secret");
    Finish();
    GetString(Url("/log/" + Token("user")), "u", "p");
    Finish();
    auto anon = Requests(Token("anon"));
    ASSERT_EQ(anon.size(), 2u);
    for (auto& r : anon)
        EXPECT_EQ(r.second, "") << r.first;
    auto user = Requests(Token("user"));
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(user[0].first, "HEAD");
    EXPECT_EQ(user[1].first, "GET");
    // dTpw is the Base64 form of "u:p". Both the HEAD and the GET have to carry it.
    for (auto& r : user)
        EXPECT_EQ(r.second, "Basic dTpw") << r.first;
}

TEST_F(Http, NewRequestAbortsTheRunningOne)
{
    GetString(Url("/slow/200000/20")); // about four seconds
    // Waiting for progress makes sure that the first transfer is really running when the second
    // request arrives.
    ASSERT_TRUE(m_h->WaitForEvent("onProgress", 10000));
    WriteFileBytes(m_root + "/second.txt", "second");
    GetString(Url("/files/second.txt"));
    ASSERT_TRUE(m_h->WaitForEvent("onTransferComplete", 10000));
    // Events are not cleared in this test, so the counts cover both transfers: one error for the
    // aborted one and one completion, with the data of the second.
    auto errors = m_h->EventsNamed("onError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value, "{ }");
    auto done = m_h->EventsNamed("onTransferComplete");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].value, R"({ "data": "second" })");
}

TEST_F(Http, AbortAndCloseOfARunningTransfer)
{
    // abort comes first and the next round uses the same id, so this also shows that an instance
    // can start a new transfer after an abort.
    for (const char* command : {"abort", "close"})
    {
        SCOPED_TRACE(command);
        GetString(Url("/slow/200000/20"));
        ASSERT_TRUE(m_h->WaitForEvent("onProgress", 10000));
        auto start = std::chrono::steady_clock::now();
        m_h->Call(std::string("[\"kro.HTTP.") + command + "\"," + m_id + "]");
        // The transfer takes about four seconds, so a limit of two shows that the command doesn't
        // simply wait for it to finish.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const size_t atStop = m_h->Events().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto events = m_h->Events();
        EXPECT_EQ(events.size(), atStop) << "an event after the stop";
        auto errors = m_h->EventsNamed("onError");
        // abort reports the stop with one onError, close stops silently.
        EXPECT_EQ(errors.size(), std::string(command) == "abort" ? 1u : 0u);
        for (auto& e : events)
            EXPECT_TRUE(e.name == "onProgress" || e.name == "onError") << e.name;
        m_h->ClearEvents();
    }
}

// The module's transfers go direct, whatever proxy the environment names.
TEST_F(Http, EnvironmentProxyIsNotUsed)
{
    WriteFileBytes(m_root + "/direct.txt", "direct");
    // Nothing listens on this port, so a transfer that did use the proxy would fail instead of
    // delivering the file.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    for (const std::string& url : {Url("/files/direct.txt"), Url("/files/direct.txt", "KRO_HTTPS_PORT", "https")})
    {
        SCOPED_TRACE(url);
        for (const char* name : {"http_proxy", "https_proxy", "ALL_PROXY"})
            setenv(name, proxy.c_str(), 1);
        GetString(url);
        auto events = Finish();
        // The variables stay set until the transfer has ended and are removed before the ASSERT,
        // which could otherwise leave them to later tests.
        for (const char* name : {"http_proxy", "https_proxy", "ALL_PROXY"})
            unsetenv(name);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "onTransferComplete");
        EXPECT_EQ(events.back().value, R"({ "data": "direct" })");
    }
}

// A failed download leaves the local file as it was written; a failed size
// probe leaves an existing file untouched.
TEST_F(Http, FailedFileDownloadKeepsTheLocalFile)
{
    TempDir dir;
    struct Case
    {
        std::string url;
        size_t kept; // bytes of the pattern the file holds afterwards; npos: untouched
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x", std::string::npos},
        {Url("/short/5000"), 5000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        const std::string local = dir.file("kept.bin");
        // The old contents are 12 bytes long, so a size of 5000 afterwards shows that the partial
        // download replaced them and was not thrown away.
        WriteFileBytes(local, "old contents");
        m_h->Call("[\"kro.HTTP.getFile\"," + m_id + "," + Quote(c.url) + ",\"\",\"\"," + Quote(local) + "]");
        auto events = Finish();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().name, "onError");
        EXPECT_EQ(events.back().value, "{ }");
        if (c.kept == std::string::npos)
            EXPECT_EQ(ReadFileBytes(local), "old contents");
        else
            EXPECT_EQ(ReadFileBytes(local).size(), c.kept);
    }
}

// Shutting the module down stops a running transfer without a further event.
TEST_F(Http, ShutdownClosesARunningTransfer)
{
    GetString(Url("/slow/200000/20"));
    ASSERT_TRUE(m_h->WaitForEvent("onProgress", 10000));
    auto start = std::chrono::steady_clock::now();
    kroHTTP::GetModule()->Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const size_t atStop = m_h->Events().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The condition is never true, so this pumps for the full 100 ms and gives an event that is
    // still queued the chance to arrive and be counted.
    m_h->PumpUntil([] { return false; }, 100);
    auto events = m_h->Events();
    EXPECT_EQ(events.size(), atStop);
    for (auto& e : events)
        EXPECT_EQ(e.name, "onProgress");
    kroHTTP::GetModule()->Initialise(); // the harness shuts it down again
}

TEST_F(Http, CommandsWithWrongArgumentsDoNothing)
{
    EXPECT_EQ(m_h->Call(R"(["kro.HTTP.create",1])"), "-1");
    // SetUp made the first instance and this one gets 1, so the refused create before it took no
    // number.
    EXPECT_EQ(m_h->Call(R"(["kro.HTTP.create"])"), "1");
    // The password is missing here, while the next call has the right number of arguments but an
    // unknown id. Both use the same token, so one look at the server log covers them.
    EXPECT_EQ(m_h->Call("[\"kro.HTTP.getString\"," + m_id + ",\"" + Url("/log/" + Token("argc")) + "\",\"\"]"), "0");
    EXPECT_EQ(m_h->Call("[\"kro.HTTP.getString\",99,\"" + Url("/log/" + Token("argc")) + "\",\"\",\"\"]"), "0");
    EXPECT_EQ(m_h->Call(R"(["kro.HTTP.abort",99])"), "0");
    EXPECT_EQ(m_h->Call(R"(["kro.HTTP.close"])"), "0");
    // Gives a request that was started by mistake time to reach the server before the two checks
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(m_h->Events().empty());
    EXPECT_TRUE(Requests(Token("argc")).empty());
}
} // namespace
