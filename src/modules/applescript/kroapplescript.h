// kro.AppleScript commands.
#pragma once

#include "module.h"

namespace kroAppleScript
{
// Hands out the module's record, ready to start again after Shutdown.
module_t* GetModule();
}
