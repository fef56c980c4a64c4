#include "system/scramble.h"

#include "kro_package_settings.h"

#include <cstring>

using namespace kroPackageSettings;

namespace kroScramble
{
namespace
{
constexpr int kTable = 256;

// 64 bytes of keys, which the compiler splits into the registers it has.
typedef uint8_t Block __attribute__((vector_size(64)));
constexpr int kBlock = sizeof(Block);
static_assert(kTable % kBlock == 0);

// The key of a run repeats every 256 bytes (step * 256 wraps to 0), so four
// blocks of keys serve the whole run. Movies pass through here whole, so the
// loop runs a block at a time. No per-processor clones: their resolver runs
// while the program is being relocated, before a sanitizer's runtime is up,
// and crashes every sanitizer build.
void XorKeys(uint8_t* dst, const uint8_t* src, size_t count, uint8_t first)
{
    alignas(kBlock) uint8_t keys[kTable];
    uint8_t key = first;
    for (int j = 0; j < kTable; ++j, key = static_cast<uint8_t>(key + kScrambleStep))
        keys[j] = key;
    Block k[kTable / kBlock];
    std::memcpy(k, keys, kTable);
    size_t i = 0;
    // dst may be src itself: each block is loaded before it is stored.
    for (; i + kTable <= count; i += kTable)
        for (int b = 0; b < kTable / kBlock; ++b)
        {
            Block word;
            std::memcpy(&word, src + i + b * kBlock, kBlock);
            word ^= k[b];
            std::memcpy(dst + i + b * kBlock, &word, kBlock);
        }
    int j = 0;
    for (; i + kBlock <= count; i += kBlock, j += kBlock)
    {
        Block word;
        std::memcpy(&word, src + i, kBlock);
        word ^= k[j / kBlock];
        std::memcpy(dst + i, &word, kBlock);
    }
    for (; i < count; ++i, ++j)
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
