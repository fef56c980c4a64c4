// kro.Network commands: network information, the TCP file server and client,
// UDP datagrams.
#pragma once

#include "module.h"

namespace kroNetwork
{
module_t* GetModule();
}
