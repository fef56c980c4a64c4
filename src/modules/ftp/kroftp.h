// kro.FTP commands.
#pragma once

#include "module.h"

namespace kroFTP
{
module_t* GetModule();
}
