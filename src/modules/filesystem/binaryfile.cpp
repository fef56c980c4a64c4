/*
 * Fills two separate byte buffers, one from arrays or comma lists and one from hexadecimal or
 * bar-separated text, and writes either of them to disk. A setter clears its buffer before
 * parsing, so a call replaces the old contents instead of adding to them. Setters and Write hold
 * the same mutex, so a write cannot see a half-filled buffer.
 */
#include "modules/filesystem/binaryfile.h"

#include "modules/filesystem/bytetext.h"

#include <cstdio>
#include <cstdlib>

bool BinaryFile::setDataBA(kroVariant array)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrayBuffer.clear();
    if (!kroVariantIsArray(array))
        return false;
    const int count = kroVariantArrayLength(array);
    // The cast keeps the low 8 bits, so 256 is stored as 0 and -1 as 255.
    for (int i = 0; i < count; ++i)
        m_arrayBuffer.push_back(static_cast<uint8_t>(kroVariantGetInt(kroVariantArrayGetElement(array, i))));
    return true;
}

bool BinaryFile::setDataBA2(const wxString& list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrayBuffer.clear();
    const std::string text = list.utf8_string();
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t comma = text.find(',', pos);
        const size_t end = comma == std::string::npos ? text.size() : comma;
        // Empty entries are skipped, not stored as 0: "1,,300" gives the bytes 1 and 44.
        if (end > pos)
        {
            const std::string token = text.substr(pos, end - pos);
            m_arrayBuffer.push_back(static_cast<uint8_t>(std::strtol(token.c_str(), nullptr, 10)));
        }
        pos = end + 1;
    }
    return true;
}

bool BinaryFile::setData(const wxString& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_textBuffer.clear();
    if (!text.Contains("|"))
    {
        const std::string hex = text.utf8_string();
        if (text.length() % 2 != 0)
            return false;
        for (size_t i = 0; i < hex.size(); i += 2)
        {
            uint8_t byte = 0;
            if (!kroFileSystem::ReadHexPair(hex, i, byte))
                return false;
            m_textBuffer.push_back(byte);
        }
        return true;
    }
    std::vector<std::wstring> pieces;
    // An empty piece is not a number, so "1|2|" fails at its third piece.
    SplitByDelimiter(text.ToStdWstring(), L"|", pieces);
    for (const std::wstring& piece : pieces)
    {
        long value = 0;
        if (!kroFileSystem::ReadWholeNumber(wxString(piece).utf8_string(), 10, value) || value < 0 ||
            value > 255)
            return false;
        m_textBuffer.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

bool BinaryFile::SplitByDelimiter(const std::wstring& text, const std::wstring& delimiter,
                                  std::vector<std::wstring>& out)
{
    // Pieces are appended to out, so the answer must count only those added here.
    const size_t before = out.size();
    // An empty delimiter would be found at pos again and again, and the loop would not end.
    if (delimiter.empty())
    {
        out.push_back(text);
        return false;
    }
    size_t pos = 0;
    while (true)
    {
        const size_t found = text.find(delimiter, pos);
        if (found == std::wstring::npos)
        {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, found - pos));
        pos = found + delimiter.size();
    }
    return out.size() - before > 1;
}

bool BinaryFile::Write(const std::vector<uint8_t>& buffer, const wxString& path, const char* mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refused before fopen, so that mode "wb" does not empty an existing file.
    if (buffer.empty())
        return false;
    FILE* file = std::fopen(path.utf8_string().c_str(), mode);
    if (!file)
        return false;
    const bool written = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
    // The file is closed even after a short write, and buffered bytes may fail to reach the disk
    // only at this point.
    return std::fclose(file) == 0 && written;
}
