// Little-endian 32-bit values to host order.
#pragma once

#include <cstdint>

class CSysEndian
{
public:
    static CSysEndian& GetSingleton();

    uint32_t LittleUIntToNative(uint32_t value) const;
    int32_t LittleIntToNative(int32_t value) const;

private:
    CSysEndian() = default;
};
