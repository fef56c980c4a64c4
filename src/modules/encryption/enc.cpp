/*
 * Encrypts and decrypts texts in memory and files in chunks of 64 KiB, in both cases over whole
 * 8-byte blocks. A text is ended by zero bytes before encryption; a file instead stores its plain
 * length in an 8-byte header, from which decryption knows where to cut. File output is gathered in
 * a TempFile and copied to the destination only after the last chunk has succeeded, so a failed
 * read or cipher step leaves the destination untouched. Completion and error events are left to
 * the caller.
 */
#include "modules/encryption/enc.h"

#include "base64.h"
#include "encryption/encryption.h"
#include "helper.h"

#include <wx/file.h>
#include <wx/filename.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace
{
const size_t kChunk = 64 * 1024; // a multiple of the block size

// A keyed cipher for one operation, wiped when it goes.
class Cipher
{
public:
    explicit Cipher(const wxString& key)
    {
        // Open refuses an empty key and one of more than 56 bytes.
        m_ok = m_cipher.Open(key.utf8_str().data(), false);
    }
    ~Cipher() { m_cipher.Close(); }
    bool ok() const { return m_ok; }
    Encryption& get() { return m_cipher; }

private:
    Encryption m_cipher;
    bool m_ok = false;
};

// The temporary file of one file operation: private (mkstemp, 0600) and
// removed on every path, since after decryption it holds the plain text.
class TempFile
{
public:
    // Assigned in the body because m_file is declared after m_path: in an initialiser for m_path,
    // m_file would not be constructed yet when its address is used.
    TempFile() { m_path = wxFileName::CreateTempFileName(wxFileName::GetTempDir() + "/kro_enc", &m_file); }
    ~TempFile()
    {
        if (m_file.IsOpened())
            m_file.Close();
        // An empty path means that MoveTo has already removed the file, or that none was created.
        if (!m_path.empty())
            wxRemoveFile(m_path);
    }
    bool ok() const { return !m_path.empty() && m_file.IsOpened(); }
    wxFile& file() { return m_file; }

    // Closes the file and copies it over the destination; the file is then deleted.
    bool MoveTo(const wxString& destination)
    {
        // Closed before the copy, so that a write error reported only on closing stops the
        // operation before the destination is opened.
        if (!m_file.Close())
            return false;
        bool copied = Copy(m_path, destination);
        const bool removed = wxRemoveFile(m_path);
        m_path.clear();
        return copied && removed;
    }

private:
    // A plain copy, so that the destination gets the usual creation mode, not the 0600 of this file.
    static bool Copy(const wxString& from, const wxString& to)
    {
        wxFile in(from, wxFile::read);
        wxFile out;
        if (!in.IsOpened() || !out.Create(to, true))
            return false;
        std::vector<char> buf(kChunk);
        for (;;)
        {
            const ssize_t n = in.Read(buf.data(), buf.size());
            if (n == wxInvalidOffset)
                return false;
            if (n == 0)
                break;
            if (out.Write(buf.data(), size_t(n)) != size_t(n))
                return false;
        }
        return out.Close();
    }

    wxString m_path;
    wxFile m_file;
};

bool ReadExactly(wxFile& file, uint8_t* data, size_t count)
{
    // A read error (-1) and a short read at the end of the file both fail this comparison.
    return file.Read(data, count) == ssize_t(count);
}

bool WriteExactly(wxFile& file, const uint8_t* data, size_t count)
{
    return file.Write(data, count) == count;
}

// The six-bit value of a character, for example 'b' = 1 + 26 = 27. '=' gives -1 like any other
// foreign character, which is how padding in the wrong place is caught.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

bool Enc::DecodeBase64Strict(const std::string& text, std::string& bytes)
{
    if (text.size() % 4 != 0)
        return false;
    const size_t n = text.size();
    // At most two trailing '=' count as padding. "QQ==" leaves "QQ" to be checked and passes;
    // "Q===" leaves "Q=" and is refused.
    size_t pad = 0;
    if (n >= 1 && text[n - 1] == '=')
        pad = (n >= 2 && text[n - 2] == '=') ? 2 : 1;
    for (size_t i = 0; i < n - pad; ++i)
        if (Base64Value(text[i]) < 0)
            return false;
    bytes = Base64::decode(text);
    return true;
}

wxString Enc::encryptString(const wxString& key, const wxString& text)
{
    if (key.empty() || text.empty())
        return wxString();
    Cipher cipher(key);
    if (!cipher.ok())
        return wxString();
    // Kept in a variable because the pointer from data() is used again below and would dangle once
    // a temporary buffer was gone.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const size_t length = std::strlen(utf8.data()); // up to the first NUL
    // The extra 1 guarantees a closing zero byte even when the text fills its blocks: 7 bytes give
    // 8, but 8 bytes give 16. decryptString relies on it to find the end.
    const size_t padded = (length + 1 + 7) / 8 * 8;
    // The cipher takes its length as int32_t, so a larger size would not survive the cast below.
    if (padded > size_t(INT32_MAX))
        return wxString();
    std::string buf(padded, '\0');
    std::memcpy(buf.data(), utf8.data(), length);
    if (cipher.get().EncryptStrong(reinterpret_cast<uint8_t*>(buf.data()), int32_t(padded)) != 0)
        return wxString();
    return wxString::FromUTF8(Base64::encode(buf));
}

wxString Enc::decryptString(const wxString& key, const wxString& text)
{
    if (key.empty() || text.empty())
        return wxString();
    Cipher cipher(key);
    if (!cipher.ok())
        return wxString();
    std::string bytes;
    if (!DecodeBase64Strict(text.utf8_string(), bytes))
        return wxString();
    // encryptString produces one block or more and never a partial one, so any other size is
    // refused before decrypting.
    if (bytes.empty() || bytes.size() % 8 != 0 || bytes.size() > size_t(INT32_MAX))
        return wxString();
    if (cipher.get().DecryptStrong(reinterpret_cast<uint8_t*>(bytes.data()), int32_t(bytes.size())) != 0)
        return wxString();
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    return wxString::FromUTF8(bytes); // empty when not UTF-8
}

bool Enc::encryptFile(const wxString& key, const wxString& source, const wxString& destination)
{
    if (key.empty() || source.empty() || destination.empty())
        return false;
    Cipher cipher(key);
    if (!cipher.ok())
        return false;
    wxFile in(source, wxFile::read);
    if (!in.IsOpened())
        return false;
    TempFile temp;
    if (!temp.ok())
        return false;
    const wxFileOffset length = in.Length();
    // The header keeps 32 bits of the length: a longer file could not be read back.
    if (length < 0 || length > wxFileOffset(UINT32_MAX))
        return false;
    wxFile& out = temp.file();
    // The second field is written as zero and fills the header up to 8 bytes; decryptFile reads
    // past it without using its value. An empty source yields this header alone.
    if (!Util_WriteUIntLE(out, uint32_t(length)) || !Util_WriteUIntLE(out, 0))
        return false;
    std::vector<uint8_t> buf(kChunk);
    wxFileOffset left = length;
    while (left > 0)
    {
        // As kChunk is a multiple of 8, only the last chunk can need filling, and the filled size
        // still fits buf. A file of 70001 bytes is read as 65536 and 4465, the latter encrypted as
        // 4472.
        const size_t want = size_t(std::min<wxFileOffset>(left, wxFileOffset(kChunk)));
        if (!ReadExactly(in, buf.data(), want))
            return false;
        // Every block by itself; the last one filled up with zeros.
        const size_t blocks = (want + 7) / 8 * 8;
        std::memset(buf.data() + want, 0, blocks - want);
        if (cipher.get().sencrypt(buf.data(), int32_t(blocks), "ecb") != 0 ||
            !WriteExactly(out, buf.data(), blocks))
            return false;
        left -= wxFileOffset(want);
    }
    // The whole source has been read by now, so the destination may name the same file.
    in.Close();
    return temp.MoveTo(destination);
}

bool Enc::decryptFile(const wxString& key, const wxString& source, const wxString& destination)
{
    if (key.empty() || source.empty() || destination.empty())
        return false;
    Cipher cipher(key);
    if (!cipher.ok())
        return false;
    TempFile temp;
    if (!temp.ok())
        return false;
    wxFile in(source, wxFile::read);
    if (!in.IsOpened())
        return false;
    uint32_t length = 0, reserved = 0;
    if (!Util_ReadUIntLE(in, length) || !Util_ReadUIntLE(in, reserved))
        return false;
    // Widened before the addition, since a length near the 32-bit limit plus 7 would wrap. A
    // length of 13 gives 16, so the file must have exactly 24 bytes; a truncated or extended one
    // is refused before any block is decrypted.
    const wxFileOffset blocksSize = (wxFileOffset(length) + 7) / 8 * 8;
    if (in.Length() != 8 + blocksSize)
        return false;
    wxFile& out = temp.file();
    std::vector<uint8_t> buf(kChunk);
    // left counts encrypted bytes and plainLeft those still to be written. With a length of 13
    // they start at 16 and 13, so one block pair is decrypted and its last 3 bytes are dropped.
    wxFileOffset left = blocksSize, plainLeft = length;
    while (left > 0)
    {
        const size_t chunk = size_t(std::min<wxFileOffset>(left, wxFileOffset(kChunk)));
        if (!ReadExactly(in, buf.data(), chunk) ||
            cipher.get().sdecrypt(buf.data(), int32_t(chunk), "ecb") != 0)
            return false;
        // Only the first length mod 8 bytes of the last block belong to the file.
        const size_t keep = size_t(std::min<wxFileOffset>(plainLeft, wxFileOffset(chunk)));
        if (!WriteExactly(out, buf.data(), keep))
            return false;
        left -= wxFileOffset(chunk);
        plainLeft -= wxFileOffset(keep);
    }
    in.Close();
    return temp.MoveTo(destination);
}

void Enc::SendCompleteEvent() { SendEvent("onComplete", "{ }"); }

void Enc::SendIOErrorEvent() { SendEvent("onIOError", "{ }"); }
