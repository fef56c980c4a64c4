/*
 * Serves files and folder lists over TCP and runs the matching client requests, both sides
 * reporting through one event dispatcher. A server thread polls the listening socket, the idle
 * connections and a wake pipe; a command frame starts a worker, which uses that connection until
 * it writes the descriptor to the pipe. Starting another request stops the earlier worker first.
 * Client transfers and listings run on the caller's thread, one at a time under m_clientMutex,
 * each over a new connection. Shutdown must join the worker and the server thread before closing
 * the descriptors they use.
 */
#include "modules/network/networktcp.h"

#include "modules/network/msgframe.h"
#include "sdk.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

namespace kroNetwork
{
// Each marker goes out as a text frame after the last data frame or name, and both sides compare
// against these same strings. SendFileThread compares a fixed 11 characters, the length of its
// marker, so that count must change together with the text.
const char* END_COMMAND_GET_FILE = "EndGetFile";
const char* END_COMMAND_GET_FILE_LIST = "EndGetFileList";
const char* END_COMMAND_GET_FOLDER_LIST = "EndGetFolderList";
const char* END_COMMAND_SEND_FILE = "EndSendFile";

// Both limits are in milliseconds and apply to each frame anew, not to a whole transfer. The
// client value also limits the wait for a connection.
std::atomic<int> NetworkTcp::s_clientTimeoutMs{30000};
std::atomic<int> NetworkTcp::s_serverTimeoutMs{10000};

namespace
{
// The largest data payload sent, and also the most kept from a received data frame. ReadFrame
// drops what exceeds it, so raising it for the sender alone would lose file bytes at the receiver.
const size_t kBuffer = 1024;

void PostEmpty(const TCPEventDispatcher& d, const char* name) { d.SendEvent(name, "{ }"); }

// A path with a control character could not name a real file and may smuggle
// protocol text; such requests are refused.
bool HasControlChars(const std::string& s)
{
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise be negative
    // and count as control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Percent of progress as the protocol's peers compute it: in single precision,
// counting 1024 bytes for every frame; clamped to 0..100 (in double, so the
// conversion stays in range), so a peer that sends more than it announced
// gets no more events once 100 is reached.
class Progress
{
public:
    // A length of zero or below gives the factor 0, which avoids the division and turns off
    // progress events for the whole transfer.
    explicit Progress(int64_t length) : m_factor(length > 0 ? 1.0f / static_cast<float>(length) : 0.0f) {}
    void Frame(const TCPEventDispatcher& d) { Report(d, m_counter += 1024.0f); }
    // Counts one more frame for the end marker without storing it in m_counter.
    void AtEnd(const TCPEventDispatcher& d) { Report(d, m_counter + 1024.0f); }

private:
    // For a length of 4096, four frames report 25, 50, 75 and 100; AtEnd then computes 125, which
    // is clamped to 100 and sends nothing. For 1500 the first frame reports 68 and the second, at
    // 136, reports 100. An event goes out only when the whole percent rises, so a large file does
    // not send one per frame.
    void Report(const TCPEventDispatcher& d, float counter)
    {
        if (m_factor == 0.0f)
            return;
        volatile float scaled = m_factor * counter; // keep each step in float
        const double percent = std::clamp(static_cast<double>(scaled * 100.0f), 0.0, 100.0);
        if (static_cast<int>(percent) > m_last)
        {
            m_last = static_cast<int>(percent);
            d.SendProgressEvent(m_last);
        }
    }
    float m_factor;
    float m_counter = 0.0f;
    // Starts below zero so that a first value of 0 percent is still reported.
    int m_last = -1;
};

// Continues after partial writes and interrupted calls. A result of 0 counts as failure, since
// retrying it could loop without end.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t w = write(fd, data, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

// Reads up to size bytes; short only at the end of the file.
ssize_t ReadUpTo(int fd, char* data, size_t size)
{
    size_t got = 0;
    while (got < size)
    {
        ssize_t r = read(fd, data + got, size - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Sends a file in 1024-byte frames; stops early when stop is set.
bool SendFileFrames(int sock, int file, int64_t length, int timeoutMs, const std::atomic<bool>* stop,
                    const TCPEventDispatcher* progressTo)
{
    Progress progress(length);
    char buffer[kBuffer];
    for (int64_t left = length; left > 0;)
    {
        // A length of 1500 gives one frame of 1024 bytes and one of 476.
        size_t want = left >= static_cast<int64_t>(kBuffer) ? kBuffer : static_cast<size_t>(left);
        // The length was measured beforehand, so a file that has shrunk since gives a short read
        // and fails the transfer instead of sending fewer bytes than announced.
        if (ReadUpTo(file, buffer, want) != static_cast<ssize_t>(want) || !WriteFrame(sock, buffer, want, timeoutMs))
            return false;
        left -= static_cast<int64_t>(want);
        if (progressTo)
            progress.Frame(*progressTo);
        // The flag is looked at only after a complete frame, so a stop does not cut one in half.
        // The result is still true, and GetFileThread goes on to send its end marker.
        if (stop && *stop)
            break;
    }
    return true;
}

int64_t FileLength(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Answers CMD_1 with a four-byte length frame, the data frames and the end marker, in the order
// getFile reads them. The steps are chained with &&, so the first failure skips the rest and ends
// in onIOError. If the file cannot be opened, the event is raised on this side and nothing is
// written to the connection.
class GetFileThread : public TaskThread
{
    using TaskThread::TaskThread;
    void Entry() override
    {
        const int timeout = NetworkTcp::s_serverTimeoutMs;
        int file = open(m_argument.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
        {
            m_dispatcher->SendIOErrorEvent();
            return;
        }
        int64_t length = FileLength(file);
        // The protocol carries the low 32 bits of the length, lowest byte first: 1500 is sent as
        // DC 05 00 00. A failed FileLength gives -1, which the check below rejects before anything
        // is sent.
        const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(length));
        const uint8_t le[4] = {uint8_t(low), uint8_t(low >> 8), uint8_t(low >> 16), uint8_t(uint32_t(low) >> 24)};
        bool ok = length >= 0 && WriteFrame(m_connection, le, 4, timeout) &&
                  SendFileFrames(m_connection, file, length, timeout, &m_stop, nullptr) &&
                  WriteTextFrame(m_connection, END_COMMAND_GET_FILE, timeout);
        close(file);
        if (!ok)
            m_dispatcher->SendIOErrorEvent();
    }
};

// Answers CMD_2 and CMD_3 with one text frame per entry, then the marker for the kind asked for.
// Names go out without their path and in the order readdir gives them, which is not sorted.
class ListThread : public TaskThread
{
public:
    ListThread(int connection, std::string argument, TCPEventDispatcher* dispatcher, bool folders)
        : TaskThread(connection, std::move(argument), dispatcher), m_folders(folders)
    {
    }

private:
    void Entry() override
    {
        const int timeout = NetworkTcp::s_serverTimeoutMs;
        DIR* dir = opendir(m_argument.c_str());
        if (!dir)
        {
            m_dispatcher->SendIOErrorEvent();
            return;
        }
        bool ok = true;
        while (dirent* e = readdir(dir))
        {
            if (e->d_name[0] == '.') // hidden, "." and ".."
                continue;
            struct stat st;
            std::string path = m_argument + "/" + e->d_name;
            // stat follows symbolic links, so a link to a folder is listed as a folder. Entries
            // that cannot be examined, such as dangling links, are left out without failing the
            // list.
            if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) != m_folders)
                continue;
            if (!WriteTextFrame(m_connection, e->d_name, timeout))
            {
                ok = false;
                break;
            }
            if (m_stop)
                break;
        }
        closedir(dir);
        // This also runs after a stop, so the list is closed with its marker; only a failed write
        // skips it.
        if (ok)
            ok = WriteTextFrame(m_connection, m_folders ? END_COMMAND_GET_FOLDER_LIST : END_COMMAND_GET_FILE_LIST, timeout);
        if (!ok)
            m_dispatcher->SendIOErrorEvent();
    }
    bool m_folders;
};

// Handles CMD_4: it creates or empties the target file, then appends each frame's payload until
// the end marker arrives. Because the file is truncated on opening, a transfer that fails midway
// leaves the part received so far.
class SendFileThread : public TaskThread
{
    using TaskThread::TaskThread;
    void Entry() override
    {
        const int timeout = NetworkTcp::s_serverTimeoutMs;
        int file = open(m_argument.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file < 0)
        {
            m_dispatcher->SendIOErrorEvent();
            return;
        }
        bool ok = true;
        std::string payload;
        while (!m_stop)
        {
            if (!ReadFrame(m_connection, kBuffer, timeout, payload, &m_stop))
            {
                ok = m_stop; // a stop is no failure
                break;
            }
            // The marker frame ends with a NUL that stays in payload, so only the first 11
            // characters are compared, not the whole string.
            if (payload.compare(0, 11, END_COMMAND_SEND_FILE) == 0)
                break;
            if (!WriteAll(file, payload.data(), payload.size()))
            {
                ok = false;
                break;
            }
        }
        close(file);
        if (!ok)
            m_dispatcher->SendIOErrorEvent();
    }
};

// Returns a connected descriptor, or -1 after closing the socket. The socket is non-blocking so
// that connecting can be timed, and it stays so afterwards; the frame functions handle EAGAIN by
// waiting again until their deadline.
int ConnectTo(const std::string& host, int port, int timeoutMs)
{
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (port < 0 || port > 65535 || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = false;
    if (fd >= 0)
    {
        if (connect(fd, res->ai_addr, res->ai_addrlen) == 0)
            ok = true;
        else if (errno == EINPROGRESS)
        {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            // A failed connect makes the socket writable too, so poll alone does not prove
            // success; SO_ERROR holds the real outcome.
            ok = poll(&p, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    freeaddrinfo(res);
    if (!ok && fd >= 0)
    {
        close(fd);
        fd = -1;
    }
    if (fd >= 0)
    {
        // Turns off Nagle's algorithm, which could hold back small frames, such as commands and
        // end markers, until earlier data is acknowledged.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}
} // namespace

void TCPEventDispatcher::SendConnectedEvent() const { PostEmpty(*this, "onConnected"); }
void TCPEventDispatcher::SendCloseEvent() const { PostEmpty(*this, "onClose"); }
void TCPEventDispatcher::SendIOErrorEvent() const { PostEmpty(*this, "onIOError"); }
void TCPEventDispatcher::SendCompleteEvent() const { PostEmpty(*this, "onComplete"); }

void TCPEventDispatcher::SendProgressEvent(int percent) const
{
    kroVariant v = kroVariantNewObject();
    kroVariantObjectAdd(v, "progress", kroVariantNewInt(percent));
    // The text is turned into a wxString before the variant is freed in the next step.
    SendEvent("onProgress", wxString::FromUTF8(kroVariantStringify(v)));
    kroVariantFree(v);
}

void TCPEventDispatcher::SendResultEvent(const std::vector<std::string>& names) const
{
    kroVariant v = kroVariantNewObject();
    kroVariant list = kroVariantNewArray();
    for (auto& n : names)
        kroVariantArrayAdd(list, kroVariantNewString(n.c_str()));
    kroVariantObjectAdd(v, "result", list);
    SendEvent("onResult", wxString::FromUTF8(kroVariantStringify(v)));
    kroVariantFree(v);
}

// onEnd runs on the new thread after Entry returns, whether the task succeeded or not. The thread
// uses this object throughout, so StopAndWait must have joined it before the object is destroyed.
void TaskThread::Run(std::function<void()> onEnd)
{
    m_thread = std::thread(
        [this, onEnd]
        {
            Entry();
            onEnd();
        });
}

// The flag only asks; the wait lasts until Entry next checks it or a frame call ends. Calling this
// from the task's own thread would be a self-join.
void TaskThread::StopAndWait()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

NetworkTcp::NetworkTcp(TCPEventDispatcher* dispatcher) : m_dispatcher(dispatcher) {}

NetworkTcp::~NetworkTcp()
{
    quitThread();
    stopClient();
    stopServer();
}

// The worker is taken out under the lock but joined outside it, so the mutex is not held for the
// length of the wait. Of two simultaneous callers, one gets the worker and the other finds an
// empty pointer and returns at once.
void NetworkTcp::quitThread()
{
    std::unique_ptr<TaskThread> worker;
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        worker = std::move(m_worker);
    }
    if (worker)
        worker->StopAndWait();
}

void NetworkTcp::startServer(int port)
{
    // Must come before the lock, because stopServer takes the same non-recursive mutex.
    stopServer();
    std::lock_guard<std::mutex> lock(m_serverMutex);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool listening = false;
    if (fd >= 0)
    {
        // A restarted server must not wait for old connections to time out.
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        listening = port >= 0 && port <= 65535 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    listen(fd, 5) == 0;
    }
    // Stored even when bind or listen failed, so that the next stopServer closes the socket and
    // sends onClose.
    m_server = fd;
    if (!listening)
    {
        m_dispatcher->SendIOErrorEvent();
        return;
    }
    // The read end must not block, because the server loop drains the pipe until it is empty.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        m_dispatcher->SendIOErrorEvent();
        return;
    }
    m_serverStop = false;
    m_serverThread = std::thread([this] { ServerLoop(); });
}

// Shuts down in dependency order: worker, server thread, any worker started in between, then the
// descriptors. It joins both threads, so it must run on neither. Without a server socket it sends
// no onClose, which makes repeated calls harmless.
void NetworkTcp::stopServer()
{
    quitThread();
    std::lock_guard<std::mutex> lock(m_serverMutex);
    if (m_serverThread.joinable())
    {
        m_serverStop = true;
        // Wakes poll at once instead of after its 500 ms limit. The value -1 is no descriptor, so
        // the loop removes nothing from its busy set for it.
        int wake = -1;
        (void)!write(m_wake[1], &wake, sizeof wake);
        m_serverThread.join();
    }
    quitThread(); // a request may have started one meanwhile
    // Only here, with both threads joined, can the connections and the pipe be closed: a worker
    // may be using one of the connections, and it writes to the pipe as its last act.
    for (int c : m_connections)
        close(c);
    m_connections.clear();
    for (int& w : m_wake)
        if (w >= 0)
        {
            close(w);
            w = -1;
        }
    if (m_server >= 0)
    {
        close(m_server);
        m_server = -1;
        m_dispatcher->SendCloseEvent();
    }
}

// Runs on the server thread. Slots 0 and 1 of the poll list are the wake pipe and the listening
// socket, and idle connections follow from slot 2. The list is rebuilt on each pass, so new,
// closed and released connections take effect on the next one.
void NetworkTcp::ServerLoop()
{
    std::set<int> busy; // connections a worker is using: not watched meanwhile
    while (!m_serverStop)
    {
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_server, POLLIN, 0});
        for (int c : m_connections)
            if (!busy.count(c))
                fds.push_back({c, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 500) <= 0)
            continue;
        if (fds[0].revents & POLLIN)
        {
            int fd;
            // Several workers may have ended since the last pass, so the pipe is read until empty.
            // Each entry is one int, small enough for pipe writes to be atomic. Released
            // connections are watched again from the next pass on.
            while (read(m_wake[0], &fd, sizeof fd) == sizeof fd)
                busy.erase(fd);
        }
        if (fds[1].revents & POLLIN)
        {
            int c = accept4(m_server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0)
            {
                int one = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                m_connections.push_back(c);
                m_dispatcher->SendConnectedEvent();
            }
        }
        for (size_t i = 2; i < fds.size(); ++i)
        {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            int c = fds[i].fd;
            char peek;
            // Peeking tells a closed connection from waiting data without taking the first byte of
            // the frame, which ReadFrame needs.
            ssize_t n = recv(c, &peek, 1, MSG_PEEK);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            {
                close(c);
                m_connections.erase(std::find(m_connections.begin(), m_connections.end(), c));
                m_dispatcher->SendCloseEvent();
                continue;
            }
            std::string payload;
            if (!ReadFrame(c, kBuffer, s_serverTimeoutMs, payload))
                continue; // a bad request is ignored
            std::string text = FrameText(payload);
            std::string command = text.substr(0, 5);
            // "CMD_1:/tmp/a" gives the command "CMD_1" and the argument "/tmp/a"; index 5, the
            // separator, is skipped. With nothing after it the argument is empty.
            std::string argument = text.size() > 6 ? text.substr(6) : std::string();
            if (command != "CMD_1" && command != "CMD_2" && command != "CMD_3" && command != "CMD_4")
                continue;
            if (HasControlChars(argument))
            {
                m_dispatcher->SendIOErrorEvent();
                continue;
            }
            busy.insert(c);
            // Only one worker runs at a time, for all connections together. The earlier one is
            // stopped and joined here, and its closing write to the pipe releases its own
            // connection.
            quitThread();
            std::unique_ptr<TaskThread> worker;
            if (command == "CMD_1")
                worker = std::make_unique<GetFileThread>(c, argument, m_dispatcher.get());
            else if (command == "CMD_2")
                worker = std::make_unique<ListThread>(c, argument, m_dispatcher.get(), false);
            else if (command == "CMD_3")
                worker = std::make_unique<ListThread>(c, argument, m_dispatcher.get(), true);
            else
                worker = std::make_unique<SendFileThread>(c, argument, m_dispatcher.get());
            // Copied so that the worker's closing step does not read m_wake. The pipe stays open
            // long enough because stopServer joins the worker before closing it.
            const int wakeFd = m_wake[1];
            worker->Run([wakeFd, c] { (void)!write(wakeFd, &c, sizeof c); });
            std::lock_guard<std::mutex> lock(m_workerMutex);
            m_worker = std::move(worker);
        }
    }
}

// Replaces an existing client. m_client has three kinds of value: 0 or more is a connected socket,
// -1 is no client, and -2 is a client whose connect failed.
bool NetworkTcp::startClient(const std::string& host, int port)
{
    stopClient();
    m_client = ConnectTo(host, port, s_clientTimeoutMs);
    if (m_client >= 0)
    {
        m_dispatcher->SendConnectedEvent();
        return true;
    }
    m_client = -2; // a client that failed to connect is still there until stopped
    m_dispatcher->SendIOErrorEvent();
    return false;
}

// Sends onClose for the -2 state as well, but closes a descriptor only when there is one. With -1
// it does nothing, so a second call sends no second event.
void NetworkTcp::stopClient()
{
    if (m_client == -1)
        return;
    if (m_client >= 0)
        close(m_client);
    m_client = -1;
    m_dispatcher->SendCloseEvent();
}

// Refuses bad paths before any connection is made, with a single onIOError. A failed connection
// gives two: one from startClient and one from here.
bool NetworkTcp::Connect(const std::string& host, int port, std::initializer_list<const std::string*> paths)
{
    for (const std::string* p : paths)
        if (HasControlChars(*p))
        {
            m_dispatcher->SendIOErrorEvent();
            return false;
        }
    if (startClient(host, port))
        return true;
    m_dispatcher->SendIOErrorEvent(); // the operation's own, after the connect's
    return false;
}

// Sends CMD_1, reads the length frame, then writes data frames to the local file until the end
// marker. The local file is emptied before the request goes out, so a failure does not keep its
// old content. The connection stays open afterwards until stopClient or the next request.
void NetworkTcp::getFile(const std::string& host, int port, const std::string& remote, const std::string& local)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    const TCPEventDispatcher& d = *m_dispatcher;
    if (!Connect(host, port, {&remote, &local}))
        return;
    int file = open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
    {
        d.SendIOErrorEvent();
        return;
    }
    const int timeout = s_clientTimeoutMs;
    std::string payload;
    bool ok = WriteTextFrame(m_client, "CMD_1:" + remote, timeout) && ReadFrame(m_client, 4, timeout, payload);
    if (ok)
    {
        // Pads a length payload shorter than four bytes with zeros, so the four reads below stay
        // in range.
        payload.resize(4, '\0');
        const auto* b = reinterpret_cast<const uint8_t*>(payload.data());
        // The length is signed and used only for progress. With the top bit set it is negative,
        // and the transfer runs without progress events.
        int32_t length = static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                                              (uint32_t(b[3]) << 24));
        Progress progress(length);
        // ok carries the outcome out of the loop: it is true only when the marker was reached, and
        // false after a failed read or write.
        while ((ok = ReadFrame(m_client, kBuffer, timeout, payload)))
        {
            if (FrameText(payload) == END_COMMAND_GET_FILE)
            {
                progress.AtEnd(d);
                break;
            }
            if (!(ok = WriteAll(file, payload.data(), payload.size())))
                break;
            progress.Frame(d);
        }
    }
    close(file);
    if (ok)
        d.SendCompleteEvent();
    else
        d.SendIOErrorEvent();
}

// Sends CMD_4, the data frames and the end marker; the unnamed parameters are not used. No reply
// is read, so onComplete means that everything was handed to the socket, not that the peer has
// stored it.
void NetworkTcp::sendFile(const std::string& host, int port, const std::string&, int, const std::string& local,
                          const std::string& remote)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    const TCPEventDispatcher& d = *m_dispatcher;
    if (!Connect(host, port, {&remote, &local}))
        return;
    int file = open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
    {
        d.SendIOErrorEvent();
        return;
    }
    const int timeout = s_clientTimeoutMs;
    int64_t length = FileLength(file);
    bool ok = length >= 0 && WriteTextFrame(m_client, "CMD_4:" + remote, timeout) &&
              SendFileFrames(m_client, file, length, timeout, nullptr, &d) &&
              WriteTextFrame(m_client, END_COMMAND_SEND_FILE, timeout);
    close(file);
    if (ok)
        d.SendCompleteEvent();
    else
        d.SendIOErrorEvent();
}

// Shared by both listings, which differ only in command and marker. On failure it sends onIOError
// and returns the names received so far, so an incomplete list is told apart by the event, not by
// the result. Success raises no event of its own here.
std::vector<std::string> NetworkTcp::getList(const std::string& host, int port, const std::string& folder,
                                             const char* command, const char* endMarker)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    std::vector<std::string> names;
    const TCPEventDispatcher& d = *m_dispatcher;
    if (!Connect(host, port, {&folder}))
        return names;
    const int timeout = s_clientTimeoutMs;
    if (!WriteTextFrame(m_client, std::string(command) + folder, timeout))
    {
        d.SendIOErrorEvent();
        return names;
    }
    std::string payload;
    while (true)
    {
        if (!ReadFrame(m_client, kBuffer, timeout, payload))
        {
            d.SendIOErrorEvent();
            break;
        }
        // Cuts the closing NUL that WriteTextFrame adds; with it the comparison with the marker
        // would fail and the loop would wait for further frames.
        std::string text = FrameText(payload);
        if (text == endMarker)
            break;
        // Invalid UTF-8 reads as the empty text.
        names.push_back(wxString::FromUTF8(text.c_str()).utf8_string());
    }
    return names;
}

std::vector<std::string> NetworkTcp::getFileList(const std::string& host, int port, const std::string& folder)
{
    return getList(host, port, folder, "CMD_2:", END_COMMAND_GET_FILE_LIST);
}

std::vector<std::string> NetworkTcp::getFolderList(const std::string& host, int port, const std::string& folder)
{
    return getList(host, port, folder, "CMD_3:", END_COMMAND_GET_FOLDER_LIST);
}
} // namespace kroNetwork
