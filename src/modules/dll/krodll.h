// kro.DLL commands.
#pragma once

#include "module.h"

namespace kroDLL
{
module_t* GetModule();
}
