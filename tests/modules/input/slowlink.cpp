/*
 * Relays a local X connection through a second display number and holds the client's bytes back on
 * the way. Route claims the number, listens on its socket and leaves Serve running on a detached
 * thread, which opens one upstream connection for each client it accepts and hands both
 * descriptors to a Pair. In a Pair, Hold queues what the client sends with a due time, PassOn
 * sends it on when due, and Copy carries the server's bytes back. Whichever of the three stops
 * first calls End, which makes the other two stop as well.
 */
#include "slowlink.h"

#include "givendisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace slowlink
{
namespace
{
using Clock = std::chrono::steady_clock;

// Atomic because SetDelay writes it while the Hold threads of open connections read it.
std::atomic<long long> g_delayMs{0};
std::string g_socketPath, g_lockPath;

std::string SocketPath(int number)
{
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

int ConnectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; without it SIGPIPE would end the whole test process.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One client's connection: requests go to the server after the delay, in
// order; the server's bytes go back at once.
class Pair
{
public:
    Pair(int client, int server) : m_client(client), m_server(server) {}
    // Run has joined its threads by now, so none of them can still use a descriptor number that
    // the system may hand out again.
    ~Pair()
    {
        close(m_client);
        close(m_server);
    }

    void Run()
    {
        std::thread up([this] { Hold(); });
        std::thread later([this] { PassOn(); });
        std::thread down([this] { Copy(m_server, m_client); });
        up.join();
        down.join();
        later.join();
    }

private:
    struct Chunk
    {
        Clock::time_point due;
        std::string bytes;
    };

    void Hold()
    {
        char buffer[65536];
        for (;;)
        {
            const ssize_t n = recv(m_client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> lock(m_mutex);
            // The due time counts from arrival, so delays overlap and do not add up: with 20 ms,
            // chunks read at 0 and 5 ms are due at 20 and 25 ms. A new delay applies only to
            // chunks read after it was set.
            m_chunks.push_back({Clock::now() + std::chrono::milliseconds(g_delayMs.load()),
                                std::string(buffer, static_cast<size_t>(n))});
            m_wake.notify_one();
        }
        End();
    }

    void PassOn()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            // Waking with an empty queue means m_ended is set; chunks still queued are tried
            // first.
            m_wake.wait(lock, [this] { return m_ended || !m_chunks.empty(); });
            if (m_chunks.empty())
                break;
            const Chunk chunk = m_chunks.front();
            m_chunks.pop_front();
            // Hold needs the mutex to queue and stamp new chunks while this one waits for its
            // time.
            lock.unlock();
            std::this_thread::sleep_until(chunk.due);
            const bool sent = WriteAll(m_server, chunk.bytes.data(), chunk.bytes.size());
            lock.lock();
            if (!sent)
                break;
        }
        // End takes the same mutex, which is not recursive, so holding it here would deadlock.
        lock.unlock();
        End();
    }

    void Copy(int from, int to)
    {
        char buffer[65536];
        for (;;)
        {
            const ssize_t n = recv(from, buffer, sizeof buffer, 0);
            if (n <= 0 || !WriteAll(to, buffer, static_cast<size_t>(n)))
                break;
        }
        End();
    }

    // Either side's end ends both directions.
    void End()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            m_wake.notify_all();
        }
        // shutdown wakes a thread blocked in recv on either socket, which lets Run join all three.
        // The descriptors stay open until the destructor, so a second or third call does no harm.
        shutdown(m_client, SHUT_RDWR);
        shutdown(m_server, SHUT_RDWR);
    }

    int m_client, m_server;
    // Guards m_chunks and m_ended; it is not held during socket calls or sleeps.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Chunk> m_chunks;
    bool m_ended = false;
};

void Serve(int listener, std::string server)
{
    for (;;)
    {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int upstream = ConnectTo(server);
        if (upstream < 0)
        {
            close(client);
            continue;
        }
        // The Pair lives on its own thread's stack, so it lasts exactly as long as Run.
        std::thread([client, upstream] { Pair(client, upstream).Run(); }).detach();
    }
}

void RemoveFiles()
{
    unlink(g_socketPath.c_str());
    unlink(g_lockPath.c_str());
}

// ":N" or ":N.S" of the local server.
int DisplayNumber(const char* name)
{
    if (!name || name[0] != ':')
        return -1;
    char* end = nullptr;
    const long number = std::strtol(name + 1, &end, 10);
    // ":1.0" stops at the dot and gives 1; ":" has no digits and ":1x" has a stray letter, so both
    // give -1.
    return end != name + 1 && (*end == '\0' || *end == '.') ? static_cast<int>(number) : -1;
}

// Takes a free display number the way X servers do, by its lock file, so
// that no server started meanwhile takes it.
int TakeNumber()
{
    for (int number = 600; number < 700; ++number)
    {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // O_EXCL makes the check and the claim one step: of two processes trying the same number,
        // only one creates the file.
        const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            continue;
        char pid[16];
        const int n = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
        const bool written = write(fd, pid, static_cast<size_t>(n)) == n;
        close(fd);
        // A socket can exist without a lock file; such a number counts as taken, and the lock just
        // made is given back.
        if (!written || access(SocketPath(number).c_str(), F_OK) == 0)
        {
            unlink(lock.c_str());
            continue;
        }
        g_lockPath = lock;
        return number;
    }
    return -1;
}
} // namespace

bool Route()
{
    kroTest::TakeGivenDisplay();
    const char* display = std::getenv("DISPLAY");
    const int real = DisplayNumber(display);
    if (real < 0)
        return false;
    const int number = TakeNumber();
    if (number < 0)
        return false;
    g_socketPath = SocketPath(number);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", g_socketPath.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0)
    {
        if (listener >= 0)
            close(listener);
        unlink(g_lockPath.c_str());
        return false;
    }
    std::atexit(RemoveFiles);
    std::thread(Serve, listener, SocketPath(real)).detach();
    // Must come before DISPLAY is changed, because display points into the environment entry that
    // the next call replaces.
    setenv("KRO_TEST_SERVER_DISPLAY", display, 1);
    setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    return true;
}

void SetDelay(std::chrono::milliseconds delay)
{
    g_delayMs = delay.count();
}
} // namespace slowlink
