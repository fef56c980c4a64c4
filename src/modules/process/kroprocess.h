// kro.Process commands.
#pragma once

#include "module.h"

namespace kroProcess
{
module_t* GetModule();
}
