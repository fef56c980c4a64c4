/*
 * Holds a variable as cipher text and decrypts it only while GetString runs. Read either takes
 * stored cipher text as it is or passes a plain text to SetString, which encrypts it. Both
 * directions use the same pass phrase and the same layout: four little-endian bytes for each
 * character, a zero character, then zeros up to a multiple of 8.
 */
#include "encryption/encryptedstring.h"

#include "encryption/encryption.h"
#include "kro_package_settings.h"
#include "system/sysfile.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

CEncryptedString::~CEncryptedString()
{
    Free();
}

void CEncryptedString::Free()
{
    delete[] m_pCipher;
    m_pCipher = nullptr;
    m_cipherLength = 0;
}

bool CEncryptedString::Read(CSysFile& file)
{
    int32_t type;
    if (!file.ReadInt(type))
        return false;
    if (type == 1)
    {
        int32_t length;
        if (!file.ReadInt(length))
            return false;
        // An empty value counts as read and leaves the held cipher text alone.
        if (length <= 0)
            return true;
        // Checked before the allocation, so a damaged length cannot ask for more memory than the
        // file could fill.
        if (length > file.BytesLeft())
            return false;
        auto* cipher = new uint8_t[length];
        if (file.Read(cipher, length) != length)
        {
            delete[] cipher;
            return false;
        }
        // The old cipher text goes only after the new one was read in full.
        Free();
        m_pCipher = cipher;
        m_cipherLength = length;
        return true;
    }
    std::wstring text;
    if (!file.ReadString(text, true))
        return false;
    SetString(text);
    return true;
}

std::wstring CEncryptedString::GetString() const
{
    if (!m_pCipher || m_cipherLength <= 0)
        return std::wstring();
    Encryption cipher;
    if (!cipher.Open(kroPackageSettings::kPassPhrase, true))
        return std::wstring();
    // Decryption works in place, so it is given a copy and the member stays encrypted.
    std::vector<uint8_t> plain(m_pCipher, m_pCipher + m_cipherLength);
    std::wstring text;
    // A length that is no multiple of 8 fails here and gives an empty text.
    if (cipher.DecryptStrong(plain.data(), m_cipherLength) == 0)
    {
        for (size_t at = 0; at + 4 <= plain.size(); at += 4)
        {
            const uint32_t cp = uint32_t(plain[at]) | (uint32_t(plain[at + 1]) << 8) |
                                (uint32_t(plain[at + 2]) << 16) | (uint32_t(plain[at + 3]) << 24);
            if (cp == 0)
                break;
            // No text holds a surrogate or a code point above U+10FFFF: such a
            // one reads as U+FFFD, and the rest of the text stays.
            const bool scalar = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
            text += static_cast<wchar_t>(scalar ? cp : 0xFFFD);
        }
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    cipher.Close();
    return text;
}

void CEncryptedString::SetString(const std::wstring& text)
{
    if (text.empty())
        return;
    // Adds the zero character and rounds up to whole cipher blocks: 2 characters need 12 bytes and
    // get 16, while 3 characters need exactly 16.
    const size_t length = (4 * (text.size() + 1) + 7) / 8 * 8;
    if (length > INT32_MAX)
        return;
    // The parentheses zero the array, which supplies both the end mark and the padding.
    auto* block = new uint8_t[length]();
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto cp = static_cast<uint32_t>(text[i]);
        for (int b = 0; b < 4; ++b)
            block[4 * i + b] = static_cast<uint8_t>(cp >> (8 * b));
    }
    Encryption cipher;
    if (!cipher.Open(kroPackageSettings::kPassPhrase, true) ||
        cipher.EncryptStrong(block, static_cast<int32_t>(length)) != 0)
    {
        // The block may still hold plain text, so it is wiped before it is freed; the earlier
        // cipher text stays in place.
        OPENSSL_cleanse(block, length);
        delete[] block;
        return;
    }
    cipher.Close();
    Free();
    m_pCipher = block;
    m_cipherLength = static_cast<int32_t>(length);
}
