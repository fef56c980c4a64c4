// Reads the stage size, version, rate, frame count and background colour of
// a SWF file on disk, uncompressed ("FWS") or zlib-compressed ("CWS").
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

struct swfHeader_t
{
    int32_t width;
    int32_t height;
    int32_t version;
    int32_t frameRate;  // whole frames per second
    int32_t frameCount;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

class SwfHeader
{
public:
    static SwfHeader* GetSingleton();

    // True when every field was read; on false the record is left as it was.
    bool Parse(const wxString& path, swfHeader_t& header);

    // The same for a whole file already in memory.
    static bool ParseBytes(const uint8_t* data, size_t size, swfHeader_t& header);

private:
    SwfHeader() = default;
};
