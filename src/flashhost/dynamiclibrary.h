// A loadable library with lookup of a symbol by name.
#pragma once

#include <wx/string.h>

class DynamicLibrary
{
public:
    virtual ~DynamicLibrary() = default;
    // The address of the named symbol, or null.
    virtual void* GetSymbol(const wxString& name) = 0;

    bool loaded = false;
};
