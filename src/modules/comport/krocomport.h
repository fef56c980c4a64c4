// kro.COMPort commands.
#pragma once

#include "module.h"

namespace kroCOMPort
{
module_t* GetModule();
}
