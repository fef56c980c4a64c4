/*
 * Opens the library in the constructor, answers lookups from it and unloads it in the destructor,
 * so a symbol's address must not be used after its object is gone.
 */
#include "flashhost/dynamiclibrarywx.h"

#include <wx/log.h>

DynamicLibraryWX::DynamicLibraryWX(const wxString& path)
{
    wxLogNull quiet; // a failed load is reported through `loaded` only
    loaded = m_library.Load(path, wxDL_NOW | wxDL_VERBATIM | wxDL_QUIET);
}

DynamicLibraryWX::~DynamicLibraryWX()
{
    if (m_library.IsLoaded())
        m_library.Unload();
}

void* DynamicLibraryWX::GetSymbol(const wxString& name)
{
    if (!m_library.IsLoaded())
        return nullptr;
    wxLogNull quiet;
    bool found = false;
    void* symbol = m_library.GetSymbol(name, &found);
    return found ? symbol : nullptr;
}
