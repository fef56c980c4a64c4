// Hex helpers for the package reader's tests.
#pragma once

#include <cstdint>
#include <string>

// An odd last digit is dropped: "4A4" gives one byte. A pair that doesn't start like a number
// makes std::stoi throw.
inline std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Digits come out in upper case, so expected strings must use it too.
inline std::string ToHex(const void* data, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i)
    {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string ToHex(const std::string& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

// The pointer is good only until the string reallocates.
inline uint8_t* Bytes(std::string& s)
{
    return reinterpret_cast<uint8_t*>(s.data());
}
