#include "base64.h"

#include <array>
#include <cstdint>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> MakeValues()
{
    std::array<uint8_t, 256> v{};
    for (auto& x : v)
        x = 255;
    for (int i = 0; i < 64; ++i)
        v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    return v;
}
constexpr auto kValues = MakeValues();
} // namespace

std::string Base64::encode(const std::string& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3)
    {
        uint32_t n = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1)
    {
        uint32_t n = uint32_t(p[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    }
    else if (rest == 2)
    {
        uint32_t n = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64::decode(const std::string& text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    const size_t len = text.size();
    auto value = [&](size_t i) -> uint8_t
    { return i < len ? kValues[static_cast<uint8_t>(text[i])] : uint8_t(255); };
    for (size_t g = 0; g < len; g += 4)
    {
        // Padding where a group should start ends the text, as padding inside a group does.
        if (text[g] == '=')
            break;
        uint8_t w = value(g), x = value(g + 1), y = value(g + 2), z = value(g + 3);
        out += static_cast<char>(static_cast<uint8_t>((w << 2) | ((x >> 4) & 3)));
        if (g + 2 < len)
        {
            if (text[g + 2] == '=')
                break;
            out += static_cast<char>(static_cast<uint8_t>((x << 4) | ((y >> 2) & 15)));
        }
        if (g + 3 < len)
        {
            if (text[g + 3] == '=')
                break;
            out += static_cast<char>(static_cast<uint8_t>((y << 6) | z));
        }
    }
    return out;
}
