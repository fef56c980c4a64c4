/*
 * Turns bytes into Base64 text and back, with lookup tables built at compile time. Encoding ends
 * in encodeInto, which takes twelve bytes at a time, then three, then the padded rest; decoding
 * ends in the overload that fills the caller's string. No state is kept between calls. Encoding
 * into a string appends to it, while decoding replaces its contents.
 */
#include "base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet: 'A' gives 0, '/' gives 63, and a byte outside it gives 255, which
// cannot pass for a six-bit value.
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

// The two characters of each 12 bits, the first in the low byte: half the
// lookups of one character at a time.
constexpr std::array<uint16_t, 4096> MakePairs()
{
    std::array<uint16_t, 4096> pairs{};
    for (int i = 0; i < 4096; ++i)
        pairs[i] = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[i >> 6]) |
                                         static_cast<uint8_t>(kAlphabet[i & 63]) << 8);
    return pairs;
}
constexpr auto kPairs = MakePairs();
static_assert(std::endian::native == std::endian::little, "a pair is stored with its first character lowest");

// Eight characters of the first six bytes of w, whose first byte is its highest.
inline uint64_t EightChars(uint64_t w)
{
    // Each 12-bit slice, from the top down, lands 16 bits higher than the one before, so a
    // little-endian copy writes the characters in text order.
    return uint64_t(kPairs[w >> 52]) | uint64_t(kPairs[(w >> 40) & 0xFFF]) << 16 |
           uint64_t(kPairs[(w >> 28) & 0xFFF]) << 32 | uint64_t(kPairs[(w >> 16) & 0xFFF]) << 48;
}

inline uint64_t LoadBigEndian(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap64(w);
}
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
    // Six bytes from each eight-byte load (the two after them are read, not used).
    for (size_t left = size; left >= 14; left -= 12, p += 12, o += 16)
    {
        // The second load reads up to p + 13, which is why the loop asks for 14 bytes but uses 12.
        // An input of 26 bytes takes two rounds and leaves 2.
        const uint64_t a = EightChars(LoadBigEndian(p)), b = EightChars(LoadBigEndian(p + 6));
        std::memcpy(o, &a, 8);
        std::memcpy(o + 8, &b, 8);
    }
    const uint8_t* const end = reinterpret_cast<const uint8_t*>(bytes) + size / 3 * 3;
    for (; p != end; p += 3, o += 4)
    {
        const uint32_t n = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        const uint16_t first = kPairs[n >> 12], second = kPairs[n & 0xFFF];
        std::memcpy(o, &first, 2);
        std::memcpy(o + 2, &second, 2);
    }
    const size_t rest = size % 3;
    if (rest == 0)
        return encodedSize(size);
    // The single byte 'M' (77) gives the values 19 and 16, hence "TQ==". A second byte also fills
    // the third character.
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
    // A group writes at most three bytes and there are at most len / 4 + 1 groups, so o stays
    // inside. The surplus is cut off at the end.
    out.resize(len / 4 * 3 + 3);
    char* o = out.data();
    // Positions past the end give 255, as stray bytes do, so a short last group fails the
    // whole-group test below.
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
        // A further byte is written only if its character lies within the text: "QUI=" gives 'A'
        // and 'B' and stops at the padding, while "QQ" gives just 'A'.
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
