// kro.Flash commands.
#pragma once

#include "module.h"

namespace kroFlash
{
module_t* GetModule();
}
