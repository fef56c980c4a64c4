#include "flashhost/flashinstance.h"

wxString FlashInstance::CallFunction(const wxString&) { return wxString(); }
