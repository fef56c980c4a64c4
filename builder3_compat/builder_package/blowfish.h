// Blowfish ECB with the block halves in host byte order, as protected movies use it.
#pragma once

#include "encryption/blowfishcore.h"

#include <cstdint>

namespace QEL::Encryption
{
class Blowfish
{
public:
    Blowfish();
    virtual ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Any length; an empty password leaves the initial tables (unkeyed).
    void SetPassword(const char* password);
    void Reset();
    // In place; false with nothing done for null data, length 0 or not a multiple of 8.
    bool Encrypt(void* data, uint32_t length);
    bool Decrypt(void* data, uint32_t length);

private:
    BlowfishCore m_core;
};
} // namespace QEL::Encryption
