// kro.Menu commands.
#pragma once

#include "module.h"

#include <wx/string.h>

namespace kroMenu
{
module_t* GetModule();

// A menu click of one form, sent through every main-menu object made on
// that form. Main thread.
void DispatchMainMenuEventsToForm(int formId, const wxString& name, const wxString& value);
} // namespace kroMenu
