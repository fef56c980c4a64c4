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
    encode(bytes.data(), bytes.size(), out);
    return out;
}

void Base64::encode(const char* bytes, size_t size, std::string& out)
{
    const size_t start = out.size();
    out.resize(start + encodedSize(size));
    encodeInto(bytes, size, out.data() + start);
}

size_t Base64::encodeInto(const char* bytes, size_t size, char* o)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes);
    const uint8_t* const end = p + size / 3 * 3;
    for (; p != end; p += 3, o += 4)
    {
        const uint32_t n = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        o[0] = kAlphabet[n >> 18];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = kAlphabet[n & 63];
    }
    const size_t rest = size % 3;
    if (rest == 0)
        return encodedSize(size);
    const uint32_t n = (uint32_t(p[0]) << 16) | (rest == 2 ? uint32_t(p[1]) << 8 : 0);
    o[0] = kAlphabet[n >> 18];
    o[1] = kAlphabet[(n >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    o[3] = '=';
    return encodedSize(size);
}

std::string Base64::decode(const std::string& text) { return decode(text.data(), text.size()); }

std::string Base64::decode(const char* text, size_t len)
{
    std::string out;
    decode(text, len, out);
    return out;
}

void Base64::decode(const char* text, size_t len, std::string& out)
{
    out.clear();
    out.resize(len / 4 * 3 + 3);
    char* o = out.data();
    auto value = [&](size_t i) -> uint8_t
    { return i < len ? kValues[static_cast<uint8_t>(text[i])] : uint8_t(255); };
    for (size_t g = 0; g < len; g += 4)
    {
        uint8_t w = value(g), x = value(g + 1), y = value(g + 2), z = value(g + 3);
        if ((w | x | y | z) < 64)
        {
            // A whole group of the alphabet: its three bytes.
            o[0] = static_cast<char>(static_cast<uint8_t>((w << 2) | (x >> 4)));
            o[1] = static_cast<char>(static_cast<uint8_t>((x << 4) | (y >> 2)));
            o[2] = static_cast<char>(static_cast<uint8_t>((y << 6) | z));
            o += 3;
            continue;
        }
        // Padding where a group should start ends the text, as padding inside a group does.
        if (text[g] == '=')
            break;
        *o++ = static_cast<char>(static_cast<uint8_t>((w << 2) | ((x >> 4) & 3)));
        if (g + 2 < len)
        {
            if (text[g + 2] == '=')
                break;
            *o++ = static_cast<char>(static_cast<uint8_t>((x << 4) | ((y >> 2) & 15)));
        }
        if (g + 3 < len)
        {
            if (text[g + 3] == '=')
                break;
            *o++ = static_cast<char>(static_cast<uint8_t>((y << 6) | z));
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
}
