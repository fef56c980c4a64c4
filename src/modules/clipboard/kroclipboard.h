// kro.Clipboard commands.
#pragma once

#include "module.h"

namespace kroClipboard
{
module_t* GetModule();
}
