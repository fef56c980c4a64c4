// kro.PDF commands.
#pragma once

#include "module.h"

namespace kroPDF
{
module_t* GetModule();
}
