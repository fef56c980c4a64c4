#include "modules/network/kronetwork.h"

#include "command.h"
#include "modules/network/network.h"
#include "modules/network/networktcp.h"
#include "modules/network/networkudp.h"

#include <wx/string.h>

#include <map>
#include <memory>
#include <mutex>

namespace kroNetwork
{
int g_IdNetwork = 0;
int g_IdTcp = 0;
int g_IdUdp = 0;
std::map<int, std::shared_ptr<Network>> g_mNetwork;
std::map<int, std::shared_ptr<NetworkTcp>> g_mTcp;
std::map<int, std::shared_ptr<NetworkUdp>> g_mUdp;

namespace
{
std::mutex g_mutex;

bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

template <class T> std::shared_ptr<T> Find(std::map<int, std::shared_ptr<T>>& map, kroVariant id)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = map.find(kroVariantGetInt(id));
    return it == map.end() ? nullptr : it->second;
}

// Text arguments are UTF-8; anything else reads as the empty text.
std::string Text(kroVariant v)
{
    const char* s = kroVariantGetString(v);
    return s ? wxString::FromUTF8(s).utf8_string() : std::string();
}

kroVariant NewText(const std::string& s) { return kroVariantNewString(s.c_str()); }

kroVariant NewList(const std::vector<std::string>& names)
{
    kroVariant a = kroVariantNewArray();
    for (auto& n : names)
        kroVariantArrayAdd(a, NewText(n));
    return a;
}

// Network information

kroVariant create(const vorn4CallInfo_t*, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    int id = g_IdNetwork++;
    g_mNetwork[id] = std::make_shared<Network>();
    return kroVariantNewInt(id);
}

kroVariant checkConnection(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto n = argc == 1 ? Find(g_mNetwork, argv[0]) : nullptr;
    return kroVariantNewBoolean(n && n->checkConnection());
}

kroVariant checkConnectionAdv(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewString(""); }

kroVariant checkConnectionPing(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto n = argc == 3 ? Find(g_mNetwork, argv[0]) : nullptr;
    return kroVariantNewBoolean(n && n->checkConnectionPing(Text(argv[1]), kroVariantGetInt(argv[2])));
}

kroVariant getHostByIP(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto n = argc == 2 ? Find(g_mNetwork, argv[0]) : nullptr;
    return NewText(n ? n->getHostByIP(Text(argv[1])) : std::string());
}

kroVariant getIPbyHost(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto n = argc == 2 ? Find(g_mNetwork, argv[0]) : nullptr;
    return NewText(n ? n->getIPbyHost(Text(argv[1])) : std::string());
}

kroVariant getMACAddress(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto n = argc == 2 ? Find(g_mNetwork, argv[0]) : nullptr;
    return NewText(n ? n->getMACAddress(kroVariantGetInt(argv[1])) : std::string());
}

kroVariant getURL(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto n = argc == 2 ? Find(g_mNetwork, argv[0]) : nullptr)
        n->getURL(Text(argv[1]));
    return kroVariantNewInt(0);
}

kroVariant get_IPAddress(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    auto n = argc == 1 ? Find(g_mNetwork, argv[0]) : nullptr;
    return NewText(n ? n->get_IPAddress() : std::string());
}

kroVariant get_isPresent(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewBoolean(0); }

// TCP file server and client

kroVariant tcpCreate(const vorn4CallInfo_t* info, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    int id = g_IdTcp++;
    g_mTcp[id] = std::make_shared<NetworkTcp>(new TCPEventDispatcher(info->formId, info->objectId));
    return kroVariantNewInt(id);
}

kroVariant tcpGetFile(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto t = argc == 5 ? Find(g_mTcp, argv[0]) : nullptr)
        t->getFile(Text(argv[1]), kroVariantGetInt(argv[2]), Text(argv[3]), Text(argv[4]));
    return kroVariantNewInt(0);
}

kroVariant ListResult(const vorn4CallInfo_t* info, const NetworkTcp& t, const std::vector<std::string>& names)
{
    if (info->isAsync)
    {
        if (names.empty())
            t.Dispatcher().SendIOErrorEvent();
        else
            t.Dispatcher().SendResultEvent(names);
    }
    return NewList(names);
}

kroVariant tcpGetFileList(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    auto t = argc == 4 ? Find(g_mTcp, argv[0]) : nullptr;
    if (!t)
        return kroVariantNewArray();
    return ListResult(info, *t, t->getFileList(Text(argv[1]), kroVariantGetInt(argv[2]), Text(argv[3])));
}

kroVariant tcpGetFolderList(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    auto t = argc == 4 ? Find(g_mTcp, argv[0]) : nullptr;
    if (!t)
        return kroVariantNewArray();
    return ListResult(info, *t, t->getFolderList(Text(argv[1]), kroVariantGetInt(argv[2]), Text(argv[3])));
}

kroVariant tcpSendFile(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto t = argc == 7 ? Find(g_mTcp, argv[0]) : nullptr)
        t->sendFile(Text(argv[1]), kroVariantGetInt(argv[2]), Text(argv[3]), kroVariantGetInt(argv[4]),
                    Text(argv[5]), Text(argv[6]));
    return kroVariantNewInt(0);
}

kroVariant tcpStartServer(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto t = argc == 2 ? Find(g_mTcp, argv[0]) : nullptr)
        t->startServer(kroVariantGetInt(argv[1]));
    return kroVariantNewInt(0);
}

kroVariant tcpStopServer(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto t = argc == 1 ? Find(g_mTcp, argv[0]) : nullptr)
        t->stopServer();
    return kroVariantNewInt(0);
}

// UDP

kroVariant udpCreate(const vorn4CallInfo_t* info, int argc, kroVariant*)
{
    if (argc != 0)
        return kroVariantNewInt(-1);
    std::lock_guard<std::mutex> lock(g_mutex);
    int id = g_IdUdp++;
    g_mUdp[id] = std::make_shared<NetworkUdp>(info->formId, info->objectId);
    return kroVariantNewInt(id);
}

kroVariant udpBroadcast(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto u = argc == 3 ? Find(g_mUdp, argv[0]) : nullptr)
        u->broadcast(kroVariantGetInt(argv[1]), Text(argv[2]));
    return kroVariantNewInt(0);
}

kroVariant udpSend(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto u = argc == 4 ? Find(g_mUdp, argv[0]) : nullptr)
        u->send(Text(argv[1]), kroVariantGetInt(argv[2]), Text(argv[3]));
    return kroVariantNewInt(0);
}

kroVariant udpStartServer(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto u = argc == 2 ? Find(g_mUdp, argv[0]) : nullptr)
        u->startServer(kroVariantGetInt(argv[1]));
    return kroVariantNewInt(0);
}

kroVariant udpStopServer(const vorn4CallInfo_t*, int argc, kroVariant* argv)
{
    if (auto u = argc == 1 ? Find(g_mUdp, argv[0]) : nullptr)
        u->stopServer();
    return kroVariantNewInt(0);
}

bool Initialise()
{
    const struct
    {
        const char* name;
        fnCommand_t fn;
    } table[] = {
        {"kro.Network.TCP.FileServer.create", tcpCreate},
        {"kro.Network.TCP.FileServer.getFile", tcpGetFile},
        {"kro.Network.TCP.FileServer.getFileList", tcpGetFileList},
        {"kro.Network.TCP.FileServer.getFolderList", tcpGetFolderList},
        {"kro.Network.TCP.FileServer.sendFile", tcpSendFile},
        {"kro.Network.TCP.FileServer.startServer", tcpStartServer},
        {"kro.Network.TCP.FileServer.stopServer", tcpStopServer},
        {"kro.Network.UDP.Socket.create", udpCreate},
        {"kro.Network.UDP.Socket.broadcast", udpBroadcast},
        {"kro.Network.UDP.Socket.send", udpSend},
        {"kro.Network.UDP.Socket.startServer", udpStartServer},
        {"kro.Network.UDP.Socket.stopServer", udpStopServer},
        {"kro.Network.create", create},
        {"kro.Network.checkConnection", checkConnection},
        {"kro.Network.checkConnectionAdv", checkConnectionAdv},
        {"kro.Network.checkConnectionPing", checkConnectionPing},
        {"kro.Network.getHostByIP", getHostByIP},
        {"kro.Network.getIPbyHost", getIPbyHost},
        {"kro.Network.getMACAddress", getMACAddress},
        {"kro.Network.getURL", getURL},
        {"kro.Network.get_IPAddress", get_IPAddress},
        {"kro.Network.get_isPresent", get_isPresent},
    };
    for (auto& c : table)
        ModuleAddCommand(g_module, c.name, c.fn, ProxyCallback);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    // Objects go in this order; each stops its threads before it is released.
    std::map<int, std::shared_ptr<Network>> info;
    std::map<int, std::shared_ptr<NetworkTcp>> tcp;
    std::map<int, std::shared_ptr<NetworkUdp>> udp;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        info.swap(g_mNetwork);
        tcp.swap(g_mTcp);
        udp.swap(g_mUdp);
    }
    info.clear();
    tcp.clear();
    udp.clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroNetwork
