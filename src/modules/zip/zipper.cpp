#include "modules/zip/zipper.h"

#include <wx/datetime.h>
#include <wx/strconv.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
// Names are UTF-8 in the archive whatever the process locale says.
wxMBConv& NameConv() { return wxConvUTF8; }

// Names read from an entry without the UTF-8 flag: UTF-8 when they are valid
// UTF-8 (what most tools write), else code page 437, the format's own
// encoding, which decodes every byte and keeps "/" and "." as they are.
class ReadNameConv : public wxMBConv
{
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen = wxNO_LEN) const override
    {
        const size_t n = wxConvUTF8.ToWChar(dst, dstLen, src, srcLen);
        return n != wxCONV_FAILED ? n : m_cp437.ToWChar(dst, dstLen, src, srcLen);
    }
    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen = wxNO_LEN) const override
    {
        return wxConvUTF8.FromWChar(dst, dstLen, src, srcLen);
    }
    wxMBConv* Clone() const override { return new ReadNameConv; }

private:
    wxCSConv m_cp437{"CP437"};
};

// Dated now, size unknown. Marked as made on Unix with the file's permission
// bits, so that other unzip programs take the UTF-8 names as they are instead
// of translating them from a DOS code page.
wxZipEntry* NewEntry(const wxString& name, mode_t mode, bool isDir)
{
    auto* entry = new wxZipEntry(name, wxDateTime::Now(), wxInvalidOffset);
    entry->SetSystemMadeBy(wxZIP_SYSTEM_UNIX);
    entry->SetIsDir(isDir);
    entry->SetMode(int(mode & 0777));
    return entry;
}

bool HasParentComponent(const wxString& name)
{
    size_t start = 0;
    while (start <= name.length())
    {
        size_t end = name.find('/', start);
        if (end == wxString::npos)
            end = name.length();
        if (name.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Reads the rest of the current entry; false on a read error (wx checks the
// CRC and the stored size when the entry ends) or when more comes than declared.
bool ReadEntry(wxZipInputStream& stream, wxFileOffset declared, std::vector<uint8_t>& out)
{
    uint8_t chunk[65536];
    for (;;)
    {
        stream.Read(chunk, sizeof chunk);
        const size_t got = stream.LastRead();
        if (got > 0)
        {
            if (declared >= 0 && wxFileOffset(out.size() + got) > declared)
                return false;
            if (out.size() + got > size_t(INT_MAX))
                return false;
            out.insert(out.end(), chunk, chunk + got);
        }
        if (stream.GetLastError() == wxSTREAM_EOF)
            break;
        if (!stream.IsOk())
            return false;
        if (got == 0)
            return false;
    }
    return declared < 0 || wxFileOffset(out.size()) == declared;
}
} // namespace

bool Zipper::Zip(const wxString& zipPath, const wxString& folder)
{
    wxFileOutputStream file(zipPath);
    if (!file.IsOk())
        return false;
    wxZipOutputStream zip(file, -1, NameConv());
    if (!zip.IsOk())
        return false;
    const bool packed = PackDirToZip(folder, wxString(), zip);
    // Closing writes the central directory, so a failed pack still leaves a
    // readable archive of what was written before.
    const bool closed = zip.Close();
    file.Close();
    return packed && closed;
}

bool Zipper::PackDirToZip(const wxString& folder, const wxString& prefix, wxZipOutputStream& stream)
{
    std::set<FolderKey> open;
    struct stat st;
    if (::stat(folder.fn_str(), &st) == 0)
        open.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)});
    return PackDir(folder, prefix, stream, open);
}

bool Zipper::PackDir(const wxString& folder, const wxString& prefix, wxZipOutputStream& stream,
                     std::set<FolderKey>& open)
{
    DIR* dir = ::opendir(folder.fn_str());
    if (!dir)
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (dirent* ent = ::readdir(dir))
    {
        const char* raw = ent->d_name;
        const bool dots = std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0;
        wxString name(raw, *wxConvFileName);
        if (name.empty())
            return false; // not representable as text
        const wxString path = folder + "/" + name;
        const wxString entryName = prefix.empty() ? name : prefix + "/" + name;
        struct stat st;
        if (::stat(path.fn_str(), &st) != 0)
            return false;
        if (!S_ISDIR(st.st_mode))
        {
            if (!stream.PutNextEntry(NewEntry(entryName, st.st_mode, false)))
                return false;
            uint8_t* data = nullptr;
            int length = 0;
            if (!ReadFile(path, &data, length))
                return false;
            std::unique_ptr<uint8_t[]> owned(data);
            stream.Write(data, size_t(length));
            if (!stream.IsOk())
                return false;
        }
        else if (!dots)
        {
            if (!stream.PutNextEntry(NewEntry(entryName, st.st_mode, true)))
                return false;
            const FolderKey key{uint64_t(st.st_dev), uint64_t(st.st_ino)};
            if (!open.insert(key).second)
                return false;
            const bool ok = PackDir(path, entryName, stream, open);
            open.erase(key);
            if (!ok)
                return false;
        }
    }
    return true;
}

bool Zipper::Unzip(const wxString& zipPath, const wxString& folder)
{
    wxFileInputStream file(zipPath);
    if (!file.IsOk())
        return false;
    ReadNameConv names;
    wxZipInputStream zip(file, names);
    if (!zip.IsOk())
        return false;
    return UnzipToDir(folder, zip);
}

bool Zipper::UnzipToDir(const wxString& folder, wxZipInputStream& stream)
{
    for (;;)
    {
        std::unique_ptr<wxZipEntry> entry(stream.GetNextEntry());
        if (!entry)
            // The end of the entries, unless the archive could not be read at all.
            return stream.GetLastError() == wxSTREAM_EOF;
        const wxString name = entry->GetName(wxPATH_UNIX);
        if (HasParentComponent(name))
            return false;
        const wxString path = folder + "/" + name;
        if (entry->IsDir())
        {
            ::mkdir(path.fn_str(), 0777);
            struct stat st;
            if (::stat(path.fn_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        std::vector<uint8_t> data;
        try
        {
            if (!ReadEntry(stream, entry->GetSize(), data))
                return false;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        if (!WriteFile(path, data.data(), int(data.size())))
            return false;
    }
}

bool Zipper::ReadFile(const wxString& path, uint8_t** data, int& length)
{
    const int fd = ::open(path.fn_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The length is an int: a file of 2 GiB or more is refused rather than cut.
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > INT_MAX)
    {
        ::close(fd);
        return false;
    }
    const size_t size = size_t(st.st_size);
    uint8_t* buffer = new (std::nothrow) uint8_t[size ? size : 1];
    if (!buffer)
    {
        ::close(fd);
        return false;
    }
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    if (done != size)
    {
        delete[] buffer;
        return false;
    }
    *data = buffer;
    length = int(size);
    return true;
}

bool Zipper::WriteFile(const wxString& path, const uint8_t* data, int length)
{
    const int fd = ::open(path.fn_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    size_t done = 0;
    const size_t size = length > 0 ? size_t(length) : 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return ::close(fd) == 0 && done == size;
}
