/*
 * Ties the kro.Network commands to three kinds of objects: network information, TCP file transfer
 * and UDP. A create command puts a new shared object in its table, and later commands name it by
 * the id in argv[0]; With finds the object and runs a small lambda on it. Text arguments go to the
 * objects as UTF-8 and text results are turned back into wxString. The TCP listings can also
 * report through the object's event dispatcher. Shutdown resets the module record and then empties
 * the three tables.
 */
#include "modules/network/kronetwork.h"
#include "textarg.h"

#include "commandtable.h"
#include "modules/network/network.h"
#include "modules/network/networktcp.h"
#include "modules/network/networkudp.h"
#include "objecttable.h"

#include <memory>
#include <string>
#include <vector>

namespace kroNetwork
{
// These tables stand outside the unnamed namespace, unlike those of the menu module, so they have
// external linkage and their names must stay unique within kroNetwork.
ObjectTable<Network> g_mNetwork;
ObjectTable<NetworkTcp> g_mTcp;
ObjectTable<NetworkUdp> g_mUdp;

namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// Network information

kroVariant create(const vorn4CallInfo_t*, int, kroVariant*) { return Created(g_mNetwork, std::make_shared<Network>()); }

// The lambda returns a variant, and that becomes the command's answer; a lambda that returns
// nothing, as in getURL, leaves the answer to With.
kroVariant checkConnection(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mNetwork, argv[0], [](Network& n) { return kroVariantNewBoolean(n.checkConnection()); });
}

kroVariant checkConnectionPing(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mNetwork, argv[0],
                [&](Network& n) {
                    return kroVariantNewBoolean(
                        n.checkConnectionPing(TextArg(argv[1]).utf8_string(), kroVariantGetInt(argv[2])));
                });
}

// wxString::FromUTF8 gives an empty string for bytes that are not valid UTF-8, so such a result
// reaches the movie as empty text. The other text results here behave the same.
kroVariant getHostByIP(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mNetwork, argv[0],
                [&](Network& n)
                { return TextValue(wxString::FromUTF8(n.getHostByIP(TextArg(argv[1]).utf8_string()))); });
}

kroVariant getIPbyHost(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mNetwork, argv[0],
                [&](Network& n)
                { return TextValue(wxString::FromUTF8(n.getIPbyHost(TextArg(argv[1]).utf8_string()))); });
}

// The number is passed on as it is; which values count as an interface is up to
// Network::getMACAddress.
kroVariant getMACAddress(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mNetwork, argv[0],
                [&](Network& n) { return TextValue(wxString::FromUTF8(n.getMACAddress(kroVariantGetInt(argv[1])))); });
}

kroVariant getURL(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    // Nothing about the outcome of getURL gets into the answer.
    return With(g_mNetwork, argv[0], [&](Network& n) { n.getURL(TextArg(argv[1]).utf8_string()); });
}

kroVariant get_IPAddress(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mNetwork, argv[0], [](Network& n) { return TextValue(wxString::FromUTF8(n.get_IPAddress())); });
}

// TCP file server and client; every command but the listings answers 0.
namespace tcp
{
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    // The dispatcher carries the calling form and object, so events raised later by this object go
    // out under the ids of the call that created it.
    return Created(g_mTcp, std::make_shared<NetworkTcp>(new TCPEventDispatcher(info->formId, info->objectId)));
}

kroVariant getFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mTcp, argv[0],
                [&](NetworkTcp& t)
                {
                    // The arguments after the id are text, number, text, text, which with the id
                    // makes the 5 the table declares.
                    t.getFile(TextArg(argv[1]).utf8_string(), kroVariantGetInt(argv[2]), TextArg(argv[3]).utf8_string(),
                              TextArg(argv[4]).utf8_string());
                });
}

using List = std::vector<std::string> (NetworkTcp::*)(const std::string&, int, const std::string&);

// Asynchronous callers also get the list as an event, an empty one as a failure.
template <List list> kroVariant ListAnswer(const vorn4CallInfo_t* info, kroVariant* argv)
{
    // Has no argument count parameter, so it does not fit the command signature itself;
    // getFileList and getFolderList wrap it and differ only in the member function they choose.
    return With(g_mTcp, argv[0],
                [&](NetworkTcp& t)
                {
                    // The listing runs once, and its result serves both the event and the answer.
                    const std::vector<std::string> names = (t.*list)(
                        TextArg(argv[1]).utf8_string(), kroVariantGetInt(argv[2]), TextArg(argv[3]).utf8_string());
                    // For an asynchronous call, {"a.txt", "b.txt"} goes out as a result event and
                    // is then returned too, while an empty list sends the I/O error event and
                    // returns an empty list. A synchronous caller gets only the list, so it cannot
                    // tell an empty folder from a failure.
                    if (info->isAsync)
                        names.empty() ? t.Dispatcher().SendIOErrorEvent() : t.Dispatcher().SendResultEvent(names);
                    std::vector<wxString> texts;
                    for (const std::string& name : names)
                        texts.push_back(wxString::FromUTF8(name));
                    return TextList(texts);
                });
}

kroVariant getFileList(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return ListAnswer<&NetworkTcp::getFileList>(info, argv);
}

kroVariant getFolderList(const vorn4CallInfo_t* info, int, kroVariant* argv)
{
    return ListAnswer<&NetworkTcp::getFolderList>(info, argv);
}

kroVariant sendFile(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mTcp, argv[0],
                [&](NetworkTcp& t)
                {
                    // Both numbers, argv[2] and argv[4], are plain integers, so the compiler would
                    // not notice if they were swapped; the order must match NetworkTcp::sendFile.
                    t.sendFile(TextArg(argv[1]).utf8_string(), kroVariantGetInt(argv[2]),
                               TextArg(argv[3]).utf8_string(), kroVariantGetInt(argv[4]),
                               TextArg(argv[5]).utf8_string(), TextArg(argv[6]).utf8_string());
                });
}

kroVariant startServer(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mTcp, argv[0], [&](NetworkTcp& t) { t.startServer(kroVariantGetInt(argv[1])); });
}

// Does not take the object out of g_mTcp, so its id still names it afterwards.
kroVariant stopServer(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mTcp, argv[0], [](NetworkTcp& t) { t.stopServer(); });
}
} // namespace tcp

// UDP; every command answers 0.
namespace udp
{
kroVariant create(const vorn4CallInfo_t* info, int, kroVariant*)
{
    // Unlike the TCP object, this one takes the form and object ids directly instead of a ready
    // dispatcher.
    return Created(g_mUdp, std::make_shared<NetworkUdp>(info->formId, info->objectId));
}

kroVariant broadcast(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mUdp, argv[0],
                [&](NetworkUdp& u) { u.broadcast(kroVariantGetInt(argv[1]), TextArg(argv[2]).utf8_string()); });
}

// Here the text in argv[1] comes before the number, while broadcast has its number first.
kroVariant send(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mUdp, argv[0],
                [&](NetworkUdp& u)
                { u.send(TextArg(argv[1]).utf8_string(), kroVariantGetInt(argv[2]), TextArg(argv[3]).utf8_string()); });
}

kroVariant startServer(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mUdp, argv[0], [&](NetworkUdp& u) { u.startServer(kroVariantGetInt(argv[1])); });
}

kroVariant stopServer(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mUdp, argv[0], [](NetworkUdp& u) { u.stopServer(); });
}
} // namespace udp

// The neutral value matches the kind of answer the function gives: an array for the listings, text
// for the lookups, false for the checks. Create rows take no arguments and so go without kIdFirst.
// The tcp and udp namespaces keep apart functions that share a name, such as the three called
// create. No row asks for the main thread, as the menu bar rows do.
constexpr CommandEntry kCommands[] = {
    {"kro.Network.TCP.FileServer.create", tcp::create, 0, kNeutralMinusOne},
    {"kro.Network.TCP.FileServer.getFile", tcp::getFile, 5, kNeutralZero, kIdFirst},
    {"kro.Network.TCP.FileServer.getFileList", tcp::getFileList, 4, kNeutralArray, kIdFirst},
    {"kro.Network.TCP.FileServer.getFolderList", tcp::getFolderList, 4, kNeutralArray, kIdFirst},
    {"kro.Network.TCP.FileServer.sendFile", tcp::sendFile, 7, kNeutralZero, kIdFirst},
    {"kro.Network.TCP.FileServer.startServer", tcp::startServer, 2, kNeutralZero, kIdFirst},
    {"kro.Network.TCP.FileServer.stopServer", tcp::stopServer, 1, kNeutralZero, kIdFirst},
    {"kro.Network.UDP.Socket.create", udp::create, 0, kNeutralMinusOne},
    {"kro.Network.UDP.Socket.broadcast", udp::broadcast, 3, kNeutralZero, kIdFirst},
    {"kro.Network.UDP.Socket.send", udp::send, 4, kNeutralZero, kIdFirst},
    {"kro.Network.UDP.Socket.startServer", udp::startServer, 2, kNeutralZero, kIdFirst},
    {"kro.Network.UDP.Socket.stopServer", udp::stopServer, 1, kNeutralZero, kIdFirst},
    {"kro.Network.create", create, 0, kNeutralMinusOne},
    {"kro.Network.checkConnection", checkConnection, 1, kNeutralFalse, kIdFirst},
    {"kro.Network.checkConnectionAdv", FixedAnswer, kAnyArgs, kNeutralText},
    {"kro.Network.checkConnectionPing", checkConnectionPing, 3, kNeutralFalse, kIdFirst},
    {"kro.Network.getHostByIP", getHostByIP, 2, kNeutralText, kIdFirst},
    {"kro.Network.getIPbyHost", getIPbyHost, 2, kNeutralText, kIdFirst},
    {"kro.Network.getMACAddress", getMACAddress, 2, kNeutralText, kIdFirst},
    {"kro.Network.getURL", getURL, 2, kNeutralZero, kIdFirst},
    {"kro.Network.get_IPAddress", get_IPAddress, 1, kNeutralText, kIdFirst},
    {"kro.Network.get_isPresent", FixedAnswer, kAnyArgs, kNeutralFalse},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

void Shutdown()
{
    ModuleReset(g_module);
    // Objects go in this order; each stops its threads before it is released.
    // Ids go on counting after a restart.
    g_mNetwork.ClearKeepingIds();
    // The table gives up its shared pointers here; an object is destroyed once no other shared
    // pointer to it is left.
    g_mTcp.ClearKeepingIds();
    g_mUdp.ClearKeepingIds();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroNetwork
