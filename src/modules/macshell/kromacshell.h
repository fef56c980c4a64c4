// kro.MacShell commands.
#pragma once

#include "module.h"

namespace kroMacShell
{
module_t* GetModule();
}
