/*
 * Moves length-prefixed messages over a socket, with one deadline covering each whole frame.
 * Writing builds the complete frame in memory and sends it in as many pieces as the socket takes.
 * Reading fetches header, payload and trailer through ReadExactly, which waits in WaitFor before
 * every recv.
 */
#include "modules/network/msgframe.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace kroNetwork
{
namespace
{
const uint8_t kHead[4] = {0xAD, 0xDE, 0xED, 0xFE};
const uint8_t kTail[4] = {0xED, 0xFE, 0xAD, 0xDE};

using Clock = std::chrono::steady_clock;

// Waits for the socket in slices, so a stop request is seen quickly.
bool WaitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* stop)
{
    // Each pass checks the stop flag, then the deadline, then polls for at most 100 ms: with 250
    // ms left the waits are about 100, 100 and 50. A hang-up or socket error also counts as ready,
    // and the recv or send that follows reports it.
    while (true)
    {
        if (stop && stop->load())
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// The deadline covers the whole buffer, so bytes arriving slowly do not extend it. A peer that
// closes before size bytes have come makes this fail.
bool ReadExactly(int fd, void* buffer, size_t size, Clock::time_point deadline, const std::atomic<bool>* stop)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (size > 0)
    {
        if (!WaitFor(fd, POLLIN, deadline, stop))
            return false;
        ssize_t n = recv(fd, p, size, 0);
        if (n == 0)
            return false;
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

bool WriteFrame(int fd, const void* data, size_t size, int timeoutMs)
{
    if (size > 0xFFFFFFFFu)
        return false;
    std::string frame;
    frame.reserve(size + 16);
    frame.append(reinterpret_cast<const char*>(kHead), 4);
    const uint32_t n = static_cast<uint32_t>(size);
    // Shifting gives little-endian order on any host: 1500 (0x5DC) becomes DC 05 00 00.
    const char len[4] = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
    frame.append(len, 4);
    frame.append(static_cast<const char*>(data), size);
    frame.append(reinterpret_cast<const char*>(kTail), 4);
    frame.append(4, '\0');

    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < frame.size())
    {
        if (!WaitFor(fd, POLLOUT, deadline, nullptr))
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE,
        // which would end the process by default.
        ssize_t w = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (w < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        sent += static_cast<size_t>(w);
    }
    return true;
}

bool WriteTextFrame(int fd, const std::string& utf8, int timeoutMs)
{
    std::string withNul = utf8;
    withNul.push_back('\0');
    return WriteFrame(fd, withNul.data(), withNul.size(), timeoutMs);
}

bool ReadFrame(int fd, size_t capacity, int timeoutMs, std::string& payload, const std::atomic<bool>* stop)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t head[8];
    if (!ReadExactly(fd, head, 8, deadline, stop) || std::memcmp(head, kHead, 4) != 0)
        return false;
    const uint32_t n = uint32_t(head[4]) | (uint32_t(head[5]) << 8) | (uint32_t(head[6]) << 16) |
                       (uint32_t(head[7]) << 24);
    // With n = 5000 and capacity = 1024, 1024 bytes are kept and 3976 are read and dropped, so
    // that the next read starts at the trailer.
    const size_t keep = n < capacity ? n : capacity;
    payload.assign(keep, '\0');
    if (keep > 0 && !ReadExactly(fd, payload.data(), keep, deadline, stop))
        return false;
    char drop[4096];
    for (size_t rest = n - keep; rest > 0;)
    {
        size_t chunk = rest < sizeof drop ? rest : sizeof drop;
        if (!ReadExactly(fd, drop, chunk, deadline, stop))
            return false;
        rest -= chunk;
    }
    uint8_t tail[8];
    // All eight bytes are consumed, but only the first four are compared. On false, payload may
    // already hold data.
    return ReadExactly(fd, tail, 8, deadline, stop) && std::memcmp(tail, kTail, 4) == 0;
}

std::string FrameText(const std::string& payload)
{
    size_t nul = payload.find('\0');
    return nul == std::string::npos ? payload : payload.substr(0, nul);
}
} // namespace kroNetwork
