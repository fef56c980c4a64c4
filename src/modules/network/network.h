// Network information: reachability, ping, addresses and names.
#pragma once

#include <string>
#include <vector>

namespace kroNetwork
{
class Network
{
public:
    virtual ~Network() = default;

    bool checkConnection();
    bool checkConnectionPing(const std::string& host, int timeoutMs);
    std::string get_IPAddress();
    std::string getIPbyHost(const std::string& host);
    std::string getHostByIP(const std::string& address);
    std::string getMACAddress(int index);
    int getURL(const std::string& url);

    // Settings: the probe hosts of checkConnection and the programs run.
    static std::vector<std::string>& ProbeHosts();
    static std::string& PingProgram();
    static std::string& BrowserOpener();
};

// Runs a program by argument vector (no shell) and waits; its exit status or -1.
int RunAndWait(const std::vector<std::string>& argv);
} // namespace kroNetwork
