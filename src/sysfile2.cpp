/*
 * Wraps a wxFFile so that failures come back as return values, and builds on it a reader that
 * takes a file's size from a seek to its end, then rewinds and reads it whole into a new array.
 */
#include "sysfile2.h"

#include <wx/log.h>

#include <limits>

CSysFile2::~CSysFile2()
{
    if (m_file.IsOpened())
        m_file.Close();
}

bool CSysFile2::Open(const wxString& path, const wxString& mode)
{
    wxLogNull quiet; // a missing file is an answer, not a message
    if (m_file.IsOpened())
        m_file.Close();
    return m_file.Open(path, mode) && m_file.IsOpened();
}

int64_t CSysFile2::Seek(int64_t offset, wxSeekMode origin)
{
    if (!m_file.IsOpened() || !m_file.Seek(offset, origin))
        return -1;
    return m_file.Tell();
}

size_t CSysFile2::Read(void* buffer, size_t count)
{
    if (!m_file.IsOpened())
        return 0;
    return m_file.Read(buffer, count);
}

bool CSysFile2::ReadToRamFromDisk(const wxString& path, uint8_t** data, int& size)
{
    CSysFile2 file;
    if (!file.Open(path, "rb"))
        return false;
    int64_t end = file.Seek(0, wxFromEnd);
    // The size goes out as an int, so a longer file is refused; *data is left untouched here,
    // while a short read below sets it to null.
    if (end < 0 || end > std::numeric_limits<int>::max())
    {
        size = -1;
        return false;
    }
    size = static_cast<int>(end);
    file.Seek(0, wxFromStart);
    auto* bytes = new uint8_t[static_cast<size_t>(size)];
    if (file.Read(bytes, static_cast<size_t>(size)) != static_cast<size_t>(size))
    {
        delete[] bytes;
        *data = nullptr;
        size = 0;
        return false;
    }
    *data = bytes;
    return true;
}
