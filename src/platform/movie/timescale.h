// The units a movie's times count in. QuickTime and MPEG-4 family files
// (known by their box structure, whatever their name) count in the time
// scale of their movie header box (moov/mvhd); every other movie counts in
// 1000 units a second.
//
// The box reader reads only box headers and the start of the movie header,
// at their offsets (a big media box before the movie box is stepped over,
// never read), never past the file or the box that holds them, and never
// sizes anything by what it read. A box that lies about its size ends the
// walk, and so does the thousandth box.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

namespace platform
{
constexpr uint32_t kDefaultTimeScale = 1000;

// Bytes of a file, read where the reader asks.
class BoxSource
{
public:
    virtual ~BoxSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly n bytes (at most 16) at an offset with offset + n <= Size();
    // false when they cannot be read.
    virtual bool Read(uint64_t offset, uint8_t* out, size_t n) = 0;
};

// The movie header's time scale; 0 when there is none (no movie box, no
// header in it, a box that lies, a time scale of 0).
uint32_t MovieHeaderTimeScale(BoxSource& source);
uint32_t MovieHeaderTimeScale(const uint8_t* data, size_t size);

// The time scale of the movie file: its movie header's, else 1000 (also for
// whatever is not a regular file that can be read).
uint32_t MovieTimeScale(const wxString& path);

// Nanoseconds (from 0) to units of the scale, to the nearest, and back;
// results too big for 64 bits are the largest value; times before 0 and a
// scale of 0 give 0.
int64_t UnitsFromNs(int64_t ns, uint32_t scale);
int64_t NsFromUnits(int64_t units, uint32_t scale);
} // namespace platform
