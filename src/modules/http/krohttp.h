// kro.HTTP commands.
#pragma once

#include "module.h"

namespace kroHTTP
{
module_t* GetModule();
}
