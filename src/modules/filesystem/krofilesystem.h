// kro.FileSystem commands.
#pragma once

#include "module.h"

#include <wx/string.h>

namespace kroFileSystem
{
module_t* GetModule();

// The byte-array shortcut of the script bridge: fills byte buffer id from a
// comma-separated list of decimal byte values.
bool CallFileSystemSetDataBADirect(int id, const wxString& list);
}
