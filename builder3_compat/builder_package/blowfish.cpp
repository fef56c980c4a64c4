/*
 * Encrypts and decrypts buffers in place, one 8-byte block at a time, each independent of the
 * others. SetPassword keys the one core that both directions share, so it has to run with the same
 * password before either.
 */
#include "builder_package/blowfish.h"

#include <cstring>

namespace QEL::Encryption
{
Blowfish::Blowfish()
{
    Reset();
}

Blowfish::~Blowfish()
{
    Reset();
}

void Blowfish::Reset()
{
    m_core.Reset();
}

void Blowfish::SetPassword(const char* password)
{
    const size_t length = password ? std::strlen(password) : 0;
    // A null password counts as an empty one, so an earlier key is dropped here too.
    if (length == 0)
        Reset();
    else
        m_core.Key(reinterpret_cast<const uint8_t*>(password), length);
}

bool Blowfish::Encrypt(void* data, uint32_t length)
{
    if (!data || length == 0 || length % 8 != 0)
        return false;
    auto* p = static_cast<uint8_t*>(data);
    for (uint32_t at = 0; at < length; at += 8)
    {
        uint32_t w[2];
        // Copying through w lets data start at any address, aligned or not.
        std::memcpy(w, p + at, 8);
        m_core.EncryptWords(w[0], w[1]);
        std::memcpy(p + at, w, 8);
    }
    return true;
}

bool Blowfish::Decrypt(void* data, uint32_t length)
{
    if (!data || length == 0 || length % 8 != 0)
        return false;
    auto* p = static_cast<uint8_t*>(data);
    for (uint32_t at = 0; at < length; at += 8)
    {
        uint32_t w[2];
        std::memcpy(w, p + at, 8);
        m_core.DecryptWords(w[0], w[1]);
        std::memcpy(p + at, w, 8);
    }
    return true;
}
} // namespace QEL::Encryption
