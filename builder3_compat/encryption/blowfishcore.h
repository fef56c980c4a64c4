// The Blowfish Feistel network and key schedule, shared by both block orders.
#pragma once

#include <cstddef>
#include <cstdint>

struct BlowfishCore
{
    uint32_t P[18];
    uint32_t S[4][256];

    // Loads the published initial tables (also wipes a key schedule).
    void Reset();
    // Reset, then the key schedule over key bytes used cyclically.
    void Key(const uint8_t* key, size_t length);
    void EncryptWords(uint32_t& left, uint32_t& right) const;
    void DecryptWords(uint32_t& left, uint32_t& right) const;
};
