// Small BMP files made byte by byte, well-formed and crafted, for the mask
// and splash reader's tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bmpfixture
{
inline void Le(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Layout
{
    int32_t width = 1;
    int32_t height = 1; // negative: top-down rows
    int bpp = 24;
    uint32_t compression = 0; // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    std::vector<uint32_t> palette; // 0xRRGGBB
    uint32_t colours = 0;          // the header's palette count (0: as many as given, or all)
    std::vector<uint32_t> masks;   // bit fields: red, green, blue (and alpha in a longer header)
    std::string pixels;            // the pixel bytes as stored
    bool core = false;             // the 12-byte OS/2 header
    // 40, or 108 and 124 for the fourth and fifth versions, which hold four
    // masks (unused ones 0) and an sRGB colour space in the header itself.
    uint32_t infoSize = 40;
};

inline std::string File(const Layout& s)
{
    std::string info;
    if (s.core)
    {
        Le(info, 12, 4);
        Le(info, static_cast<uint32_t>(s.width), 2);
        Le(info, static_cast<uint32_t>(s.height), 2);
        Le(info, 1, 2);
        Le(info, static_cast<uint32_t>(s.bpp), 2);
    }
    else
    {
        Le(info, s.infoSize, 4);
        Le(info, static_cast<uint32_t>(s.width), 4);
        Le(info, static_cast<uint32_t>(s.height), 4);
        Le(info, 1, 2);
        Le(info, static_cast<uint32_t>(s.bpp), 2);
        Le(info, s.compression, 4);
        Le(info, static_cast<uint32_t>(s.pixels.size()), 4);
        Le(info, 2835, 4);
        Le(info, 2835, 4);
        Le(info, s.colours ? s.colours : static_cast<uint32_t>(s.palette.size()), 4);
        Le(info, 0, 4);
        if (s.infoSize == 40)
            for (uint32_t m : s.masks)
                Le(info, m, 4);
        else
        {
            for (size_t i = 0; i < 4; ++i)
                Le(info, i < s.masks.size() ? s.masks[i] : 0, 4);
            Le(info, 0x73524742, 4); // "sRGB"
            info.resize(s.infoSize, '\0');
            if (s.infoSize >= 124)
                info[108] = 4; // rendering intent: pictures
        }
    }
    for (uint32_t c : s.palette)
        Le(info, c, s.core ? 3 : 4);
    std::string file = "BM";
    Le(file, static_cast<uint32_t>(14 + info.size() + s.pixels.size()), 4);
    Le(file, 0, 4);
    Le(file, static_cast<uint32_t>(14 + info.size()), 4);
    return file + info + s.pixels;
}

// Files the toolkit's own decoder mishandles, each refused by ours.
struct Hostile
{
    const char* what;
    std::string bytes;
};

inline std::vector<Hostile> HostileFiles()
{
    std::vector<Hostile> out;
    {
        Layout s; // an absolute run of 64 pixels in a row of 4
        s.width = 4;
        s.bpp = 8;
        s.compression = 1;
        s.palette = {0x000000, 0xFFFFFF};
        s.pixels = std::string("\x00\x40", 2) + std::string(64, '\x01') + std::string("\x00\x01", 2);
        out.push_back({"RLE8 absolute run past the row", File(s)});
    }
    {
        Layout s; // indices 1 and 200 with a palette of two
        s.width = 4;
        s.bpp = 8;
        s.palette = {0x000000, 0xFFFFFF};
        s.pixels = std::string("\x01\xC8\x01\x01", 4);
        out.push_back({"palette index past the palette", File(s)});
    }
    {
        Layout s; // 100000 x 100000 pixels declared, none stored
        s.width = 100000;
        s.height = 100000;
        s.bpp = 1;
        s.palette = {0x000000, 0xFFFFFF};
        s.pixels = std::string(4, '\xFF');
        out.push_back({"huge declared size", File(s)});
    }
    {
        Layout s; // a run-length image of 16000 x 16000: within a side, beyond the pixel bound
        s.width = 16000;
        s.height = 16000;
        s.bpp = 8;
        s.compression = 1;
        s.palette = {0x000000, 0xFFFFFF};
        s.pixels = std::string("\x00\x01", 2);
        out.push_back({"huge run-length image", File(s)});
    }
    return out;
}
} // namespace bmpfixture
