// kro.Video commands.
#pragma once

#include "module.h"

namespace kroVideo
{
module_t* GetModule();
}
