// kro.Database commands.
#pragma once

#include "module.h"

namespace kroDatabase
{
module_t* GetModule();
}
