// Blowfish with ECB, CBC, CFB and OFB over caller buffers, keyed from a pass
// phrase directly or through its SHA-384 digest in hexadecimal.
#pragma once

#include "encryption/blowfishcore.h"

#include <cstdint>

class Encryption
{
public:
    Encryption();
    ~Encryption();
    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;

    // hash false: 1 to 56 bytes used as given. hash true: the digest's 96 hex digits.
    bool Open(const char* passPhrase, bool hash);
    // Wipes the key schedule.
    void Close();

    // Mode "ecb", "cbc", "cfb" or "ofb" (any letter case); iv of 8 bytes or null
    // for zeros, never changed. 0, or -1 length, -2 no mode, -3 unknown mode,
    // -4 no data; on an error the buffer is untouched.
    int32_t sencrypt(uint8_t* data, int32_t length, const char* mode, const uint8_t* iv = nullptr);
    int32_t sdecrypt(uint8_t* data, int32_t length, const char* mode, const uint8_t* iv = nullptr);
    // CBC with a zero initial vector.
    int32_t EncryptStrong(uint8_t* data, int32_t length);
    int32_t DecryptStrong(uint8_t* data, int32_t length);

    // One 8-byte block, halves big-endian.
    void encrypt(uint8_t* block);
    void decrypt(uint8_t* block);
    void wencrypt(uint32_t& left, uint32_t& right);
    void wdecrypt(uint32_t& left, uint32_t& right);

    static const uint32_t m_INIT_PA[18];
    static const uint32_t m_INIT_SB[4][256];

private:
    int32_t Run(uint8_t* data, int32_t length, const char* mode, const uint8_t* iv, bool decrypt);

    BlowfishCore m_core;
};
