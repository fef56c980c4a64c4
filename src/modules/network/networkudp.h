// UDP text datagrams: send, broadcast, and a receiver thread that hands every
// datagram to the movie.
#pragma once

#include "eventdispatcher.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kroNetwork
{
class NetworkUdpThread
{
public:
    // Borrows both the socket and the dispatcher: they must outlive the thread, which uses them
    // until StopAndWait returns.
    NetworkUdpThread(int socket, int port, EventDispatcher* dispatcher);
    ~NetworkUdpThread();
    void Run();
    void StopAndWait();

private:
    void Entry();
    int m_socket;
    // Set once and not cleared again, so a stopped receiver cannot be restarted; startServer makes
    // a new one.
    std::atomic<bool> m_stop{false};
    EventDispatcher* m_dispatcher;
    std::thread m_thread;
};

class NetworkUdp : public EventDispatcher
{
public:
    NetworkUdp(int formId, int objectId) : EventDispatcher(formId, objectId) {}
    ~NetworkUdp() override;

    void startServer(int port);
    void stopServer();
    void send(const std::string& host, int port, const std::string& text);
    void broadcast(int port, const std::string& text);

private:
    // Guards m_socket and m_receiver while starting and stopping; send and broadcast touch neither
    // and do not lock.
    std::mutex m_mutex;
    int m_socket = -1;
    std::unique_ptr<NetworkUdpThread> m_receiver;
};
} // namespace kroNetwork
