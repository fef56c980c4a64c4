// kro.Menu commands.
#pragma once

#include "module.h"

#include <wx/string.h>

namespace kroMenu
{
module_t* GetModule();

// A menu click of one form, sent through every main-menu object made on
// that form, in the order they were made. Main thread.
void DispatchMainMenuEventsToForm(int formId, const wxString& name, const wxString& value);

// Context menus cannot be made here: does nothing.
void DispatchContextMenuEventsToForm(int formId, const wxString& name, const wxString& value);
} // namespace kroMenu
