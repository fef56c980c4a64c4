/*
 * Reads numbers with strtol but adds the checks it lacks, so that blanks, leftovers and overflow
 * are refused.
 */
#include "modules/filesystem/bytetext.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kroFileSystem
{
bool ReadWholeNumber(const std::string& text, int base, long& value)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    // "12x" leaves end at the x and fails; "-5" passes, so callers check the range themselves.
    return errno == 0 && end == text.c_str() + text.size();
}

bool ReadHexPair(const std::string& text, size_t pos, uint8_t& value)
{
    // Both digits are tested first because strtol alone would accept "+1".
    if (pos + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[pos])) ||
        !std::isxdigit(static_cast<unsigned char>(text[pos + 1])))
        return false;
    value = static_cast<uint8_t>(std::strtol(text.substr(pos, 2).c_str(), nullptr, 16));
    return true;
}
} // namespace kroFileSystem
