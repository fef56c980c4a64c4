/*
 * Small network helpers for tests: environment lookup, a blocking download through libcurl, and a
 * loopback port that nothing listens on.
 */
#include "netservices.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

std::string EnvOr(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

namespace
{
size_t Append(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    // libcurl treats any other count than the one it passed as a write error and aborts the
    // transfer.
    return size * count;
}
} // namespace

std::string FetchUrl(const std::string& url, const std::string& caFile)
{
    std::string body;
    CURL* h = curl_easy_init();
    if (!h)
        return body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
    if (!caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    // A failed transfer may have delivered part of the body, so it is dropped. An HTTP error
    // status is no failure here: its page is returned.
    if (curl_easy_perform(h) != CURLE_OK)
        body.clear();
    curl_easy_cleanup(h);
    return body;
}

int ClosedLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    // Port 0 lets the system pick a free port, which getsockname then reads back; 0 is returned
    // when a step fails.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd); // bound but never listening: connections are refused
    return port;
}
