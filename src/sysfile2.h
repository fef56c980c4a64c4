// A small buffered file and a whole-file reader.
#pragma once

#include <wx/ffile.h>
#include <wx/string.h>

#include <cstdint>

class CSysFile2
{
public:
    static const int32_t KRO_SEEK_START = 0;
    static const int32_t KRO_SEEK_CURRENT = 1;
    static const int32_t KRO_SEEK_END = 2;

    CSysFile2() = default;
    virtual ~CSysFile2();

    bool Open(const wxString& path, const wxString& mode);
    int64_t Seek(int64_t offset, wxSeekMode origin);
    size_t Read(void* buffer, size_t count);

    // On success the caller owns *data (delete[]).
    static bool ReadToRamFromDisk(const wxString& path, uint8_t** data, int& size);

private:
    wxFFile m_file;
};
