// A byte buffer that the movie fills from text or numbers and writes to disk.
#pragma once

#include "sdk.h"

#include <wx/string.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class BinaryFile
{
public:
    virtual ~BinaryFile() = default;

    // Array buffer := each element's integer value, low 8 bits. False (and
    // the buffer empty) when the argument is not an array.
    bool setDataBA(kroVariant array);
    // Array buffer := the comma-separated decimal numbers of list, low 8 bits.
    bool setDataBA2(const wxString& list);
    // Text buffer := hexadecimal pairs, or decimal bytes joined by "|".
    bool setData(const wxString& text);

    bool writeDataBA(const wxString& path) { return Write(m_arrayBuffer, path, "wb"); }
    bool appendDataBA(const wxString& path) { return Write(m_arrayBuffer, path, "ab"); }
    bool writeData(const wxString& path) { return Write(m_textBuffer, path, "wb"); }
    bool appendData(const wxString& path) { return Write(m_textBuffer, path, "ab"); }

    // Splits text at every delimiter, keeping empty pieces; true when there
    // is more than one piece.
    static bool SplitByDelimiter(const std::wstring& text, const std::wstring& delimiter,
                                 std::vector<std::wstring>& out);

private:
    bool Write(const std::vector<uint8_t>& buffer, const wxString& path, const char* mode);

    std::vector<uint8_t> m_arrayBuffer;
    std::vector<uint8_t> m_textBuffer;
    // The script bridge's shortcut (main thread) and the command thread may
    // reach one buffer at the same time.
    std::mutex m_mutex;
};
