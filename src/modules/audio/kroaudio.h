// kro.Audio commands.
#pragma once

#include "module.h"

namespace kroAudio
{
module_t* GetModule();
}
