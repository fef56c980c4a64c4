// The movie's own URL loads and posts against the test script's HTTP and
// HTTPS servers, through the real program and the stand-in player.
#include "base64.h"
#include "urlreq_support.h"

#include <gtest/gtest.h>

#include <json-c/json.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace
{
// Plays one scripted movie through the real program and checks its loads and posts from two sides.
// The script issues each request and waits for its notification before the next, because StreamOf
// attributes transcript lines to a request by their position. Posts are also checked from the
// server's own record, fetched afterwards and turned into plain structs. The last load is
// deliberately not waited for, so that quit arrives while it is still running.
std::string Url(const char* portVar, const std::string& path, const char* scheme = "http")
{
    return std::string(scheme) + "://127.0.0.1:" + EnvOr(portVar) + path;
}

struct Received
{
    std::string method, body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the server recorded under token.
std::vector<Received> Requests(const std::string& token)
{
    // Stays empty when the reply can't be parsed, so the caller's check on the number of requests
    // fails instead of the loop running on a null list.
    std::vector<Received> out;
    json_object* list = json_tokener_parse(FetchUrl(Url("KRO_HTTP_PORT", "/requests/" + token)).c_str());
    for (size_t i = 0; list && i < json_object_array_length(list); ++i)
    {
        json_object* item = json_object_array_get_idx(list, i);
        json_object *method = nullptr, *body = nullptr, *headers = nullptr;
        json_object_object_get_ex(item, "method", &method);
        json_object_object_get_ex(item, "body", &body);
        json_object_object_get_ex(item, "headers", &headers);
        // The record carries the body in base64; decoding it here lets the test compare the posted
        // bytes directly.
        Received r{json_object_get_string(method), Base64::decode(json_object_get_string(body)), {}};
        for (size_t k = 0; headers && k < json_object_array_length(headers); ++k)
        {
            json_object* pair = json_object_array_get_idx(headers, k);
            r.headers.emplace_back(json_object_get_string(json_object_array_get_idx(pair, 0)),
                                   json_object_get_string(json_object_array_get_idx(pair, 1)));
        }
        out.push_back(r);
    }
    // Releases the whole tree through its root. The items taken out above are borrowed references,
    // and their strings have already been copied into out.
    json_object_put(list);
    return out;
}

std::string Header(const Received& r, const std::string& name)
{
    // The name must match in exact case and the first match wins. The marker returned otherwise
    // tells a missing header from one with an empty value.
    for (const auto& [k, v] : r.headers)
        if (k == name)
            return v;
    return "<none>";
}

// The servers' pattern: byte i is i mod 256.
std::string ServerBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i & 0xff);
    return s;
}

bool HaveServices()
{
    return !EnvOr("KRO_HTTP_PORT").empty() && !EnvOr("KRO_HTTPS_PORT").empty() && !EnvOr("KRO_TEST_CA").empty() &&
           !EnvOr("DISPLAY").empty();
}
} // namespace

TEST(UrlRequestsHttp, GetPostFailuresAndShutdown)
{
    if (!HaveServices())
        GTEST_SKIP() << "needs the HTTP test services and a display";
    // The process id keeps this run's records apart from those of another run against the same
    // server; the suffixes a, b and c then separate the three posts.
    const std::string token = "urlreq" + std::to_string(getpid());
    const std::string big = Url("KRO_HTTP_PORT", "/bytes/100000");
    const std::string post1 = Url("KRO_HTTP_PORT", "/log/" + token + "a");
    const std::string post2 = Url("KRO_HTTP_PORT", "/log/" + token + "b");
    const std::string post3 = Url("KRO_HTTP_PORT", "/log/" + token + "c");
    const std::string notFound = Url("KRO_HTTP_PORT", "/status/404");
    const std::string good = Url("KRO_HTTPS_PORT", "/bytes/10", "https");
    const std::string badName = Url("KRO_HTTPS_BADNAME_PORT", "/bytes/10", "https");
    const std::string selfSigned = Url("KRO_HTTPS_SELFSIGNED_PORT", "/bytes/10", "https");
    const std::string shortBody = Url("KRO_HTTP_PORT", "/short/5000");
    const std::string asFile = Url("KRO_HTTP_PORT", "/bytes/70000");
    const std::string slow = Url("KRO_HTTP_PORT", "/slow/4096/20000");
    const std::string wait = "\nwait urlnotify 10000\n";
    // The post buffers cover three shapes: header lines, a blank line and a body; a blank line
    // with no headers before it; and a body alone. Base64 keeps their line breaks out of the
    // line-based script. Stream type 4 applies to the two loads that expect a file, and type 1 is
    // set again for the slow one.
    const std::string script =
        "geturl " + big + wait +
        "posturl " + post1 + " " + Base64::encode("Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc") + wait +
        "posturl " + post2 + " " + Base64::encode("\r\n\r\nxyz") + wait +
        "posturl " + post3 + " " + Base64::encode("just a body") + wait +
        "geturl " + notFound + wait + "geturl " + good + wait + "geturl " + badName + wait + "geturl " + selfSigned +
        wait + "streamtype 4\ngeturl " + shortBody + wait + "geturl " + asFile + wait +
        "streamtype 1\ngeturl " + slow + "\nsleep 500\nquit 0\n";
    e2e::Bundle app;
    // The last argument is the line to watch for; the time it was seen is the starting point of
    // the shutdown measurement at the end.
    e2e::Result r = RunIn(app, script, app.Dir(), EnvOr("KRO_TEST_CA"), 60000, {"geturl 0 " + slow});
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_FALSE(r.signalled) << r.Describe();
    EXPECT_TRUE(r.Starting("timeout").empty()) << r.Describe();

    // 100,000 bytes in writes of at most 32,768 bytes, each where the last ended.
    const std::string bytes100k = ServerBytes(100000);
    // The folded line appears only if the writes are contiguous and within the limit: 100,000 is 3
    // * 32,768 + 1,696, so at least four writes are needed.
    EXPECT_EQ(StreamOf(r, big), (std::vector<std::string>{"writes 100000", "stream " + big + " 100000 " +
                                                                               Sha256Hex(bytes100k),
                                                           "urlnotify " + big + " 0"}))
        << r.Describe();

    // POST buffers as the server received them.
    struct PostCase
    {
        // Only the first buffer names a type; the other two must arrive with the form type and a
        // length counted from the body, 11 for "just a body".
        std::string url, contentType, contentLength, body;
    } posts[] = {{post1, "text/plain", "3", "abc"},
                 {post2, "application/x-www-form-urlencoded", "3", "xyz"},
                 {post3, "application/x-www-form-urlencoded", "11", "just a body"}};
    for (const PostCase& c : posts)
    {
        EXPECT_TRUE(r.Has("urlnotify " + c.url + " 0")) << c.url << "\n" << r.Describe();
        // The record's key is the last path segment of the post's URL.
        const std::vector<Received> got = Requests(c.url.substr(c.url.rfind('/') + 1));
        // A post sent twice would show up as two records. Stopping here also protects the got[0]
        // reads below.
        ASSERT_EQ(got.size(), 1u) << c.url;
        EXPECT_EQ(got[0].method, "POST") << c.url;
        EXPECT_EQ(got[0].body, c.body) << c.url;
        EXPECT_EQ(Header(got[0], "Content-Type"), c.contentType) << c.url;
        EXPECT_EQ(Header(got[0], "Content-Length"), c.contentLength) << c.url;
        // Nothing but the transfer library's own lines and the buffer's.
        std::vector<std::string> names;
        for (const auto& [k, v] : got[0].headers)
            names.push_back(k);
        // Sorting makes the check independent of header order, while a repeated header would still
        // show as an extra name.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Content-Length", "Content-Type", "Host"})) << c.url;
    }

    // Failures: the notification only, with reason 1.
    for (const std::string& url : {notFound, badName, selfSigned})
        EXPECT_EQ(StreamOf(r, url), (std::vector<std::string>{"urlnotify " + url + " 1"})) << url << r.Describe();
    // Verified against the bundle's certificates.
    EXPECT_EQ(StreamOf(r, good), (std::vector<std::string>{"writes 10", "stream " + good + " 10 " +
                                                                           Sha256Hex(ServerBytes(10)),
                                                           "urlnotify " + good + " 0"}))
        << r.Describe();

    // As file only: a transfer cut short hands over no file and leaves none;
    // a whole one hands over its file.
    EXPECT_EQ(StreamOf(r, shortBody), (std::vector<std::string>{"asfile " + shortBody + " -", "stream " + shortBody +
                                                                                                " 0 " + Sha256Hex(""),
                                                                "urlnotify " + shortBody + " 1"}))
        << r.Describe();
    const std::vector<std::string> whole = StreamOf(r, asFile);
    ASSERT_EQ(whole.size(), 3u) << r.Describe();
    const std::string prefix = "asfile " + asFile + " ";
    ASSERT_EQ(whole[0].rfind(prefix, 0), 0u) << r.Describe();
    // Everything after the prefix is the path, so blanks in it survive.
    const std::string path = whole[0].substr(prefix.size());
    EXPECT_TRUE(ReadFileBytes(path) == ServerBytes(70000)) << path;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(app.Dir() + "/tmp"))
        if (e.path().filename().string().rfind("kro", 0) == 0)
            left.push_back(e.path().string());
    // The program has ended by now, so this one entry shows both that the finished file outlives
    // the run and that the short transfer's file is gone.
    EXPECT_EQ(left, (std::vector<std::string>{path}));

    // Shutdown while a transfer runs: prompt, and the plug-in hears nothing of it.
    EXPECT_EQ(StreamOf(r, slow), (std::vector<std::string>{"writes 1024"})) << r.Describe();
    // Checked first because operator[] below would insert a zero for a line that was never seen.
    ASSERT_TRUE(r.seen.count("geturl 0 " + slow)) << r.Describe();
    // The bound covers the script's own sleep 500 as well as the shutdown.
    EXPECT_LT(r.ms - r.seen["geturl 0 " + slow], 5000) << r.Describe();
}
