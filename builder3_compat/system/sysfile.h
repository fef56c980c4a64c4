// A stdio file with the package's little-endian scalars and scrambled strings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CSysFile
{
public:
    enum SEEK_FLAGS
    {
        KRO_SEEK_START = 0,
        KRO_SEEK_CURRENT = 1,
        KRO_SEEK_END = 2
    };

    CSysFile() = default;
    ~CSysFile();
    CSysFile(const CSysFile&) = delete;
    CSysFile& operator=(const CSysFile&) = delete;

    bool Open(const std::wstring& path, const std::wstring& mode);
    void Close();
    bool IsOpen() const { return m_fp != nullptr; }

    int32_t Read(void* buffer, int32_t count);
    int32_t Write(const void* data, int32_t count);
    // New position from the start, or -1 (also beyond 2 GiB, which an int32 cannot tell).
    int32_t Seek(int32_t offset, SEEK_FLAGS origin);
    // Bytes between the position and the end of the file as it was opened;
    // readers compare stored lengths with it before they allocate.
    int64_t BytesLeft() const;
    // Moves past count bytes that are not kept; false when fewer are left.
    bool Skip(int32_t count);

    bool ReadInt(int32_t& value);
    bool ReadUInt(uint32_t& value);
    bool ReadBool(bool& value);
    bool ReadString(std::wstring& text, bool unscramble);

    static bool WriteFromRamToDisk(const std::wstring& path, const uint8_t* data, int32_t length);
    // On success the caller owns data (delete[]).
    static bool ReadToRamFromDisk(const std::wstring& path, uint8_t*& data, int32_t& length);

    FILE* m_fp = nullptr;

private:
    int64_t m_size = 0;
};
