// 32-bit little-endian integers on an open file.
#pragma once

#include <wx/file.h>

#include <cstdint>

bool Util_ReadUIntLE(wxFile& file, uint32_t& value);
bool Util_WriteUIntLE(wxFile& file, const uint32_t& value);
