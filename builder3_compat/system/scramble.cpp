#include "system/scramble.h"

#include "kro_package_settings.h"

#include <cstring>

using namespace kroPackageSettings;

namespace kroScramble
{
namespace
{
constexpr int kTable = 256;
static_assert(kTable % sizeof(uint64_t) == 0);

// The key of a run repeats every 256 bytes (step * 256 wraps to 0), so one
// table of 256 keys serves the whole run, a word at a time.
void XorKeys(uint8_t* dst, const uint8_t* src, size_t count, uint8_t first)
{
    alignas(16) uint8_t keys[kTable];
    uint8_t key = first;
    for (int j = 0; j < kTable; ++j, key = static_cast<uint8_t>(key + kScrambleStep))
        keys[j] = key;
    size_t i = 0;
    for (; i + kTable <= count; i += kTable)
        for (int j = 0; j < kTable; j += 8)
        {
            uint64_t word, k;
            std::memcpy(&word, src + i + j, 8);
            std::memcpy(&k, keys + j, 8);
            word ^= k;
            std::memcpy(dst + i + j, &word, 8);
        }
    for (int j = 0; i < count; ++i, ++j)
        dst[i] = src[i] ^ keys[j];
}
} // namespace

void XorRun(uint8_t* data, int32_t length, uint8_t add)
{
    XorRunPart(data, data, length, length, add, 0);
}

void XorRunPart(uint8_t* dst, const uint8_t* src, int32_t count, int32_t runLength, uint8_t add, int64_t from)
{
    if (count <= 0)
        return;
    const auto first = static_cast<uint8_t>(runLength + add + kScrambleStep * static_cast<uint64_t>(from));
    XorKeys(dst, src, static_cast<size_t>(count), first);
}

void XorString(uint8_t* data, int32_t length)
{
    if (length <= 0)
        return;
    const int32_t blocks = length / 512;
    const int32_t tail = length % 512;
    for (int32_t i = 0; i < blocks; ++i)
    {
        // From 513 blocks on, the block's byte would lie past the string.
        const int64_t at = 513LL * i;
        if (at < length)
            data[at] ^= static_cast<uint8_t>(kScrambleString + kScrambleStep * i);
    }
    XorRun(data + 512LL * blocks, tail, kScrambleString);
}

uint8_t RunByteAt(const uint8_t* data, int32_t length, uint8_t add, int32_t index)
{
    return data[index] ^ static_cast<uint8_t>(length + add + kScrambleStep * index);
}
} // namespace kroScramble
