// kro.System commands.
#pragma once

#include "module.h"

namespace kroSystem
{
module_t* GetModule();
}
