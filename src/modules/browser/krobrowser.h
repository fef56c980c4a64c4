// kro.Browser commands.
#pragma once

#include "module.h"

namespace kroBrowser
{
module_t* GetModule();
}
