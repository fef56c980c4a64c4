/*
 * Runs real libcurl transfers against servers on the loopback address to check how SetProxyToCurl
 * picks a proxy. EnvProxy supplies the setting through http_proxy, Fetch makes the request, and
 * the request lines a LoopbackServer recorded show which route it took. The tests share
 * process-wide state and depend on their order: the first leaves curl initialised for the
 * transfers, and the last disables the proxy and shuts curl down.
 */
#include "curlproxy.h"
#include "krocurl.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// An HTTP endpoint on 127.0.0.1 that records each request line and answers
// from a list of canned replies (the last one repeats).
class LoopbackServer
{
public:
    // The address has port 0, so the kernel picks a free port and getsockname reads it back. The
    // thread starts last because Serve uses m_fd, which must be listening by then.
    explicit LoopbackServer(std::vector<std::string> replies) : m_replies(std::move(replies))
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_fd, 8);
        m_thread = std::thread([this] { Serve(); });
    }
    // The thread is joined before the socket is closed, so Serve never polls a closed descriptor.
    // An idle server notices m_stop within one 50 ms poll.
    ~LoopbackServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int Port() const { return m_port; }
    // Returns a copy made under the lock, as the server thread may still be adding lines.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    void Serve()
    {
        size_t served = 0;
        while (!m_stop)
        {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string request;
            char buf[2048];
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // the headers. The 100 rounds of at most 50 ms stop a silent client from holding the
            // thread for more than about 5 seconds.
            for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i)
            {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 50) <= 0)
                    continue;
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            {
                // The line is stored before the reply is written, so once Fetch has its answer,
                // Lines() already holds the request.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(request.substr(0, request.find("\r\n")));
            }
            // The index stops at the last reply: two replies are used as 0, 1, 1 and so on. The
            // list needs at least one entry, because size() - 1 would wrap on an empty one.
            const std::string& reply = m_replies[std::min(served++, m_replies.size() - 1)];
            (void)!write(c, reply.data(), reply.size());
            close(c);
        }
    }
    std::vector<std::string> m_replies;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Content-Length matches the two bytes of "ok". Connection: close is announced because Serve
// handles one request per connection.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// Returns the HTTP status, or 0 if no response came, which is how a failed transfer shows up since
// the result of curl_easy_perform is dropped. Following redirections is off by default in libcurl
// and is not set here, so where one is followed, SetProxyToCurl turned it on.
long Fetch(const std::string& url)
{
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 5L);
    // Discards the body but reports all of it as taken, as a smaller count would make curl abort
    // the transfer.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    SetProxyToCurl(h, wxString::FromUTF8(url));
    curl_easy_perform(h);
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(h);
    return code;
}

// Holds the proxy setting for one scope. The destructor removes the variable, so the next test
// starts without a proxy.
struct EnvProxy
{
    explicit EnvProxy(const std::string& value) { setenv("http_proxy", value.c_str(), 1); }
    ~EnvProxy() { unsetenv("http_proxy"); }
};
} // namespace

TEST(Curl, InitialiseOnceShutdownOnlyAfter)
{
    KRO::Curl::Shutdown(); // nothing to clean up
    EXPECT_FALSE(KRO::Curl::IsInitialised());
    KRO::Curl::Initialise();
    KRO::Curl::Initialise();
    EXPECT_TRUE(KRO::Curl::IsInitialised());
    KRO::Curl::Shutdown();
    EXPECT_FALSE(KRO::Curl::IsInitialised());
    KRO::Curl::Initialise(); // for the transfers below
}

TEST(Curl, ProxyHostPortTable)
{
    // A result needs both a host and a port from 1 to 65535. The scheme and credentials are
    // dropped, while the brackets of an IPv6 host stay. A missing port, 0, 70000 or trailing
    // letters as in "12ab" give an empty string instead of a partial one.
    struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://127.0.0.1:3128", "127.0.0.1:3128"},
        {"http://proxy.local:8080/", "proxy.local:8080"},
        {"socks5://u:p@10.0.0.1:1080", "10.0.0.1:1080"},
        {"http://[::1]:3128", "[::1]:3128"},
        {"direct://", ""},
        {"http://hostonly", ""},
        {"http://[::1]", ""},
        {"http://h:0", ""},
        {"http://h:70000", ""},
        {"http://h:12ab", ""},
        {"", ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(ProxyHostPort(c.in), wxString(c.out)) << c.in;
}

// The system's manual proxy carries the request, and a redirection through it is followed.
TEST(Curl, ManualProxyIsUsedAndRedirectsFollowed)
{
    // Names under .invalid never resolve, so a 200 can only have come through the proxy. The full
    // URL in the recorded request lines is the form a client sends to a proxy.
    LoopbackServer proxy({"HTTP/1.1 302 Found\r\nLocation: http://second.invalid/b\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n\r\n",
                          kOk});
    EnvProxy env("http://127.0.0.1:" + std::to_string(proxy.Port()));
    EXPECT_EQ(Fetch("http://first.invalid/a"), 200);
    auto lines = proxy.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GET http://first.invalid/a HTTP/1.1");
    EXPECT_EQ(lines[1], "GET http://second.invalid/b HTTP/1.1");
}

TEST(Curl, NoProxyOrUnreachablePacGoesDirect)
{
    for (const char* setting : {"", "pac+http://127.0.0.1:1/none.pac"})
    {
        LoopbackServer server({"HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n"});
        // Created only for the second setting, so that the first pass runs with http_proxy unset
        // and not merely empty.
        std::unique_ptr<EnvProxy> env;
        if (*setting)
            env = std::make_unique<EnvProxy>(setting);
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/x";
        EXPECT_EQ(Fetch(url), 302) << setting << ": no proxy, so no redirection is followed";
        auto lines = server.Lines();
        ASSERT_EQ(lines.size(), 1u) << setting;
        EXPECT_EQ(lines[0], "GET /x HTTP/1.1") << setting;
    }
}

// A PAC script named by the system settings is fetched and run for every
// request, and the proxy it names carries the request.
TEST(Curl, PacScriptNamesTheProxy)
{
    // The proxy comes first because its port is written into the script, which the second server
    // then hands out as its body.
    LoopbackServer proxy({kOk});
    const std::string script = "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.1:" +
                               std::to_string(proxy.Port()) + "; DIRECT\"; }";
    LoopbackServer pac({"HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                        std::to_string(script.size()) + "\r\nConnection: close\r\n\r\n" + script});
    EnvProxy env("pac+http://127.0.0.1:" + std::to_string(pac.Port()) + "/proxy.pac");
    EXPECT_EQ(Fetch("http://first.invalid/a"), 200);
    EXPECT_EQ(Fetch("http://second.invalid/b"), 200);
    const auto lines = proxy.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GET http://first.invalid/a HTTP/1.1");
    EXPECT_EQ(lines[1], "GET http://second.invalid/b HTTP/1.1");
    EXPECT_EQ(pac.Lines().size(), 2u) << "the script is fetched again for each request";
}

// Last in this file: the switch is never cleared again.
TEST(Curl, DisabledProxyLeavesTheHandleAlone)
{
    // Both servers would answer 200, so the status alone can't show the route. The empty list at
    // the proxy and the one line at the server do.
    LoopbackServer proxy({kOk});
    LoopbackServer server({kOk});
    EnvProxy env("http://127.0.0.1:" + std::to_string(proxy.Port()));
    DisableProxy();
    EXPECT_TRUE(IsProxyDisabled());
    EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(server.Port()) + "/direct"), 200);
    EXPECT_TRUE(proxy.Lines().empty());
    ASSERT_EQ(server.Lines().size(), 1u);
    EXPECT_EQ(server.Lines()[0], "GET /direct HTTP/1.1");
    KRO::Curl::Shutdown();
}
