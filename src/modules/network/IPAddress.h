// Hardware addresses of the machine's network interfaces.
#pragma once

#include <string>
#include <vector>

namespace kroNetwork
{
// Ethernet addresses ("02:fc:00:00:00:01") of the primary interfaces, in
// interface-index order: physical interfaces first; when there are none, the
// other Ethernet-type interfaces. Loopback and all-zero addresses never count.
std::vector<std::string> PrimaryEthernetAddresses();
} // namespace kroNetwork
