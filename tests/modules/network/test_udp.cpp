#include "net_test_util.h"

#include "modules/network/kronetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

namespace
{
void SendTo(int port, const std::string& bytes)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(fd);
}

// Whether a datagram socket can be bound to the port, that is nobody receives there.
bool PortIsFree(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return free;
}

class Udp : public ::testing::Test
{
protected:
    CommandHarness h{{kroNetwork::GetModule()}, false};
    std::string id;
    void SetUp() override { id = h.Call("[\"kro.Network.UDP.Socket.create\"]", 0, 4); }
};
} // namespace

TEST_F(Udp, DatagramsBecomeDataEvents)
{
    int port = FreePort(SOCK_DGRAM);
    h.Call("[\"kro.Network.UDP.Socket.startServer\"," + id + "," + std::to_string(port) + "]");
    struct Case
    {
        std::string datagram;
        std::string data; // expected text
    } cases[] = {
        {std::string("ab\0cd", 5), "ab"},
        {std::string(1024, 'x'), std::string(1024, 'x')},
        {std::string(1500, 'y'), std::string(1024, 'y')},
        {std::string("\0z", 2), ""},
        {"h\xc3\xa9", "h\xc3\xa9"},
        {"\xff\xfe", ""}, // not UTF-8
    };
    for (auto& c : cases)
    {
        h.ClearEvents();
        SendTo(port, c.datagram);
        ASSERT_TRUE(h.WaitForEvent("onData", 3000)) << c.data;
        auto e = h.Events();
        EXPECT_EQ(e[0].value, "{ \"data\": \"" + c.data + "\" }");
        EXPECT_EQ(e[0].objectId, 4);
    }
    // An empty datagram gives nothing.
    h.ClearEvents();
    SendTo(port, "");
    SendTo(port, "after");
    ASSERT_TRUE(h.WaitForEvent("onData", 3000));
    EXPECT_EQ(h.Events().size(), 1u);
    EXPECT_EQ(h.Events()[0].value, "{ \"data\": \"after\" }");

    // Stopped, the port is free again; stopping twice does nothing.
    h.Call("[\"kro.Network.UDP.Socket.stopServer\"," + id + "]");
    h.Call("[\"kro.Network.UDP.Socket.stopServer\"," + id + "]");
    EXPECT_TRUE(PortIsFree(port));
}

TEST_F(Udp, SendArrivesWithoutNul)
{
    int port = 0;
    int fd = BoundLoopback(SOCK_DGRAM, port);
    EXPECT_EQ(h.Call("[\"kro.Network.UDP.Socket.send\"," + id + ",\"localhost\"," + std::to_string(port) + ",\"hi \xc3\xa9\"]"), "0");
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    char buf[64];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "hi \xc3\xa9");
    EXPECT_NE(ntohs(from.sin_port), port); // a source port the system chose
    close(fd);
    // A host that does not resolve leaves no trace.
    EXPECT_EQ(h.Call("[\"kro.Network.UDP.Socket.send\"," + id + ",\"x.invalid\",9,\"x\"]"), "0");
    EXPECT_TRUE(h.Events().empty());
}

// Shutting the module down stops each receiver before its socket is closed.
TEST_F(Udp, ShutdownStopsTheReceivers)
{
    int port = FreePort(SOCK_DGRAM);
    h.Call("[\"kro.Network.UDP.Socket.startServer\"," + id + "," + std::to_string(port) + "]");
    SendTo(port, "before");
    ASSERT_TRUE(h.WaitForEvent("onData", 3000));
    EXPECT_FALSE(PortIsFree(port));
    kroNetwork::GetModule()->Shutdown();
    EXPECT_TRUE(PortIsFree(port));
    kroNetwork::GetModule()->Initialise(); // the harness shuts it down again
}
