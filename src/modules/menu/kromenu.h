// kro.Menu commands.
#pragma once

#include "module.h"

namespace kroMenu
{
module_t* GetModule();
}
