// kro.RealMedia commands.
#pragma once

#include "module.h"

namespace kroRealMedia
{
module_t* GetModule();
}
