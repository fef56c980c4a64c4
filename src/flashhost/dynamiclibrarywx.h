// A general dynamic library (extension modules), opened with every symbol bound.
#pragma once

#include "flashhost/dynamiclibrary.h"

#include <wx/dynlib.h>

class DynamicLibraryWX : public DynamicLibrary
{
public:
    explicit DynamicLibraryWX(const wxString& path);
    ~DynamicLibraryWX() override;
    void* GetSymbol(const wxString& name) override;

private:
    wxDynamicLibrary m_library;
};
