// kro.Forms commands.
#pragma once

#include "module.h"

namespace kroForms
{
module_t* GetModule();
}
