#include "system/scramble.h"

#include "kro_package_settings.h"

using namespace kroPackageSettings;

namespace kroScramble
{
void XorRun(uint8_t* data, int32_t length, uint8_t add)
{
    uint8_t key = static_cast<uint8_t>(length + add);
    for (int32_t i = 0; i < length; ++i, key += kScrambleStep)
        data[i] ^= key;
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
