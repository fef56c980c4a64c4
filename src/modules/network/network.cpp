/*
 * Answers questions about the network by asking the system resolver, probing routes with unsent
 * UDP sockets and running external programs. Lookups give an empty string when nothing is found,
 * while program runs go through RunAndWait, which turns an exit status into an int. The probe
 * hosts and program names are function-local statics handed out by reference, so a change applies
 * to every Network object.
 */
#include "modules/network/network.h"

#include "modules/network/IPAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace kroNetwork
{
namespace
{
std::string FirstIPv4(const std::string& host)
{
    hostent result{}, *found = nullptr;
    std::vector<char> buffer(8192);
    int err = 0;
    // The resolver stores its strings in the caller's buffer and answers ERANGE when it is too
    // small, so the size doubles (8192, 16384 and so on) until the answer fits. result points into
    // buffer, which must therefore live until the address is converted.
    while (gethostbyname_r(host.c_str(), &result, buffer.data(), buffer.size(), &found, &err) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found || found->h_addrtype != AF_INET || !found->h_addr_list[0])
        return std::string();
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, found->h_addr_list[0], text, sizeof text) ? text : std::string();
}

// A host counts as reachable when the system has a route to one of its
// addresses; no packet is sent.
bool Reachable(const std::string& host)
{
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(host.c_str(), "80", &hints, &res) != 0 || !res)
        return false;
    bool ok = false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0)
    {
        // On a datagram socket, connect only picks a route and records the peer, so success says
        // nothing about whether the host answers.
        ok = connect(fd, res->ai_addr, res->ai_addrlen) == 0;
        close(fd);
    }
    freeaddrinfo(res);
    return ok;
}
} // namespace

std::vector<std::string>& Network::ProbeHosts()
{
    static std::vector<std::string> hosts = {"www.wikipedia.org", "www.debian.org"};
    return hosts;
}

std::string& Network::PingProgram()
{
    static std::string program = "ping";
    return program;
}

std::string& Network::BrowserOpener()
{
    static std::string program = "xdg-open";
    return program;
}

int RunAndWait(const std::vector<std::string>& argv)
{
    // The pointers borrow the strings in argv, which must stay unchanged until the spawn returns.
    // The list needs its closing null pointer because posix_spawnp has no count.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // waitpid is repeated when a signal interrupts it; giving up there would leave the child
    // unreaped.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child ended by a signal has no exit status and gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Network::checkConnection()
{
    for (auto& host : ProbeHosts())
        if (Reachable(host))
            return true;
    return false;
}

bool Network::checkConnectionPing(const std::string& host, int timeoutMs)
{
    // A leading "-" would be read as an option of ping.
    if (host.empty() || host[0] == '-')
        return false;
    // ping refuses a wait of 0 seconds, which would fail every short time-out.
    int seconds = timeoutMs / 1000;
    // Whole seconds only: 2500 ms becomes 2, while 500 ms becomes 0 and is raised to 1.
    if (seconds < 1)
        seconds = 1;
    return RunAndWait({PingProgram(), "-c", "1", "-W", std::to_string(seconds), host}) == 0;
}

std::string Network::get_IPAddress()
{
    // One byte less than the array is offered, so the zero fill still ends the name if it is cut
    // off.
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return FirstIPv4(name);
}

std::string Network::getIPbyHost(const std::string& host) { return FirstIPv4(host); }

std::string Network::getHostByIP(const std::string& address)
{
    in_addr_t a = inet_addr(address.c_str());
    hostent result{}, *found = nullptr;
    std::vector<char> buffer(8192);
    int err = 0;
    while (gethostbyaddr_r(&a, sizeof a, AF_INET, &result, buffer.data(), buffer.size(), &found, &err) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->h_name ? found->h_name : std::string();
}

std::string Network::getMACAddress(int index)
{
    std::vector<std::string> all = PrimaryEthernetAddresses();
    if (index < 0 || index >= static_cast<int>(all.size()))
        return std::string();
    return all[static_cast<size_t>(index)];
}

int Network::getURL(const std::string& url)
{
    // The opener may stay until the browser ends; never hold the movie for it.
    std::thread([argv = std::vector<std::string>{BrowserOpener(), url}] { RunAndWait(argv); }).detach();
    return 0;
}
} // namespace kroNetwork
