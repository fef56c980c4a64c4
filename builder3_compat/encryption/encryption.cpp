/*
 * Wraps BlowfishCore with key setup, big-endian block access and four chaining modes. Open must
 * succeed before data is processed, since until then, and again after Close, the core holds just
 * the unkeyed initial tables. The buffer calls all end in Run, which works in place on whole
 * 8-byte blocks and keeps no chaining state between calls.
 */
#include "encryption/encryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <strings.h>

namespace
{
inline uint32_t LoadBE(const uint8_t* p)
{
    // Shifts make the result independent of the host's byte order: 01 02 03 04 gives 0x01020304.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void StoreBE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

enum class Mode
{
    None,
    Ecb,
    Cbc,
    Cfb,
    Ofb
};
Mode ParseMode(const char* mode)
{
    if (!strcasecmp(mode, "ecb"))
        return Mode::Ecb;
    if (!strcasecmp(mode, "cbc"))
        return Mode::Cbc;
    if (!strcasecmp(mode, "cfb"))
        return Mode::Cfb;
    if (!strcasecmp(mode, "ofb"))
        return Mode::Ofb;
    return Mode::None;
}
} // namespace

Encryption::Encryption()
{
    m_core.Reset();
}

Encryption::~Encryption()
{
    Close();
}

bool Encryption::Open(const char* passPhrase, bool hash)
{
    // Done before any check, so a failed Open leaves no earlier key in use.
    m_core.Reset();
    if (!passPhrase)
        return false;
    const size_t length = std::strlen(passPhrase);
    if (!hash)
    {
        // An empty key must stop here, because the key schedule takes its index modulo the length.
        if (length == 0 || length > 56)
            return false;
        m_core.Key(reinterpret_cast<const uint8_t*>(passPhrase), length);
        return true;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!EVP_Digest(passPhrase, length, digest, &digestLength, EVP_sha384(), nullptr))
        return false;
    // 96 lower-case hex digits and the terminating zero; only the first 72 reach the schedule.
    uint8_t key[97];
    static const char hex[] = "0123456789abcdef";
    // SHA-384 gives 48 bytes, so the digits fill key[0] to key[95]; a byte 0x3f becomes the
    // characters 3 and f.
    for (unsigned i = 0; i < digestLength; ++i)
    {
        key[2 * i] = hex[digest[i] >> 4];
        key[2 * i + 1] = hex[digest[i] & 15];
    }
    key[96] = 0;
    m_core.Key(key, sizeof key);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(digest, sizeof digest);
    return true;
}

void Encryption::Close()
{
    // Loading the initial tables overwrites everything derived from the key.
    m_core.Reset();
}

void Encryption::wencrypt(uint32_t& left, uint32_t& right)
{
    m_core.EncryptWords(left, right);
}

void Encryption::wdecrypt(uint32_t& left, uint32_t& right)
{
    m_core.DecryptWords(left, right);
}

void Encryption::encrypt(uint8_t* block)
{
    uint32_t l = LoadBE(block), r = LoadBE(block + 4);
    m_core.EncryptWords(l, r);
    StoreBE(block, l);
    StoreBE(block + 4, r);
}

void Encryption::decrypt(uint8_t* block)
{
    uint32_t l = LoadBE(block), r = LoadBE(block + 4);
    m_core.DecryptWords(l, r);
    StoreBE(block, l);
    StoreBE(block + 4, r);
}

int32_t Encryption::sencrypt(uint8_t* data, int32_t length, const char* mode, const uint8_t* iv)
{
    return Run(data, length, mode, iv, false);
}

int32_t Encryption::sdecrypt(uint8_t* data, int32_t length, const char* mode, const uint8_t* iv)
{
    return Run(data, length, mode, iv, true);
}

int32_t Encryption::EncryptStrong(uint8_t* data, int32_t length)
{
    return sencrypt(data, length, "cbc", nullptr);
}

int32_t Encryption::DecryptStrong(uint8_t* data, int32_t length)
{
    return sdecrypt(data, length, "cbc", nullptr);
}

int32_t Encryption::Run(uint8_t* data, int32_t length, const char* mode, const uint8_t* iv,
                        bool decrypting)
{
    // All checks come before the first write. A length of 12 gives -1, while 0 with a known mode
    // succeeds and changes nothing.
    if (!data)
        return -4;
    // A negative length is no multiple of 8 that could be worked on.
    if (length < 0 || length % 8 != 0)
        return -1;
    if (!mode)
        return -2;
    const Mode m = ParseMode(mode);
    if (m == Mode::None)
        return -3;

    // The chaining value starts from the caller's vector on each call, so a buffer split over two
    // calls matches a single CBC or CFB call only if the second gets the last cipher block as iv.
    uint8_t v[8] = {};
    if (iv)
        std::memcpy(v, iv, 8);
    uint8_t c[8];
    for (int32_t at = 0; at < length; at += 8)
    {
        uint8_t* b = data + at;
        switch (m)
        {
        case Mode::Ecb:
            decrypting ? decrypt(b) : encrypt(b);
            break;
        case Mode::Cbc:
            if (decrypting)
            {
                // Decrypting overwrites the cipher block, yet the next block must be XORed with
                // it, so it is saved first.
                std::memcpy(c, b, 8);
                decrypt(b);
                for (int k = 0; k < 8; ++k)
                    b[k] ^= v[k];
                std::memcpy(v, c, 8);
            }
            else
            {
                for (int k = 0; k < 8; ++k)
                    b[k] ^= v[k];
                encrypt(b);
                std::memcpy(v, b, 8);
            }
            break;
        case Mode::Cfb:
            std::memcpy(c, b, 8);
            // The block cipher runs forwards in both directions, because only its output is XORed
            // with the data.
            encrypt(v);
            for (int k = 0; k < 8; ++k)
                b[k] ^= v[k];
            // The cipher block is what feeds the next step: the saved input when decrypting, the
            // fresh output when encrypting.
            std::memcpy(v, decrypting ? c : b, 8);
            break;
        case Mode::Ofb:
            // The key stream never takes in the data, so encrypting and decrypting are the same
            // operation.
            encrypt(v);
            for (int k = 0; k < 8; ++k)
                b[k] ^= v[k];
            break;
        case Mode::None:
            break;
        }
    }
    // The last chaining value and saved block can reveal data or key stream, so they do not stay
    // on the stack.
    OPENSSL_cleanse(v, sizeof v);
    OPENSSL_cleanse(c, sizeof c);
    return 0;
}
