/*
 * Swaps the bytes of 32-bit values on big-endian hosts and returns them unchanged elsewhere;
 * signed values are cast through the unsigned version.
 */
#include "system/sysendian.h"

#include <bit>

CSysEndian& CSysEndian::GetSingleton()
{
    static CSysEndian endian;
    return endian;
}

uint32_t CSysEndian::LittleUIntToNative(uint32_t value) const
{
    if constexpr (std::endian::native == std::endian::big)
        return __builtin_bswap32(value);
    return value;
}

int32_t CSysEndian::LittleIntToNative(int32_t value) const
{
    return static_cast<int32_t>(LittleUIntToNative(static_cast<uint32_t>(value)));
}
