/*
 * Implements the 16-round Blowfish network over two 32-bit halves and the key schedule that fills
 * its tables. Key mixes the key into P, then runs EncryptWords repeatedly and overwrites the
 * tables with the results, so each step depends on the ones before it.
 */
#include "encryption/blowfishcore.h"

#include "encryption/encryption.h"

#include <cstring>
#include <utility>

namespace
{
inline uint32_t F(const BlowfishCore& c, uint32_t x)
{
    return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) +
           c.S[3][x & 0xFF];
}
} // namespace

void BlowfishCore::Reset()
{
    std::memcpy(P, Encryption::m_INIT_PA, sizeof P);
    std::memcpy(S, Encryption::m_INIT_SB, sizeof S);
}

void BlowfishCore::Key(const uint8_t* key, size_t length)
{
    Reset();
    size_t k = 0;
    for (auto& p : P)
    {
        uint32_t word = 0;
        // Bytes are packed big-endian and wrap round: a key of abc gives the words abca, bcab and
        // so on. The length must not be 0, because of the modulo.
        for (int b = 0; b < 4; ++b, k = (k + 1) % length)
            word = (word << 8) | key[k];
        p ^= word;
    }
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2)
    {
        EncryptWords(l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    // The halves carry on from the P loop; resetting them would give different tables.
    for (auto& box : S)
        for (int i = 0; i < 256; i += 2)
        {
            EncryptWords(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void BlowfishCore::EncryptWords(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i)
    {
        l ^= P[i];
        r ^= F(*this, l);
        std::swap(l, r);
    }
    // Undoes the swap of the last round.
    std::swap(l, r);
    right = r ^ P[16];
    left = l ^ P[17];
}

void BlowfishCore::DecryptWords(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; --i)
    {
        l ^= P[i];
        r ^= F(*this, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    right = r ^ P[1];
    left = l ^ P[0];
}
