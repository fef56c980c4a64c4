// kro.Image commands.
#pragma once

#include "module.h"

namespace kroImage
{
module_t* GetModule();
}
