// kro.Application commands.
#pragma once

#include "module.h"

#include <wx/string.h>

namespace kroApplication
{
module_t* GetModule();

// Window events of one form, sent through every Application object made on
// that form; DispatchAppEvents sends through every Application object.
// Main thread.
void DispatchAppEventsToForm(int formId, const wxString& name, const wxString& value);
void DispatchAppEvents(const wxString& name, const wxString& value);
} // namespace kroApplication
