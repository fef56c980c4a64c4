// Small helpers shared by the network tests.
#pragma once

#include "harness.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

// A socket bound to a loopback port the system chose.
inline int BoundLoopback(int type, int& port)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback port nobody listens on right now.
inline int FreePort(int type = SOCK_STREAM)
{
    int port = 0;
    close(BoundLoopback(type, port));
    return port;
}

// "name value" of every event addressed to one object, in order.
inline std::vector<std::string> EventsOf(CommandHarness& h, int objectId)
{
    std::vector<std::string> out;
    for (auto& e : h.Events())
        if (e.objectId == objectId)
            out.push_back(e.value == "{ }" ? e.name : e.name + " " + e.value);
    return out;
}

inline std::string Quote(const std::string& s) { return "\"" + s + "\""; }
