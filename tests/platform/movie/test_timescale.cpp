// The movie header reader on hand-made boxes and files, and the conversions
// between nanoseconds and time-scale units.
#include "platform/movie/timescale.h"

#include "boxes.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace
{
using namespace boxes;

// Runs the header reader over bytes held in memory. The reader gets a plain pointer and length, so
// embedded zero bytes count. A result of 0 means that no usable time scale was found.
uint32_t ScaleOf(const std::string& bytes)
{
    return platform::MovieHeaderTimeScale(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The text names the row in a failure message, since all rows of a table share one EXPECT line.
struct Case
{
    const char* what;
    std::string bytes;
    uint32_t scale;
};

// Each row puts the movie header somewhere legal: behind other boxes, with either size form, or
// running to the end of what holds it. Size 1 announces a 64-bit size after the type, and size 0
// means that the box reaches the end of its container.
TEST(MovieHeader, TheTimeScaleOfTheMovieHeaderInTheMovieBox)
{
    // The scale and the duration differ in these headers (3000 and 6000), so a reader taking the
    // wrong field would give the wrong number.
    const std::string header = Mvhd(0, 3000, 6000);
    const std::string movie = Ftyp() + Box("moov", header + Trak());
    const Case cases[] = {
        {"version 0", movie, 3000},
        {"version 1", Ftyp() + Box("moov", Mvhd(1, 90000, 180000)), 90000},
        {"after the media", Ftyp() + Box("free", "") + Box("mdat", std::string(5000, 'm')) + Box("moov", header), 3000},
        {"after a track", Ftyp() + Box("moov", Trak() + Box("udta", "x") + Mvhd(0, 600, 1200)), 600},
        {"64-bit sizes",
         Ftyp() + LargeBox("mdat", std::string(300, 'm')) + LargeBox("moov", LargeBox("mvhd", MvhdBody(1, 2500, 5000))),
         2500},
        {"movie box to the end of the file", Ftyp() + Header(0, "moov") + header, 3000},
        {"movie header to the end of its box", Ftyp() + Box("moov", Header(0, "mvhd") + MvhdBody(0, 24, 48)), 24},
        {"QuickTime layout without ftyp", Box("wide", "") + Box("mdat", "abc") + Box("moov", header), 3000},
        {"the first movie box counts", Box("moov", header) + Box("moov", Mvhd(0, 5, 10)), 3000},
        {"largest scale", Box("moov", Mvhd(0, 0xFFFFFFFF, 1)), 0xFFFFFFFF},
        {"a file of only the movie box", Box("moov", header), 3000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleOf(c.bytes), c.scale) << c.what;
}

// Here 0 is the answer for input without a complete, supported header directly inside a movie box.
// A time scale of 0 counts as no header too, which keeps it from reaching a division.
TEST(MovieHeader, NoMovieHeaderGivesNone)
{
    const std::string header = Mvhd(0, 3000, 6000);
    const std::string movie = Ftyp() + Box("moov", header);
    // A version 1 body has 4 bytes of version and flags, two 8-byte times, a 4-byte scale at 20
    // and an 8-byte duration at 24. Cutting at 28 leaves the scale whole and half the duration, so
    // the row shows that a readable scale alone is not enough. The version 0 row does the same: 18
    // of 20 bytes, with the duration from 16.
    std::string shortV1 = MvhdBody(1, 3000, 6000).substr(0, 28); // cut inside the duration
    const Case cases[] = {
        {"empty", "", 0},
        {"no movie box", Ftyp() + Box("mdat", "abcd"), 0},
        {"a movie box without a header", Ftyp() + Box("moov", Trak()), 0},
        {"a header outside the movie box", Ftyp() + header + Box("moov", ""), 0},
        {"a header inside a track only", Box("moov", Box("trak", header)), 0},
        {"version 2", Box("moov", Box("mvhd", std::string(1, '\x02') + MvhdBody(0, 3000, 6000).substr(1))), 0},
        {"version 0 without its duration", Box("moov", Box("mvhd", MvhdBody(0, 3000, 6000).substr(0, 18))), 0},
        {"version 1 without its duration", Box("moov", Box("mvhd", shortV1)), 0},
        {"a header of no bytes", Box("moov", Box("mvhd", "")), 0},
        {"time scale 0", Box("moov", Mvhd(1, 0, 6000)), 0},
        // Files of other kinds.
        {"WebM", std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01", 13) + std::string(200, '\0'), 0},
        {"Ogg", "OggS" + std::string(1, '\0') + std::string("\x02", 1) + std::string(200, '\x01'), 0},
        {"AVI", "RIFF" + Be32(4000) + "AVI LIST" + std::string(100, '\0'), 0},
        {"MPEG-PS", std::string("\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8", 14) + header, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleOf(c.bytes), c.scale) << c.what;
}

// A box that lies about its size ends the walk, even before a good movie box.
TEST(MovieHeader, ABoxThatLiesEndsTheWalk)
{
    const std::string moov = Box("moov", Mvhd(0, 3000, 6000));
    const std::string full = Ftyp() + moov;
    // Most rows place a good movie box after the bad one. An answer of 3000 there would mean that
    // the reader had skipped the lie and gone on, so 0 proves that the walk stopped.
    const Case cases[] = {
        {"bigger than the file", Ftyp() + Header(100000, "mdat") + "abc" + moov, 0},
        {"the movie box bigger than the file", Ftyp() + Header(uint32_t(moov.size() + 1), "moov") + moov.substr(8), 0},
        {"a header bigger than its movie box",
         Box("moov", Header(200, "mvhd") + MvhdBody(0, 3000, 6000)) + Box("free", std::string(200, '\0')), 0},
        {"a child bigger than its movie box", Box("moov", Header(500, "trak") + Mvhd(0, 3000, 6000)) + moov, 0},
        {"size below its header", Ftyp() + Header(4, "free") + moov, 0},
        {"size 7", Header(7, "free") + std::string(20, '\0') + moov, 0},
        {"64-bit size below its header", Be32(1) + "mdat" + Be64(8) + moov, 0},
        {"64-bit size past the file", Be32(1) + "mdat" + Be64(uint64_t(1) << 63) + moov, 0},
        {"64-bit size of all ones", Be32(1) + "mdat" + Be64(~uint64_t(0)) + moov, 0},
        {"truncated 64-bit size", Ftyp() + Be32(1) + "moov" + Be32(0), 0},
        {"file cut inside the header", full.substr(0, full.size() - 10), 0},
        {"file cut inside the movie box's header", Ftyp() + moov.substr(0, 6), 0},
        {"trailing bytes after the movie box", full + "xyz", 3000}, // found before the walk reaches them
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleOf(c.bytes), c.scale) << c.what;
}

// The bound keeps a file of countless tiny boxes from holding the reader up. The counts lie well
// to either side of it: 900 free boxes plus the movie box and its header make 902 and pass, while
// 100000 do not.
TEST(MovieHeader, TheWalkStopsAtAThousandBoxes)
{
    const std::string moov = Box("moov", Mvhd(0, 3000, 6000));
    std::string few, many;
    for (int i = 0; i < 900; ++i)
        few += Box("free", "");
    for (int i = 0; i < 100000; ++i)
        many += Box("free", "");
    EXPECT_EQ(ScaleOf(few + moov), 3000u);
    EXPECT_EQ(ScaleOf(many + moov), 0u);
    // Children of the movie box count too.
    EXPECT_EQ(ScaleOf(Box("moov", many + Mvhd(0, 3000, 6000))), 0u);
}

// A file of a terabyte whose media come first: only box headers are read,
// the media are stepped over.
class SparseSource : public platform::BoxSource
{
public:
    // Only the head and the tail are held in memory. The gap is just a number added to the
    // offsets, so a terabyte costs nothing.
    SparseSource(std::string head, uint64_t gap, std::string tail)
        : m_head(std::move(head)), m_gap(gap), m_tail(std::move(tail))
    {
    }
    uint64_t Size() const override { return m_head.size() + m_gap + m_tail.size(); }
    // Serves a read lying wholly in the head or wholly in the tail. Any other range touches the
    // gap or the end, and fails the test as well as the read. The limit of 16 bytes a read keeps
    // the reader to headers and small fields.
    bool Read(uint64_t offset, uint8_t* out, size_t n) override
    {
        ++reads;
        bytes += n;
        EXPECT_LE(n, 16u);
        EXPECT_LE(offset + n, Size()) << "read past the file";
        // File offset of the first tail byte. Subtracting it turns an offset in the file into an
        // index in the tail.
        const uint64_t tailAt = m_head.size() + m_gap;
        if (offset + n <= m_head.size())
            std::memcpy(out, m_head.data() + offset, n);
        else if (offset >= tailAt && offset + n <= Size())
            std::memcpy(out, m_tail.data() + (offset - tailAt), n);
        else
        {
            ADD_FAILURE() << "read the media at " << offset;
            return false;
        }
        return true;
    }
    // Counters the tests read afterwards to bound the work done. Failed reads are counted too.
    int reads = 0;
    uint64_t bytes = 0;

private:
    std::string m_head;
    uint64_t m_gap;
    std::string m_tail;
};

TEST(MovieHeader, ABigMediaBoxIsSteppedOverNotRead)
{
    // 2^40 bytes, past what a 32-bit size can express, so the media box needs the 64-bit form.
    const uint64_t gap = uint64_t(1) << 40;
    // The size written is gap + 16 because a box's size includes its header: 4 bytes of size, 4 of
    // type and 8 of large size. The next box then starts exactly at the tail.
    SparseSource source(Ftyp() + Be32(1) + "mdat" + Be64(gap + 16), gap,
                        Box("free", "") + Box("moov", Trak() + Mvhd(1, 48000, 96000)));
    EXPECT_EQ(platform::MovieHeaderTimeScale(source), 48000u);
    // The budget covers the few box headers and the movie header's fields, and does not grow with
    // the gap.
    EXPECT_LE(source.bytes, 80u);

    // A media box claiming more than the file ends the walk before any media are read.
    SparseSource lying(Ftyp() + Be32(1) + "mdat" + Be64(gap * 2), gap, Box("moov", Mvhd(0, 600, 1200)));
    // The box claims 2^41 bytes in a file of little more than 2^40, so the walk ends although a
    // good movie box follows at the tail.
    EXPECT_EQ(platform::MovieHeaderTimeScale(lying), 0u);
    // Three reads leave room for the ftyp header, the media box's header and its 64-bit size
    // fetched separately.
    EXPECT_LE(lying.reads, 3);
}

// Unlike the header reader, which answers 0, the function taking a path answers 1000 when it finds
// no scale, so callers get a usable divisor in each of these cases.
TEST(MovieFile, TimeScaleOfAFileOrTheDefault)
{
    TempDir dir;
    const std::string movie = dir.file("movie.bin"), text = dir.file("notes.mov"), empty = dir.file("empty.mp4");
    WriteFileBytes(movie, Ftyp() + Box("mdat", std::string(10000, 'm')) + Box("moov", Mvhd(0, 3000, 6000)));
    WriteFileBytes(text, "this is no movie\n");
    WriteFileBytes(empty, "");
    const std::string fifo = dir.file("fifo.mp4");
    // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait forever
    // and hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.file("link.mp4");
    ASSERT_EQ(symlink(movie.c_str(), link.c_str()), 0);

    // A symbolic link is followed to its movie. Text, empty, missing and empty-named files, a
    // directory and a pipe all fall back to 1000.
    const std::pair<std::string, uint32_t> cases[] = {
        {movie, 3000},      {link, 3000},    {text, 1000},    {empty, 1000},
        {dir.file("missing.mp4"), 1000}, {dir.path(), 1000}, {fifo, 1000}, // not waited on
        {"", 1000},
    };
    for (const auto& [path, scale] : cases)
        EXPECT_EQ(platform::MovieTimeScale(wxString::FromUTF8(path)), scale) << path;
}

// Eight gigabytes of media before the movie box, as a sparse file: found
// with a handful of reads at their offsets.
TEST(MovieFile, TheMovieBoxAfterHugeMedia)
{
    TempDir dir;
    const std::string path = dir.file("huge.mov");
    // Eight gigabytes lie beyond 32-bit offsets, so a reader that narrowed an offset would miss
    // the movie box.
    const uint64_t media = uint64_t(8) << 30;
    const std::string head = Ftyp() + Be32(1) + "mdat" + Be64(media + 16);
    const std::string tail = Box("moov", Mvhd(1, 600, 1200));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    // Writing far past the end leaves a hole, so only the head and the tail take up disk space
    // where the file system supports sparse files. The tail lands where the media box's size says
    // the next box begins.
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t(head.size() + media)), ssize_t(tail.size()));
    ::close(fd);
    EXPECT_EQ(platform::MovieTimeScale(wxString::FromUTF8(path)), 600u);
    // Cut inside the movie box: the box lies.
    ASSERT_EQ(truncate(path.c_str(), off_t(head.size() + media + 20)), 0);
    // The 20 bytes left of the movie box hold its 8-byte header, the 8-byte header inside it and 4
    // bytes of body. Its declared size now passes the end of the file, so the default comes back.
    EXPECT_EQ(platform::MovieTimeScale(wxString::FromUTF8(path)), 1000u);
}

// Used in both directions: from is nanoseconds in the first table and units in the second.
struct Conversion
{
    int64_t from;
    uint32_t scale;
    int64_t to;
};

// The round trip at the end works because its scales are all below 10^9: a unit then lasts longer
// than a nanosecond, so an error of at most half a nanosecond is less than half a unit and rounds
// away.
TEST(MovieTimes, ConvertedToTheNearestWithoutOverflow)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Negative times and a scale of 0 give 0, and a result too big for 64 bits becomes the largest
    // value. At scale 1 that largest value is 9223372036.85 seconds, which rounds up, hence the +
    // 1.
    const Conversion toUnits[] = {
        {2000000000, 3000, 6000},
        {2000000000, 600, 1200},
        {2000000000, 1000, 2000},
        {1000000000, 3000, 3000},
        {166666, 3000, 0}, // a unit is 333333.3 ns
        {166667, 3000, 1},
        {499999999, 1, 0},
        {500000000, 1, 1}, // halves round up
        {86400000000000, 1000000, 86400000000}, // a day at a fine scale: the plain product passes 2^63
        {kMax, 0xFFFFFFFF, kMax},               // too big for 64 bits
        {kMax, 1, kMax / 1000000000 + 1},
        {0, 3000, 0},
        {-5, 3000, 0},
        {1000000000, 0, 0},
    };
    for (const Conversion& c : toUnits)
        EXPECT_EQ(platform::UnitsFromNs(c.from, c.scale), c.to) << c.from << " ns at " << c.scale;
    // One unit at 3000 is 333333.33 ns and rounds down, two are 666666.67 and round up. In the row
    // with the largest count and scale the product with 10^9 passes 64 bits although the answer,
    // 2147483648.5 seconds, fits.
    const Conversion toNs[] = {
        {3000, 3000, 1000000000}, {600, 600, 1000000000},      {1, 3000, 333333},
        {2, 3000, 666667},        {86400000000, 1000000, 86400000000000},
        {kMax, 1, kMax},          {kMax, 0xFFFFFFFF, 2147483648500000000},
        {-1, 3000, 0},            {5, 0, 0},
    };
    for (const Conversion& c : toNs)
        EXPECT_EQ(platform::NsFromUnits(c.from, c.scale), c.to) << c.from << " units at " << c.scale;

    // Units there and back are the same units.
    for (uint32_t scale : {1u, 24u, 600u, 1000u, 3000u, 44100u, 90000u, 999999937u})
        for (int64_t units : {int64_t(0), int64_t(1), int64_t(7), int64_t(2999), int64_t(123456789),
                              int64_t(1) << 30})
            EXPECT_EQ(platform::UnitsFromNs(platform::NsFromUnits(units, scale), scale), units)
                << units << " at " << scale;
}
} // namespace
