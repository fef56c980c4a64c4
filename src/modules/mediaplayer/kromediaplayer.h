// kro.MediaPlayer commands.
#pragma once

#include "module.h"

namespace kroMediaPlayer
{
// BuiltinModules lists the result between those of kroMacShell and kroMenu.
module_t* GetModule();
}
