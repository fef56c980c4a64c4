/*
 * Checks the file server and its client, which list folders and carry files over TCP in frames. In
 * the fixture both ends are objects of the same module, run by one harness and told apart by the
 * object their events are addressed to. Some tests replace one end with plain sockets and the
 * frame helpers here, so that an error made alike on both sides cannot cancel itself out. A client
 * command connects, does its transfer and leaves the connection open; the next command closes it,
 * which is why many event lists begin with onClose.
 */
#include "net_test_util.h"

#include "modules/network/kronetwork.h"
#include "modules/network/networktcp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace
{
// The test's own reading of the frame layout, sharing nothing with the runtime.
std::string Frame(const std::string& payload)
{
    // The length counts the payload alone and goes out lowest byte first: 1030 is sent as 06 04 00
    // 00. Head and tail add 16 bytes to each frame.
    uint32_t n = static_cast<uint32_t>(payload.size());
    std::string f = "\xAD\xDE\xED\xFE";
    for (int i = 0; i < 4; ++i)
        f += static_cast<char>((n >> (8 * i)) & 0xFF);
    return f + payload + "\xED\xFE\xAD\xDE" + std::string(4, '\0');
}

bool RecvAll(int fd, std::string& out, size_t n, int timeoutMs = 3000)
{
    out.clear();
    while (out.size() < n)
    {
        // The timeout starts anew for each piece, so it bounds a silence and not the whole read.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            return false;
        char buf[4096];
        // Never asks for more than is still wanted, so the bytes of a following frame stay in the
        // socket for the next read.
        ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0)
            return false;
        out.append(buf, static_cast<size_t>(r));
    }
    return true;
}

// Reads one frame; the payload, or nullopt-like false.
bool ReadPeerFrame(int fd, std::string& payload, int timeoutMs = 3000)
{
    std::string head, tail;
    if (!RecvAll(fd, head, 8, timeoutMs) || head.compare(0, 4, "\xAD\xDE\xED\xFE") != 0)
        return false;
    uint32_t n = 0;
    // The cast to an unsigned byte comes before the widening; where char is signed, a byte such as
    // 0xFF would otherwise set all the higher bits too.
    for (int i = 0; i < 4; ++i)
        n |= uint32_t(static_cast<uint8_t>(head[4 + i])) << (8 * i);
    return RecvAll(fd, payload, n, timeoutMs) && RecvAll(fd, tail, 8, timeoutMs) &&
           tail == std::string("\xED\xFE\xAD\xDE\0\0\0\0", 8);
}

// The caller owns the descriptor and closes it; -1 means nobody accepted the connection.
int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

int Listen(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // From here on the system completes connections by itself, so a client may connect before the
    // peer thread reaches accept.
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A pattern that repeats every 251 bytes and so does not line up with blocks of 1024: the first
// block starts with 3, the second with 143. Blocks lost, doubled or swapped therefore show up in a
// comparison.
std::string Bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) % 251);
    return s;
}

// The objects the events are addressed to, not the ids that create returns; those are kept in the
// fixture's server and client.
const int kServer = 1, kClient = 2;

class Tcp : public ::testing::Test
{
protected:
    CommandHarness h{{kroNetwork::GetModule()}, false};
    TempDir dir;
    int server = -1, client = -1, port = 0;
    void SetUp() override
    {
        // A static setting, shared by all clients of the module.
        kroNetwork::NetworkTcp::s_clientTimeoutMs = 3000;
        server = std::stoi(h.Call("[\"kro.Network.TCP.FileServer.create\"]", 0, kServer));
        client = std::stoi(h.Call("[\"kro.Network.TCP.FileServer.create\"]", 0, kClient));
        port = FreePort();
        h.Call("[\"kro.Network.TCP.FileServer.startServer\"," + std::to_string(server) + "," + std::to_string(port) + "]");
        // The names with a leading dot are there to be left out: no listing below expects them.
        fs::create_directories(dir.file("remote/sub"));
        fs::create_directories(dir.file("remote/empty"));
        fs::create_directories(dir.file("remote/.hiddendir"));
        WriteFileBytes(dir.file("remote/a.bin"), "x");
        WriteFileBytes(dir.file("remote/.hid"), "y");
        // Drops the events of the set-up, so each test sees only what its own commands raise.
        h.ClearEvents();
    }
    std::string Client(const std::string& cmd, const std::string& args, bool async = false)
    {
        std::string call = "[\"kro.Network.TCP.FileServer." + cmd + "\"," + std::to_string(client) + ",\"127.0.0.1\"," +
                           std::to_string(port) + "," + args + "]";
        return async ? h.CallAsyncHere(call, 0, kClient) : h.Call(call, 0, kClient);
    }
    // Client events after its connect; the first operation has no earlier close.
    std::vector<std::string> ClientEvents() { return EventsOf(h, kClient); }
};
} // namespace

TEST_F(Tcp, Listings)
{
    EXPECT_EQ(Client("getFileList", Quote(dir.file("remote"))), "[ \"a.bin\" ]");
    // Folders come in the order the system lists them.
    std::string folders = Client("getFolderList", Quote(dir.file("remote")));
    EXPECT_TRUE(folders == "[ \"empty\", \"sub\" ]" || folders == "[ \"sub\", \"empty\" ]") << folders;
    h.ClearEvents();
    // Asynchronous: the list also comes as an event, an empty list as a failure.
    Client("getFileList", Quote(dir.file("remote")), true);
    Client("getFolderList", Quote(dir.file("remote/empty")), true);
    // The first onClose ends the connection left by the synchronous folder listing, the second the
    // one of the file listing just before.
    EXPECT_EQ(ClientEvents(), (std::vector<std::string>{"onClose", "onConnected", "onResult { \"result\": [ \"a.bin\" ] }",
                                                        "onClose", "onConnected", "onIOError"}));
}

TEST_F(Tcp, GetFileWithProgress)
{
    // Data comes in blocks of 1024 bytes, with the percentage cut to a whole number: of 1500 bytes
    // the first block is 68.27, told as 68, and the rest makes 100. An empty file has no blocks
    // and so no progress. It follows the 2048-byte case on the same local path, so old content
    // must go.
    struct Case
    {
        size_t size;
        std::vector<std::string> events;
    } cases[] = {
        // Progress stops at 100: the end frame's step past it sends nothing.
        {2048, {"onProgress { \"progress\": 50 }", "onProgress { \"progress\": 100 }", "onComplete"}},
        {0, {"onComplete"}},
        {1500, {"onProgress { \"progress\": 68 }", "onProgress { \"progress\": 100 }", "onComplete"}},
    };
    for (auto& c : cases)
    {
        std::string content = Bytes(c.size);
        WriteFileBytes(dir.file("remote/f"), content);
        h.ClearEvents();
        EXPECT_EQ(Client("getFile", Quote(dir.file("remote/f")) + "," + Quote(dir.file("local"))), "0");
        EXPECT_EQ(ReadFileBytes(dir.file("local")), content) << c.size;
        auto events = ClientEvents();
        // Each operation connects anew: (onClose) onConnected, then the transfer.
        while (!events.empty() && (events.front() == "onClose" || events.front() == "onConnected"))
            events.erase(events.begin());
        EXPECT_EQ(events, c.events) << c.size;
    }
}

TEST_F(Tcp, SendFileWithProgress)
{
    // 6400 bytes are six full blocks of 16 points each and a last one of 256 bytes that brings the
    // total to 100.
    struct Case
    {
        size_t size;
        std::vector<int> progress;
    } cases[] = {
        {1500, {68, 100}},
        {2048, {50, 100}},
        {6400, {16, 32, 48, 64, 79, 96, 100}}, // single precision: 79, not 80
        {0, {}},
    };
    for (auto& c : cases)
    {
        std::string content = Bytes(c.size);
        // The stored path is the same in every case. When the empty file comes last, the 6400
        // bytes stored before it must be gone for the comparison to hold.
        WriteFileBytes(dir.file("up"), content);
        h.ClearEvents();
        Client("sendFile", "\"unused\",5," + Quote(dir.file("up")) + "," + Quote(dir.file("remote/stored")));
        std::vector<std::string> expected;
        for (int p : c.progress)
            expected.push_back("onProgress { \"progress\": " + std::to_string(p) + " }");
        expected.push_back("onComplete");
        auto events = ClientEvents();
        while (!events.empty() && (events.front() == "onClose" || events.front() == "onConnected"))
            events.erase(events.begin());
        EXPECT_EQ(events, expected) << c.size;
        // The server stores it once the end frame has arrived.
        EXPECT_TRUE(h.PumpUntil([&] { return ReadFileBytes(dir.file("remote/stored")) == content; }, 3000)) << c.size;
    }
}

TEST_F(Tcp, UnreachablePeerAndRefusedPaths)
{
    int closed = FreePort();
    h.Call("[\"kro.Network.TCP.FileServer.getFile\"," + std::to_string(client) + ",\"127.0.0.1\"," +
               std::to_string(closed) + ",\"/x\"," + Quote(dir.file("never")) + "]",
           0, kClient);
    // The failed connection raises the error twice, and the local file is not created.
    EXPECT_EQ(ClientEvents(), (std::vector<std::string>{"onIOError", "onIOError"}));
    EXPECT_FALSE(fs::exists(dir.file("never")));
    h.ClearEvents();
    // The line break in this path would begin a second command line in the request. The client
    // refuses it: the list is empty, and no onConnected is raised.
    EXPECT_EQ(Client("getFileList", Quote("/tmp\nCMD_4:/etc/x")), "[ ]");
    EXPECT_EQ(ClientEvents(), (std::vector<std::string>{"onIOError"}));
}

TEST_F(Tcp, ServerSocketLifecycle)
{
    int other = std::stoi(h.Call("[\"kro.Network.TCP.FileServer.create\"]", 0, 3));
    const std::string id = std::to_string(other);
    // The fixture's server holds this port, which gives the one onIOError expected below. The
    // restart further down uses its own port again straight after closing it, and must not fail as
    // being in use.
    h.Call("[\"kro.Network.TCP.FileServer.startServer\"," + id + "," + std::to_string(port) + "]", 0, 3); // in use
    h.Call("[\"kro.Network.TCP.FileServer.stopServer\"," + id + "]", 0, 3);
    int fresh = FreePort();
    h.Call("[\"kro.Network.TCP.FileServer.startServer\"," + id + "," + std::to_string(fresh) + "]", 0, 3);
    h.Call("[\"kro.Network.TCP.FileServer.startServer\"," + id + "," + std::to_string(fresh) + "]", 0, 3); // restart at once
    h.Call("[\"kro.Network.TCP.FileServer.stopServer\"," + id + "]", 0, 3);
    h.Call("[\"kro.Network.TCP.FileServer.stopServer\"," + id + "]", 0, 3); // idle: nothing
    EXPECT_EQ(EventsOf(h, 3), (std::vector<std::string>{"onIOError", "onClose", "onClose", "onClose"}));
}

TEST_F(Tcp, ServerAgainstAnIndependentPeer)
{
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    std::string payload;
    // Only the first five characters name the command.
    std::string request = Frame("CMD_2x" + dir.file("remote") + std::string(1, '\0'));
    send(fd, request.data(), request.size(), 0);
    ASSERT_TRUE(ReadPeerFrame(fd, payload));
    // The lengths are spelled out because the closing zero byte belongs to the payload. Each name
    // has its own frame, and an end frame closes the list.
    EXPECT_EQ(payload, std::string("a.bin\0", 6));
    ASSERT_TRUE(ReadPeerFrame(fd, payload));
    EXPECT_EQ(payload, std::string("EndGetFileList\0", 15));

    // An unknown command is ignored: no answer at all.
    request = Frame(std::string("CMD_9:/\0", 8));
    send(fd, request.data(), request.size(), 0);
    // Silence is the expected result, so the whole wait is spent; hence the short timeout.
    EXPECT_FALSE(ReadPeerFrame(fd, payload, 300));

    // The same connection serves a file: length frame, data frames, end frame.
    WriteFileBytes(dir.file("remote/g"), Bytes(1030));
    request = Frame("CMD_1:" + dir.file("remote/g") + std::string(1, '\0'));
    send(fd, request.data(), request.size(), 0);
    ASSERT_TRUE(ReadPeerFrame(fd, payload));
    // 1030 is 4 * 256 + 6. The data then follows as 1024 bytes and the remaining 6.
    EXPECT_EQ(payload, std::string("\x06\x04\0\0", 4));
    ASSERT_TRUE(ReadPeerFrame(fd, payload));
    EXPECT_EQ(payload, Bytes(1030).substr(0, 1024));
    ASSERT_TRUE(ReadPeerFrame(fd, payload));
    EXPECT_EQ(payload, Bytes(1030).substr(1024));
    ASSERT_TRUE(ReadPeerFrame(fd, payload));
    EXPECT_EQ(payload, std::string("EndGetFile\0", 11));
    close(fd);
    EXPECT_TRUE(h.PumpUntil([&] { auto e = EventsOf(h, kServer); return !e.empty() && e.back() == "onClose"; }, 3000));
    EXPECT_EQ(EventsOf(h, kServer).front(), "onConnected");
}

TEST_F(Tcp, ClientAgainstAnIndependentServer)
{
    int peerPort = 0;
    int listener = Listen(peerPort);
    std::string request;
    // The peer needs its own thread, as the client's command returns only when the listing is
    // done.
    std::thread peer(
        [&]
        {
            int c = accept(listener, nullptr, nullptr);
            ReadPeerFrame(c, request);
            // A name longer than the reader's buffer keeps its first 1024 bytes.
            std::string reply = Frame(std::string(3000, 'n') + '\0') + Frame(std::string("b\0", 2)) +
                                Frame(std::string("EndGetFolderList\0", 17));
            // All three frames leave in one piece, so the client has to part them by their
            // lengths.
            send(c, reply.data(), reply.size(), 0);
            char x;
            recv(c, &x, 1, 0); // until the client goes
            close(c);
        });
    std::string reply = h.Call("[\"kro.Network.TCP.FileServer.getFolderList\"," + std::to_string(client) +
                                   ",\"127.0.0.1\"," + std::to_string(peerPort) + ",\"/a b\"]",
                               0, kClient);
    // Needed for the join below: the peer waits in recv until its connection ends, and the client
    // ends it only when its next command starts. That this command finds no listener does not
    // matter.
    h.Call("[\"kro.Network.TCP.FileServer.getFolderList\"," + std::to_string(client) + ",\"127.0.0.1\"," +
               std::to_string(FreePort()) + ",\"/\"]",
           0, kClient); // closes the first connection
    peer.join();
    close(listener);
    // Six characters of command, four of path with the space kept as it is, and the closing zero
    // byte make 11.
    EXPECT_EQ(request, std::string("CMD_3:/a b\0", 11));
    EXPECT_EQ(reply, "[ \"" + std::string(1024, 'n') + "\", \"b\" ]");
}

// Shutting the module down stops each server (onClose) and closes its socket.
TEST_F(Tcp, ShutdownStopsTheServers)
{
    // Shows that the server does listen before the shutdown; without this, the refused connection
    // afterwards would prove nothing.
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    close(fd);
    kroNetwork::GetModule()->Shutdown();
    fd = Connect(port);
    EXPECT_LT(fd, 0);
    if (fd >= 0)
        close(fd);
    // The condition never holds, so this serves events for the full 100 ms and lets late ones
    // arrive.
    h.PumpUntil([] { return false; }, 100);
    const auto events = EventsOf(h, kServer);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "onClose");
    kroNetwork::GetModule()->Initialise(); // the harness shuts it down again
}

// A file server that announces one length and sends more (or announces a
// negative one): progress stays within 0..100, one event per step at most.
TEST_F(Tcp, LyingServerGetsBoundedProgress)
{
    // The first case announces 1 byte and sends 3000 blocks, yet 100 is told once. The second
    // announces -1, which allows no percentage at all. The third announces 4096 and sends 8192:
    // four blocks give the quarters, and the four beyond them add nothing.
    struct Case
    {
        std::string announced; // the length frame's bytes
        int frames;
        std::vector<std::string> events;
    } cases[] = {
        {std::string("\x01\0\0\0", 4), 3000, {"onProgress { \"progress\": 100 }", "onComplete"}},
        {std::string("\xff\xff\xff\xff", 4), 5, {"onComplete"}},
        {std::string("\x00\x10\0\0", 4), 8, {"onProgress { \"progress\": 25 }", "onProgress { \"progress\": 50 }",
                                           "onProgress { \"progress\": 75 }", "onProgress { \"progress\": 100 }", "onComplete"}},
    };
    for (auto& c : cases)
    {
        int peerPort = 0;
        int listener = Listen(peerPort);
        std::thread peer(
            [&]
            {
                int fd = accept(listener, nullptr, nullptr);
                std::string request;
                ReadPeerFrame(fd, request);
                std::string reply = Frame(c.announced);
                for (int i = 0; i < c.frames; ++i)
                    reply += Frame(std::string(1024, 'd'));
                reply += Frame(std::string("EndGetFile\0", 11));
                for (size_t sent = 0; sent < reply.size();)
                {
                    // send may take only part of the reply, so the loop goes on from where it
                    // stopped. Without MSG_NOSIGNAL, a client that has gone away would end the
                    // whole test program with SIGPIPE.
                    ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += static_cast<size_t>(n);
                }
                close(fd);
            });
        h.ClearEvents();
        h.Call("[\"kro.Network.TCP.FileServer.getFile\"," + std::to_string(client) + ",\"127.0.0.1\"," +
                   std::to_string(peerPort) + ",\"/r\"," + Quote(dir.file("lied")) + "]",
               0, kClient);
        peer.join();
        close(listener);
        // The file keeps what arrived.
        EXPECT_EQ(ReadFileBytes(dir.file("lied")).size(), static_cast<size_t>(c.frames) * 1024) << c.frames;
        auto events = ClientEvents();
        while (!events.empty() && (events.front() == "onClose" || events.front() == "onConnected"))
            events.erase(events.begin());
        // The peer closes as soon as it has sent everything, so the client may or may not have
        // told its onClose by now.
        while (!events.empty() && events.back() == "onClose")
            events.pop_back();
        EXPECT_EQ(events, c.events) << c.frames;
    }
}
