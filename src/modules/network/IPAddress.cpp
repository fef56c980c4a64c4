/*
 * Collects Ethernet addresses from the link-level entries of getifaddrs, marks interfaces that
 * have a device entry in sysfs, and returns the marked ones by interface index, or all of them
 * when none is marked.
 */
#include "modules/network/IPAddress.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kroNetwork
{
std::vector<std::string> PrimaryEthernetAddresses()
{
    struct Found
    {
        int index;
        bool physical;
        std::string text;
    };
    std::vector<Found> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (ifaddrs* a = list; a; a = a->ifa_next)
    {
        // ifa_addr may be null for an interface, so it is tested before the family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        auto* ll = reinterpret_cast<sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6)
            continue;
        const unsigned char* m = ll->sll_addr;
        if (std::all_of(m, m + 6, [](unsigned char b) { return b == 0; }))
            continue;
        // Six two-digit bytes and five colons make 17 characters, plus the closing NUL.
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
        struct stat st;
        bool physical = stat(("/sys/class/net/" + std::string(a->ifa_name) + "/device").c_str(), &st) == 0;
        found.push_back({ll->sll_ifindex, physical, text});
    }
    freeifaddrs(list);
    std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) { return x.index < y.index; });
    // With one physical card and one bridge only the card is returned; with the bridge alone, the
    // bridge is.
    bool anyPhysical = std::any_of(found.begin(), found.end(), [](const Found& f) { return f.physical; });
    std::vector<std::string> out;
    for (auto& f : found)
        if (f.physical || !anyPhysical)
            out.push_back(f.text);
    return out;
}
} // namespace kroNetwork
