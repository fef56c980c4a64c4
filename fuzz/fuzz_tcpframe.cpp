// The TCP file protocol's receiving side: the frame reader on any bytes, and
// the file client's getFile loop against a server that answers with them.
#include "commandcentre.h"
#include "modules/network/msgframe.h"
#include "modules/network/networktcp.h"

#include <cstdint>
#include <wx/init.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace
{
int g_listener = -1;
int g_port = 0;
std::mutex g_mutex;
std::condition_variable g_changed;
std::string g_reply;
bool g_pending = false;
std::atomic<int> g_progress{0};

// Serves each connection once: reads the request, sends the reply, closes.
void Serve()
{
    while (true)
    {
        int c = accept(g_listener, nullptr, nullptr);
        if (c < 0)
            continue;
        std::string reply;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_changed.wait(lock, [] { return g_pending; });
            reply = g_reply;
            g_pending = false;
        }
        std::string request;
        kroNetwork::ReadFrame(c, 1024, 1000, request);
        for (size_t sent = 0; sent < reply.size();)
        {
            ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        close(c);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxInitialize();
    CommandCentre::GetSingleton().SetEventRecorder(
        [](int, int, const wxString& name, const wxString&)
        {
            if (name == "onProgress")
                ++g_progress;
        });
    kroNetwork::NetworkTcp::s_clientTimeoutMs = 2000;
    g_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(g_listener, 4);
    socklen_t len = sizeof a;
    getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &len);
    g_port = ntohs(a.sin_port);
    std::thread(Serve).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The frame reader alone, frame after frame until the bytes run out.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    if (send(pair[0], bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()))
    {
        shutdown(pair[0], SHUT_WR);
        std::string payload;
        for (int frames = 0; frames <= static_cast<int>(size) && kroNetwork::ReadFrame(pair[1], 1024, 1000, payload);
             ++frames)
            if (payload.size() > 1024)
                std::abort();
    }
    close(pair[0]);
    close(pair[1]);

    // The client's loop against a server that answers with these bytes.
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_reply = bytes;
        g_pending = true;
    }
    g_changed.notify_all();
    g_progress = 0;
    kroNetwork::NetworkTcp client(new kroNetwork::TCPEventDispatcher(0, 1));
    client.getFile("127.0.0.1", g_port, "/remote", "/dev/null");
    client.stopClient();
    if (g_progress > 101) // one event per whole percent at most
        std::abort();
    {
        // A connection that failed leaves the reply unclaimed.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pending = false;
    }
    return 0;
}
