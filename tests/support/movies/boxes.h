// QuickTime / MPEG-4 boxes written byte by byte, for the movie header
// reader's tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>

namespace boxes
{
inline std::string Be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string Be64(uint64_t v) { return Be32(uint32_t(v >> 32)) + Be32(uint32_t(v)); }

// A box with a 32-bit size.
inline std::string Box(const std::string& type, const std::string& body)
{
    return Be32(uint32_t(body.size() + 8)) + type + body;
}

// A box with size 1 and a 64-bit size after the type.
inline std::string LargeBox(const std::string& type, const std::string& body)
{
    return Be32(1) + type + Be64(body.size() + 16) + body;
}

// A box whose size field says `size`, whatever follows.
inline std::string Header(uint32_t size, const std::string& type) { return Be32(size) + type; }

// The body of a movie header: version 0 (32-bit times) or 1 (64-bit times).
inline std::string MvhdBody(int version, uint32_t scale, uint64_t duration)
{
    const std::string flags = std::string(1, char(version)) + std::string(3, '\0');
    const std::string times = version == 1 ? Be64(3600) + Be64(7200) : Be32(3600) + Be32(7200);
    const std::string length = version == 1 ? Be64(duration) : Be32(uint32_t(duration));
    // Rate 1.0, volume 1.0, reserved, the unit matrix, pre-defined, next track id.
    const std::string rest = Be32(0x00010000) + std::string("\x01\x00", 2) + std::string(10, '\0') + Be32(0x00010000) +
                             Be64(0) + Be32(0) + Be32(0x00010000) + Be64(0) + Be32(0) + Be32(0x40000000) +
                             std::string(24, '\0') + Be32(2);
    return flags + times + Be32(scale) + length + rest;
}

inline std::string Mvhd(int version, uint32_t scale, uint64_t duration)
{
    return Box("mvhd", MvhdBody(version, scale, duration));
}

inline std::string Ftyp() { return Box("ftyp", "isom" + Be32(512) + "isomiso2avc1mp41"); }

inline std::string Trak() { return Box("trak", Box("tkhd", std::string(84, '\0'))); }
} // namespace boxes
