// kro.DLL commands.
#pragma once

#include "module.h"

namespace kroDll
{
module_t* GetModule();
}
