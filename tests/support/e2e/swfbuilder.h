// Builds small SWF files for fixtures: a stage rectangle, rate and frame
// count, any tags, stored uncompressed or zlib-compressed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swf
{
struct Rect
{
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0; // twips
};

class Builder
{
public:
    Builder& Version(uint8_t v) { m_version = v; return *this; }
    Builder& Stage(Rect r) { m_rect = r; return *this; }
    Builder& StagePixels(int w, int h) { m_rect = Rect{0, w * 20, 0, h * 20}; return *this; }
    Builder& RateRaw(uint8_t fraction, uint8_t whole) { m_rate[0] = fraction; m_rate[1] = whole; return *this; }
    Builder& Frames(uint16_t n) { m_frames = n; return *this; }
    // A tag with its body; longForm forces the 63-escaped length.
    Builder& Tag(uint16_t code, const std::string& body, bool longForm = false);
    Builder& Background(uint8_t r, uint8_t g, uint8_t b);
    // Metadata tag (77) holding the stand-in plug-in's script.
    Builder& Script(const std::string& lines);
    Builder& End() { return Tag(0, ""); }
    // Bytes added after the tags (a large movie for timing runs).
    Builder& Padding(size_t bytes);

    std::string Body() const;            // rectangle, rate, count, tags
    std::string Fws() const;             // whole uncompressed file
    std::string Cws() const;             // whole compressed file
    std::string Bytes(bool compressed) const { return compressed ? Cws() : Fws(); }

private:
    uint8_t m_version = 10;
    Rect m_rect{0, 550 * 20, 0, 400 * 20};
    uint8_t m_rate[2] = {0, 24};
    uint16_t m_frames = 1;
    std::string m_tags;
};

// The RECT record for these values, with the smallest bit count.
std::string EncodeRect(const Rect& r);
// A RECT with an explicit bit count (nbits 0 gives the one-byte empty rectangle).
std::string EncodeRectBits(const Rect& r, unsigned nbits);
} // namespace swf
