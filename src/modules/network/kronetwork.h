// kro.Network commands.
#pragma once

#include "module.h"

namespace kroNetwork
{
module_t* GetModule();
}
