// kro.Application commands.
#pragma once

#include "module.h"

namespace kroApplication
{
module_t* GetModule();
}
