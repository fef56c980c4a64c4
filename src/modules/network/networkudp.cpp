/*
 * Sends text as single IPv4 UDP datagrams, and polls a bound socket for incoming ones, which go
 * out as "onData" events. startServer opens the socket and gives it to a fresh receiver, whose
 * thread loops until stopServer raises its flag and joins it. The receiver borrows the descriptor,
 * so NetworkUdp closes it after the join. Sending opens a socket of its own for each call and
 * needs no running server.
 */
#include "modules/network/networkudp.h"

#include "sdk.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kroNetwork
{
namespace
{
void SendDatagram(const std::string& host, int port, const std::string& text)
{
    if (port < 0 || port > 65535)
        return;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res)
        return;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0)
    {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sendto(fd, text.data(), text.size(), MSG_NOSIGNAL, res->ai_addr, res->ai_addrlen);
        close(fd);
    }
    freeaddrinfo(res);
}
} // namespace

NetworkUdpThread::NetworkUdpThread(int socket, int, EventDispatcher* dispatcher)
    : m_socket(socket), m_dispatcher(dispatcher)
{
}

NetworkUdpThread::~NetworkUdpThread() { StopAndWait(); }

void NetworkUdpThread::Run() { m_thread = std::thread([this] { Entry(); }); }

void NetworkUdpThread::StopAndWait()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void NetworkUdpThread::Entry()
{
    char buffer[1024];
    while (!m_stop)
    {
        // Never blocks, so the loop comes round to m_stop even when nothing arrives; -1 (nothing
        // waiting) and 0 (an empty datagram) both just fall through to the sleep.
        ssize_t n = recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
        {
            std::string bytes(buffer, static_cast<size_t>(n));
            // The text ends at the first zero byte: "ab\0cd" becomes "ab". With no zero byte find
            // gives npos, and substr keeps the whole datagram.
            bytes = bytes.substr(0, bytes.find('\0'));
            kroVariant v = kroVariantNewObject();
            kroVariantObjectAdd(v, "data", kroVariantNewString(wxString::FromUTF8(bytes.c_str()).utf8_str()));
            m_dispatcher->SendEvent("onData", wxString::FromUTF8(kroVariantStringify(v)));
            kroVariantFree(v);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

NetworkUdp::~NetworkUdp() { stopServer(); }

void NetworkUdp::startServer(int port)
{
    // Called before the lock is taken: stopServer locks the same mutex, which is not recursive.
    stopServer();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr); // outcome not reported
    m_receiver = std::make_unique<NetworkUdpThread>(m_socket, port, this);
    m_receiver->Run();
}

void NetworkUdp::stopServer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The receiver ends before its socket closes.
    m_receiver.reset();
    if (m_socket >= 0)
    {
        close(m_socket);
        m_socket = -1;
    }
}

void NetworkUdp::send(const std::string& host, int port, const std::string& text) { SendDatagram(host, port, text); }

void NetworkUdp::broadcast(int port, const std::string& text) { SendDatagram("255.255.255.255", port, text); }
} // namespace kroNetwork
