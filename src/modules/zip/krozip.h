// kro.Zip commands.
#pragma once

#include "module.h"

namespace kroZip
{
module_t* GetModule();
}
