// Position-keyed XOR that hides the package's strings and blobs.
#pragma once

#include <cstdint>

namespace kroScramble
{
// b[i] ^= n + add + step * i (8 bits) over a run of n bytes; its own inverse.
void XorRun(uint8_t* data, int32_t length, uint8_t add);
// Bytes from..from+count-1 of a run of runLength bytes, from src into dst
// (which may be src): a whole run, or any piece of one, in one pass.
void XorRunPart(uint8_t* dst, const uint8_t* src, int32_t count, int32_t runLength, uint8_t add, int64_t from);
// The string form: one byte per whole 512-byte block, then the tail as a run.
void XorString(uint8_t* data, int32_t length);
// The unscrambled byte at one position of a run, without touching the run.
uint8_t RunByteAt(const uint8_t* data, int32_t length, uint8_t add, int32_t index);
} // namespace kroScramble
