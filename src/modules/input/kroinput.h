// kro.Input commands.
#pragma once

#include "module.h"

namespace kroInput
{
module_t* GetModule();
}
