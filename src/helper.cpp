/*
 * Builds and splits values with shifts, so the file's byte order does not depend on the machine's.
 */
#include "helper.h"

bool Util_ReadUIntLE(wxFile& file, uint32_t& value)
{
    uint8_t b[4];
    // A short read fails and leaves value unchanged.
    if (file.Read(b, 4) != 4)
        return false;
    value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool Util_WriteUIntLE(wxFile& file, const uint32_t& value)
{
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return file.Write(b, 4) == 4;
}
