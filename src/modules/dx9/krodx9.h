// kro.DX9 commands.
#pragma once

#include "module.h"

namespace kroDX9
{
module_t* GetModule();
}
