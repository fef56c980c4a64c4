/*
 * Reads entries of the application's current package and hands them on as text or as files on
 * disk. Each extraction takes its bytes from Unpack, which looks the name up anew, so nothing is
 * kept between calls. The file variants all end in extractToFile, and those for a whole folder
 * check each name with StaysInside first. The extract methods send no event themselves; that is
 * left to their caller.
 */
#include "modules/application/library.h"

#include "app.h"
#include "builder_package/package.h"
#include "builder_package/packagebinary.h"
#include "sdk.h"

#include <wx/convauto.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <cstdio>
#include <memory>

namespace kroApplication
{
namespace
{
// The packaged file's bytes; false when the package has no such file or it cannot be unpacked.
bool Unpack(const std::wstring& name, std::string& bytes)
{
    const CPackage* package = App::GetSingleton().m_package.get();
    const CPackageBinary* file = package ? package->FindFile(name) : nullptr;
    if (!file)
        return false;
    bytes.clear();
    // The unpacking refuses a length of 0; such a file is simply empty.
    if (file->m_length <= 0)
        return true;
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (!file->UnPackDataAndDecrypt(data, length))
        return false;
    // The unpacked buffer is ours from here and is released with delete[], even if the copy below
    // throws.
    const std::unique_ptr<uint8_t[]> owned(data);
    bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return true;
}

bool WriteAll(const wxString& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.utf8_string().c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed after a short write too; its result counts
    // because buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

wxString Joined(const wxString& folder, const wxString& name)
{
    return folder.EndsWith("/") ? folder + name : folder + "/" + name;
}
} // namespace

// Compares whole segments between slashes, so "a/../b" is refused at its second segment while
// "a..b" passes.
bool Library::StaysInside(const std::wstring& name)
{
    if (name.empty() || name[0] == L'/')
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        const size_t slash = name.find(L'/', start);
        const size_t end = slash == std::wstring::npos ? name.size() : slash;
        if (name.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

wxString Library::extractToVar(const wxString& name)
{
    std::string bytes;
    // A missing file, a failed unpacking and an empty file all give the empty string.
    if (!Unpack(name.ToStdWstring(), bytes) || bytes.empty())
        return wxString();
    // Decoded here rather than through a temporary file, so no plain copy is left on disk.
    wxConvAuto conv(wxFONTENCODING_ISO8859_1);
    wxString text(bytes.data(), conv, bytes.size());
    // A JSON text ends at a NUL; the event and the answer agree on where.
    const size_t nul = text.find(wxUniChar(0));
    if (nul != wxString::npos)
        text.erase(nul);
    return text;
}

bool Library::extractToFile(const wxString& name, const wxString& path)
{
    std::string bytes;
    return Unpack(name.ToStdWstring(), bytes) && WriteAll(path, bytes);
}

bool Library::extractToExecPath(const wxString& name, const wxString& fileName)
{
    return extractToFile(name, Joined(wxGetCwd(), fileName));
}

bool Library::extractAllToDir(const wxString& folder)
{
    if (!wxFileName::DirExists(folder))
        return false;
    const CPackage* package = App::GetSingleton().m_package.get();
    if (!package || package->m_files.empty())
        return false;
    for (const auto& [name, file] : package->m_files)
    {
        // Names are checked one at a time, so files written before a refused name or a failed
        // write stay in the folder. A name such as "sub/a.txt" needs sub to exist there already.
        if (!StaysInside(name) || !extractToFile(wxString(name), Joined(folder, wxString(name))))
            return false;
    }
    return true;
}

bool Library::extractAllToExecPath() { return extractAllToDir(wxGetCwd()); }

void Library::SendCompleteEvent(const wxString& text)
{
    if (text.empty())
    {
        SendEvent("onComplete", "{ }");
        return;
    }
    // Built as a variant so that quotes and line breaks in the text come out escaped.
    kroVariant value = kroVariantNewObject();
    kroVariantObjectAdd(value, "result", kroVariantNewString(text.utf8_str()));
    SendEvent("onComplete", wxString::FromUTF8(kroVariantStringify(value)));
    kroVariantFree(value);
}

void Library::SendIOErrorEvent() { SendEvent("onIOError", "{ }"); }
} // namespace kroApplication
