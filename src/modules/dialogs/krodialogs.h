// kro.Dialogs commands.
#pragma once

#include "module.h"

namespace kroDialogs
{
module_t* GetModule();
}
