// Base64 of byte strings (RFC 4648 alphabet, "=" padding).
#pragma once

#include <cstddef>
#include <string>

class Base64
{
public:
    static std::string encode(const std::string& bytes);
    // Appends the text of size bytes to out, which grows once.
    static void encode(const char* bytes, size_t size, std::string& out);
    // Writes the text of size bytes at out, which has room for encodedSize(size); answers that size.
    static size_t encodeInto(const char* bytes, size_t size, char* out);
    static size_t encodedSize(size_t size) { return (size + 2) / 3 * 4; }
    // Lenient: never fails; stops at "=", takes any other stray byte as all bits set.
    static std::string decode(const std::string& text);
    static std::string decode(const char* text, size_t size);
    // The same into out, whose memory serves again.
    static void decode(const char* text, size_t size, std::string& out);
};
