// A plug-in bundle: a folder "<name>.plugin" whose code is the shared object
// Contents/MacOS/<name>. The code is opened on the first symbol lookup.
#pragma once

#include "flashhost/dynamiclibrary.h"

#include <string>

class DynamicLibraryOSX : public DynamicLibrary
{
public:
    explicit DynamicLibraryOSX(const wxString& bundlePath);
    ~DynamicLibraryOSX() override;
    void* GetSymbol(const wxString& name) override;

    // The code file of a bundle folder ("" when the path names no bundle).
    static std::string CodePath(const wxString& bundlePath);

private:
    std::string m_codePath;
    void* m_handle = nullptr;
    bool m_triedOpen = false;
};
