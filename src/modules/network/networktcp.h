// The TCP file server and client: four requests (get a file, list files,
// list folders, receive a file) in message frames.
#pragma once

#include "eventdispatcher.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kroNetwork
{
extern const char* END_COMMAND_GET_FILE;
extern const char* END_COMMAND_GET_FILE_LIST;
extern const char* END_COMMAND_GET_FOLDER_LIST;
extern const char* END_COMMAND_SEND_FILE;

class TCPEventDispatcher : public EventDispatcher
{
public:
    using EventDispatcher::EventDispatcher;
    void SendConnectedEvent() const;
    void SendCloseEvent() const;
    void SendIOErrorEvent() const;
    void SendCompleteEvent() const;
    void SendProgressEvent(int percent) const;
    void SendResultEvent(const std::vector<std::string>& names) const;
};

// Serves one request on a connection while the server leaves that connection alone.
class TaskThread
{
public:
    TaskThread(int connection, std::string argument, TCPEventDispatcher* dispatcher)
        : m_connection(connection), m_argument(std::move(argument)), m_dispatcher(dispatcher)
    {
    }
    virtual ~TaskThread() = default;
    void Run(std::function<void()> onEnd);
    void StopAndWait();

    std::atomic<bool> m_stop{false};

protected:
    virtual void Entry() = 0;
    int m_connection;
    std::string m_argument;
    TCPEventDispatcher* m_dispatcher;

private:
    std::thread m_thread;
};

class NetworkTcp
{
public:
    explicit NetworkTcp(TCPEventDispatcher* dispatcher); // takes ownership
    ~NetworkTcp();

    void startServer(int port);
    void stopServer();
    bool startClient(const std::string& host, int port);
    void stopClient();
    void quitThread();

    void getFile(const std::string& host, int port, const std::string& remote, const std::string& local);
    void sendFile(const std::string& host, int port, const std::string& text, int n,
                  const std::string& local, const std::string& remote);
    std::vector<std::string> getFileList(const std::string& host, int port, const std::string& folder);
    std::vector<std::string> getFolderList(const std::string& host, int port, const std::string& folder);

    const TCPEventDispatcher& Dispatcher() const { return *m_dispatcher; }

    // Time-outs: client reads and connects wait long, server workers briefly.
    static std::atomic<int> s_clientTimeoutMs;
    static std::atomic<int> s_serverTimeoutMs;

private:
    std::vector<std::string> getList(const std::string& host, int port, const std::string& folder,
                                     const char* command, const char* endMarker);
    // Checks the paths and connects; reports the failure itself.
    bool Connect(const std::string& host, int port, std::initializer_list<const std::string*> paths);
    void ServerLoop();
    void OnRequest(int connection);

    std::unique_ptr<TCPEventDispatcher> m_dispatcher;

    std::mutex m_clientMutex; // one client operation at a time
    int m_client = -1;

    std::mutex m_serverMutex;
    int m_server = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_serverThread;
    std::atomic<bool> m_serverStop{false};
    std::vector<int> m_connections; // server thread only
    std::unique_ptr<TaskThread> m_worker;
    std::mutex m_workerMutex;
    std::atomic<int> m_returning{-1}; // connection a finished worker hands back
};
} // namespace kroNetwork
