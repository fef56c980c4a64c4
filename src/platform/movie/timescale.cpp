#include "platform/movie/timescale.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace platform
{
namespace
{
// Enough for any real file (a fragmented movie has its movie box first),
// and few enough reads for any file.
constexpr int kMaxBoxes = 1000;

constexpr uint32_t FourCc(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint64_t Be64(const uint8_t* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

struct Box
{
    uint32_t type = 0;
    uint64_t body = 0; // where its contents start
    uint64_t end = 0;
};

class Walk
{
public:
    explicit Walk(BoxSource& source) : m_source(source) {}

    // The first box of this type among the boxes that fill begin..end; false
    // when there is none or a box on the way lies.
    bool Find(uint64_t begin, uint64_t end, uint32_t type, Box& found)
    {
        for (uint64_t at = begin; at < end;)
        {
            Box box;
            if (!Header(at, end, box))
                return false;
            if (box.type == type)
            {
                found = box;
                return true;
            }
            at = box.end;
        }
        return false;
    }

    bool Read(uint64_t offset, uint8_t* out, size_t n) { return m_source.Read(offset, out, n); }

private:
    // The box at `at`, which must end by `end` (its parent's end).
    bool Header(uint64_t at, uint64_t end, Box& box)
    {
        if (++m_boxes > kMaxBoxes)
            return false;
        const uint64_t room = end - at;
        uint8_t h[16];
        if (room < 8 || !m_source.Read(at, h, 8))
            return false;
        uint64_t size = Be32(h);
        uint64_t header = 8;
        if (size == 1) // a 64-bit size follows the type
        {
            if (room < 16 || !m_source.Read(at + 8, h + 8, 8))
                return false;
            size = Be64(h + 8);
            header = 16;
        }
        else if (size == 0) // up to the end of the parent
            size = room;
        if (size < header || size > room)
            return false;
        box.type = Be32(h + 4);
        box.body = at + header;
        box.end = at + size;
        return true;
    }

    BoxSource& m_source;
    int m_boxes = 0;
};

class MemorySource : public BoxSource
{
public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, uint8_t* out, size_t n) override
    {
        if (offset > m_size || n > m_size - offset)
            return false;
        std::memcpy(out, m_data + offset, n);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

class FileSource : public BoxSource
{
public:
    FileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, uint8_t* out, size_t n) override
    {
        if (offset > m_size || n > m_size - offset)
            return false;
        while (n > 0)
        {
            const ssize_t got = pread(m_fd, out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) // shorter than it was
                return false;
            out += got;
            offset += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

// a * b / d to the nearest, for a >= 0 and b, d > 0 below 2^32 or 10^9:
// whole quotients and the rest apart, so no product passes 2^63.
int64_t MulDivRounded(int64_t a, int64_t b, int64_t d)
{
    const int64_t whole = a / d, rest = a % d;
    int64_t units = 0, sum = 0;
    if (__builtin_mul_overflow(whole, b, &units) || __builtin_add_overflow(units, (rest * b + d / 2) / d, &sum))
        return std::numeric_limits<int64_t>::max();
    return sum;
}

constexpr int64_t kNsPerSecond = 1000000000;
} // namespace

uint32_t MovieHeaderTimeScale(BoxSource& source)
{
    Walk walk(source);
    Box moov, mvhd;
    if (!walk.Find(0, source.Size(), FourCc("moov"), moov) || !walk.Find(moov.body, moov.end, FourCc("mvhd"), mvhd))
        return 0;
    // Version and flags; creation and modification times (32 or 64 bits);
    // the time scale; the duration (32 or 64 bits).
    uint8_t b[4];
    const uint64_t length = mvhd.end - mvhd.body;
    if (length < 4 || !walk.Read(mvhd.body, b, 1))
        return 0;
    const uint8_t version = b[0];
    if (version > 1)
        return 0;
    const uint64_t scaleAt = version == 0 ? 12 : 20;
    const uint64_t durationLength = version == 0 ? 4 : 8;
    if (length < scaleAt + 4 + durationLength || !walk.Read(mvhd.body + scaleAt, b, 4))
        return 0;
    return Be32(b);
}

uint32_t MovieHeaderTimeScale(const uint8_t* data, size_t size)
{
    MemorySource source(data, size);
    return MovieHeaderTimeScale(source);
}

uint32_t MovieTimeScale(const wxString& path)
{
    const wxScopedCharBuffer file = path.utf8_str();
    if (!file.length())
        return kDefaultTimeScale;
    // Not blocking on a FIFO's open; only a regular file has boxes to read.
    const int fd = ::open(file.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return kDefaultTimeScale;
    struct stat st;
    uint32_t scale = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    {
        FileSource source(fd, static_cast<uint64_t>(st.st_size));
        scale = MovieHeaderTimeScale(source);
    }
    ::close(fd);
    return scale ? scale : kDefaultTimeScale;
}

int64_t UnitsFromNs(int64_t ns, uint32_t scale)
{
    return ns <= 0 || scale == 0 ? 0 : MulDivRounded(ns, scale, kNsPerSecond);
}

int64_t NsFromUnits(int64_t units, uint32_t scale)
{
    return units <= 0 || scale == 0 ? 0 : MulDivRounded(units, kNsPerSecond, scale);
}
} // namespace platform
