/*
 * Wraps one stdio stream and reads a package's fields from it in file order. Open records the
 * file's size, and BytesLeft measures the position against it, so that Skip and ReadString can
 * refuse counts running past the end. ReadInt, ReadBool and ReadString get their numbers through
 * ReadUInt, which settles the byte order. Read, Write, Seek and those readers hand m_fp straight
 * to stdio, so Open must have succeeded first.
 */
#include "system/sysfile.h"

#include "system/scramble.h"
#include "system/sysendian.h"
#include "system/sysstringhelper.h"

#include <climits>
#include <cstring>
#include <memory>
#include <sys/stat.h>

CSysFile::~CSysFile()
{
    Close();
}

bool CSysFile::Open(const std::wstring& path, const std::wstring& mode)
{
    Close();
    auto& s = CSysStringHelper::GetSingleton();
    m_fp = std::fopen(s.ToUTF8(path).c_str(), s.ToUTF8(mode).c_str());
    if (!m_fp)
        return false;
    struct stat st;
    // The size is taken once, so bytes written later do not raise BytesLeft. If fstat fails it is
    // 0, and BytesLeft then reports nothing left.
    m_size = fstat(fileno(m_fp), &st) == 0 ? st.st_size : 0;
    return true;
}

void CSysFile::Close()
{
    if (m_fp)
        std::fclose(m_fp);
    m_fp = nullptr;
    m_size = 0;
}

int32_t CSysFile::Read(void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), m_fp));
}

int32_t CSysFile::Write(const void* data, int32_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(std::fwrite(data, 1, static_cast<size_t>(count), m_fp));
}

int32_t CSysFile::Seek(int32_t offset, SEEK_FLAGS origin)
{
    if (fseeko(m_fp, offset, static_cast<int>(origin)) != 0)
        return -1;
    off_t at = ftello(m_fp);
    if (at < 0 || at > INT32_MAX)
        return -1;
    return static_cast<int32_t>(at);
}

int64_t CSysFile::BytesLeft() const
{
    if (!m_fp)
        return 0;
    off_t at = ftello(m_fp);
    if (at < 0 || at > m_size)
        return 0;
    return m_size - at;
}

bool CSysFile::Skip(int32_t count)
{
    if (count <= 0)
        return true;
    if (count > BytesLeft())
        return false;
    return fseeko(m_fp, count, SEEK_CUR) == 0;
}

bool CSysFile::ReadInt(int32_t& value)
{
    uint32_t v;
    if (!ReadUInt(v))
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool CSysFile::ReadUInt(uint32_t& value)
{
    uint32_t raw;
    if (std::fread(&raw, 1, 4, m_fp) != 4)
        return false;
    value = CSysEndian::GetSingleton().LittleUIntToNative(raw);
    return true;
}

bool CSysFile::ReadBool(bool& value)
{
    int32_t v;
    if (!ReadInt(v))
        return false;
    // Just a stored 1 means true; 0, 2 or -1 give false, and the read still succeeds.
    value = v == 1;
    return true;
}

bool CSysFile::ReadString(std::wstring& text, bool unscramble)
{
    int32_t length;
    if (!ReadInt(length))
        return false;
    // A zero or negative length succeeds and leaves text as the caller passed it.
    if (length <= 0)
        return true;
    // A length that lies must not turn into a huge allocation.
    if (length > BytesLeft())
        return false;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(length) + 1]);
    if (Read(bytes.get(), length) != length)
        return false;
    bytes[length] = 0;
    if (unscramble)
        kroScramble::XorString(bytes.get(), length);
    // strlen ends the text at the first zero byte, so unscrambling has to come before it: five
    // bytes holding "ab", a zero and "cd" give "ab". The extra byte set above stops the scan when
    // the data has no zero.
    const char* p = reinterpret_cast<const char*>(bytes.get());
    text = CSysStringHelper::GetSingleton().FromUTF8(p, std::strlen(p));
    return true;
}

bool CSysFile::WriteFromRamToDisk(const std::wstring& path, const uint8_t* data, int32_t length)
{
    CSysFile f;
    if (!f.Open(path, L"wb+"))
        return false;
    const bool ok = length <= 0 || f.Write(data, length) == length;
    // fclose flushes what stdio still buffers, so a write error may show up only here. Clearing
    // m_fp afterwards keeps the destructor from closing the stream twice.
    const bool closed = std::fclose(f.m_fp) == 0;
    f.m_fp = nullptr;
    return ok && closed;
}

bool CSysFile::ReadToRamFromDisk(const std::wstring& path, uint8_t*& data, int32_t& length)
{
    CSysFile f;
    if (!f.Open(path, L"rb"))
        return false;
    const int32_t size = f.Seek(0, KRO_SEEK_END);
    if (size == -1 || f.Seek(0, KRO_SEEK_START) == -1)
        return false;
    // An empty file still gets a one-byte buffer, so success always gives the caller something to
    // delete[].
    auto* buffer = new uint8_t[size > 0 ? size : 1];
    if (f.Read(buffer, size) != size)
    {
        delete[] buffer;
        data = nullptr;
        length = 0;
        return false;
    }
    data = buffer;
    length = size;
    return true;
}
