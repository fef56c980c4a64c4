// kro.QuickTime commands.
#pragma once

#include "module.h"

namespace kroQuickTime
{
module_t* GetModule();
}
