// kro.COMPort commands.
#pragma once

#include "module.h"

namespace kroComPort
{
module_t* GetModule();
}
