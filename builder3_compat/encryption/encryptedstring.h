// A secure or global variable of the package: only its cipher text is kept.
#pragma once

#include <cstdint>
#include <string>

class CSysFile;

class CEncryptedString
{
public:
    CEncryptedString() = default;
    virtual ~CEncryptedString();
    CEncryptedString(const CEncryptedString&) = delete;
    CEncryptedString& operator=(const CEncryptedString&) = delete;

    bool Read(CSysFile& file);
    // Empty when no cipher text is held or it does not decrypt.
    std::wstring GetString() const;
    // An empty text leaves the record unchanged.
    void SetString(const std::wstring& text);

    uint8_t* m_pCipher = nullptr;
    int32_t m_cipherLength = 0;

private:
    void Free();
};
