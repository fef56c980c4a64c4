// An independent SWF reader for tests: walks the header and the tags of a
// movie, checks their lengths and references, and decodes the tags that
// picture movies hold.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace swfreader
{
struct Rect
{
    int bits = 0;
    int64_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

struct Matrix
{
    bool hasScale = false;
    int64_t scaleX = 0, scaleY = 0;
    bool hasRotate = false;
    int64_t translateX = 0, translateY = 0;
};

struct Tag
{
    int code = 0;
    bool longHeader = false;
    std::string body;
};

struct Movie
{
    std::string signature;
    int version = 0;
    uint32_t fileLength = 0;
    Rect frame;
    int rateFraction = 0, rate = 0;
    int frameCount = 0;
    std::vector<Tag> tags; // without the End tag
    int showFrames = 0;
    std::map<int, int> characters; // character id -> defining tag code
    std::vector<std::string> errors; // empty for a well-formed movie
};

// Reads a whole file's bytes; every fault found is listed in errors.
Movie Read(const std::string& bytes);
Movie ReadFile(const std::string& path);

struct FillStyle
{
    int type = 0;
    int bitmapId = 0;
    Matrix matrix;
};

struct Shape
{
    bool ok = false;
    int id = 0;
    Rect bounds;
    std::vector<FillStyle> fills;
    int fillBits = 0, lineBits = 0;
    int64_t moveX = 0, moveY = 0;
    int fillStyle0 = 0, fillStyle1 = 0, lineStyle = 0;
    std::vector<std::pair<int64_t, int64_t>> edges; // straight edges as (dx, dy)
};
Shape DecodeShape(const Tag& tag);

struct Jpeg2
{
    bool ok = false;
    int id = 0;
    std::string data; // everything after the id
};
Jpeg2 DecodeJpeg2(const Tag& tag);

struct Lossless2
{
    bool ok = false;
    int id = 0, format = 0, width = 0, height = 0, colours = 0;
    std::string table;  // colours x RGBA
    std::string pixels; // rows top to bottom, each padded to 4 bytes
};
Lossless2 DecodeLossless2(const Tag& tag);

struct Place
{
    bool ok = false;
    int flags = 0, depth = 0, id = 0;
};
Place DecodePlace(const Tag& tag);

// Depth of a RemoveObject2 tag, -1 when malformed.
int DecodeRemove(const Tag& tag);

// The tag codes in order, for comparing tag sequences.
std::vector<int> Codes(const Movie& movie);
} // namespace swfreader
