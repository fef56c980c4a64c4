// Base64 of byte strings (RFC 4648 alphabet, "=" padding).
#pragma once

#include <string>

class Base64
{
public:
    static std::string encode(const std::string& bytes);
    // Lenient: never fails; stops at "=", takes any other stray byte as all bits set.
    static std::string decode(const std::string& text);
};
