// kro.Encryption commands.
#pragma once

#include "module.h"

namespace kroEncryption
{
// Returns the record whose initialiser registers the commands and whose shutdown drops their
// objects.
module_t* GetModule();
}
