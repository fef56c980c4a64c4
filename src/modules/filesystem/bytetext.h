// Reading byte values written as text.
#pragma once

#include <cstdint>
#include <string>

namespace kroFileSystem
{
// The value of a whole text as a number in base (10 or 16): no blanks,
// nothing left over. False for anything else.
bool ReadWholeNumber(const std::string& text, int base, long& value);

// Two hexadecimal digits at text[pos], as one byte.
bool ReadHexPair(const std::string& text, size_t pos, uint8_t& value);
}
