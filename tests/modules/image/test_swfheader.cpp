/*
 * Checks the reader that takes size, version, frame rate, frame count and background colour from
 * the start of a Flash movie. Movies are built in memory, stored plain or zlib-compressed, and
 * parsed either from a temporary file or directly from bytes. Each result record starts with
 * marker values, so a refusal must leave every field as it was. The later tests use huge or highly
 * compressed bodies and measure memory and time, because the answer has to come from the beginning
 * of the movie.
 */
#include "harness.h"
#include "modules/image/kroimage.h"
#include "modules/image/swfheader.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
// Markers that the movies here never produce: a header read from a file has no negative version or
// frame count. A single field written before a refusal therefore shows.
const swfHeader_t kUntouched{-7, -7, -7, -7, -7, 7, 7, 7};

// Compares field by field, since comparing raw memory would include padding. A field added to the
// record has to be added here as well, or the tests won't notice it.
bool Same(const swfHeader_t& a, const swfHeader_t& b)
{
    return a.width == b.width && a.height == b.height && a.version == b.version &&
           a.frameRate == b.frameRate && a.frameCount == b.frameCount && a.red == b.red &&
           a.green == b.green && a.blue == b.blue;
}

// The file route: bytes go to disk and are read back through Parse. The record is passed on
// untouched, so callers can see what a refusal did to it.
bool ParseFile(const std::string& bytes, swfHeader_t& out)
{
    TempDir dir;
    WriteFileBytes(dir.file("m.swf"), bytes);
    return SwfHeader::GetSingleton()->Parse(wxString::FromUTF8(dir.file("m.swf")), out);
}

swf::Builder WhiteMovie()
{
    swf::Builder b;
    // The two rate bytes are the fraction and then the whole frames, so (0, 24) is 24 per second.
    b.Version(8).StagePixels(550, 400).RateRaw(0, 24).Frames(1).Background(255, 255, 255).End();
    return b;
}
} // namespace

// The answer must not depend on how the body is stored.
TEST(SwfHeader, SameMovieStoredBothWays)
{
    for (bool compressed : {false, true})
    {
        swfHeader_t h = kUntouched;
        ASSERT_TRUE(ParseFile(WhiteMovie().Bytes(compressed), h)) << compressed;
        EXPECT_TRUE(Same(h, swfHeader_t{550, 400, 8, 24, 1, 255, 255, 255})) << compressed;
    }
}

TEST(SwfHeader, FieldsTable)
{
    // Each movie starts from the builder's defaults, which read as 550 by 400, version 10, 24
    // frames per second and 1 frame, so a case sets only what it is about.
    struct Case
    {
        const char* what;
        swf::Builder movie;
        swfHeader_t expect;
    };
    std::vector<Case> cases;
    {
        swf::Builder b;
        // The numbers are left, right, top and bottom in twentieths of a pixel. 8010 / 20 is 400
        // and 10 / 20 is 0, so the width is 400; 6000 / 20 gives the height 300.
        b.Stage({10, 8010, 0, 6000}).Background(1, 2, 3);
        cases.push_back({"xmin 10 truncates away", b, {400, 300, 10, 24, 1, 1, 2, 3}});
    }
    {
        swf::Builder b;
        // Negative minima add to the size: 400 - (-1) = 401 and 5 - (-2) = 7. The fields must be
        // read as signed numbers for this.
        b.Stage({-30, 8000, -45, 100}).Background(0, 0, 0);
        // -30/20 -> -1, -45/20 -> -2, 100/20 -> 5
        cases.push_back({"negative minima", b, {401, 7, 10, 24, 1, 0, 0, 0}});
    }
    {
        swf::Builder b;
        // 0x0C is 12 and 0x80 / 256 is the half frame, which is dropped. 65535 is the largest
        // 16-bit count and must not come out negative.
        b.RateRaw(0x80, 0x0C).Frames(65535).Background(9, 9, 9);
        cases.push_back({"12.5 fps reads 12", b, {550, 400, 10, 12, 65535, 9, 9, 9}});
    }
    {
        swf::Builder b;
        b.RateRaw(0x00, 0x1E).Background(9, 9, 9);
        cases.push_back({"30 fps", b, {550, 400, 10, 30, 1, 9, 9, 9}});
    }
    {
        swf::Builder b;
        // A short tag header keeps the length in its low six bits; the long form adds four bytes
        // for it. The walk has to step over one of each before it reaches the colour.
        b.Tag(2, std::string(10, 'x'), true).Tag(4, "abc").Background(0x33, 0x66, 0x99);
        cases.push_back({"after a long-form tag", b, {550, 400, 10, 24, 1, 0x33, 0x66, 0x99}});
    }
    {
        swf::Builder b;
        // A colour stored after the End tag does not count, so the default white is the answer.
        b.Tag(2, "xy").End().Background(1, 1, 1);
        cases.push_back({"End tag stops the walk: white", b, {550, 400, 10, 24, 1, 255, 255, 255}});
    }
    {
        swf::Builder b;
        // Here the body simply stops after a tag. Running out of tags at a boundary is accepted
        // and also gives white.
        b.Tag(2, "xy");
        cases.push_back({"no colour tag at all: white", b, {550, 400, 10, 24, 1, 255, 255, 255}});
    }
    {
        swf::Builder b;
        // 255 is the largest version one byte can hold, so it must be read as unsigned.
        b.Version(255).Background(4, 5, 6).Background(7, 8, 9);
        cases.push_back({"first colour tag wins", b, {550, 400, 255, 24, 1, 4, 5, 6}});
    }
    for (auto& c : cases)
        for (bool compressed : {false, true})
        {
            swfHeader_t h = kUntouched;
            ASSERT_TRUE(ParseFile(c.movie.Bytes(compressed), h)) << c.what;
            // The colours are printed as int, because a byte-sized value would appear as a
            // character.
            EXPECT_TRUE(Same(h, c.expect))
                << c.what << ": " << h.width << "x" << h.height << " v" << h.version << " " << h.frameRate
                << "fps " << h.frameCount << " #" << int(h.red) << "," << int(h.green) << "," << int(h.blue);
        }
}

TEST(SwfHeader, EmptyRectangle)
{
    // With 0 bits per edge the rectangle is its 5-bit count alone, padded to one byte. Then come
    // the rate 0x18 = 24 and the frame count 1. The explicit length keeps the zero bytes, which
    // would otherwise end the string.
    std::string body = swf::EncodeRectBits({}, 0) + std::string("\x00\x18\x01\x00", 4);
    // The length field says 0 and the file is still accepted: for an uncompressed movie that field
    // is not held against it.
    std::string file = "FWS\x0a" + std::string("\x00\x00\x00\x00", 4) + body;
    swfHeader_t h = kUntouched;
    ASSERT_TRUE(ParseFile(file, h));
    EXPECT_EQ(h.width, 0);
    EXPECT_EQ(h.height, 0);
    EXPECT_EQ(h.frameRate, 24);
}

TEST(SwfHeader, RefusedFilesLeaveTheRecord)
{
    std::string good = WhiteMovie().Fws();
    std::string goodCws = WhiteMovie().Cws();
    std::string wrongLength = goodCws; // header claims less than the body inflates to
    // Bytes 4 to 7 hold the whole length, low byte first, and include the 8 header bytes. 12
    // therefore allows a body of 4 bytes, fewer than the stream gives.
    wrongLength[4] = 12;
    wrongLength[5] = wrongLength[6] = wrongLength[7] = 0;
    std::string tinyLength = goodCws;
    // Less than the 8 bytes of the header itself, so subtracting the header from it would go below
    // zero.
    tinyLength[4] = 3;
    tinyLength[5] = tinyLength[6] = tinyLength[7] = 0;
    std::string corrupt = goodCws;
    // Bytes 8 and 9 are the zlib header; these two are the first of the compressed data behind it.
    corrupt[10] = static_cast<char>(corrupt[10] ^ 0xff);
    corrupt[11] = static_cast<char>(corrupt[11] ^ 0xff);
    std::string hugeLength = goodCws;
    hugeLength[4] = hugeLength[5] = hugeLength[6] = hugeLength[7] = '\xff';
    swf::Builder past;
    past.Tag(2, std::string(20, 'x'));
    std::string pastBody = past.Fws();
    // The tag still claims 20 bytes but only 15 are left.
    pastBody.resize(pastBody.size() - 5); // the tag runs past the end
    swf::Builder shortColour;
    // Tag 9 carries the background colour and needs three bytes; this one has two.
    shortColour.Tag(9, "ab");

    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"lower-case signature", "fws" + good.substr(3)},
        {"other signature", "ZWS" + good.substr(3)},
        {"only the signature", "FWS"},
        {"length bytes missing", good.substr(0, 6)},
        {"header only", good.substr(0, 8)},
        {"length below the header", tinyLength},
        {"inflates past its length", wrongLength},
        {"corrupt zlib", corrupt},
        {"truncated zlib", goodCws.substr(0, goodCws.size() - 6)},
        {"tag past the body", pastBody},
        {"colour tag too short", shortColour.Fws()},
    };
    for (auto& c : cases)
    {
        swfHeader_t h = kUntouched;
        // Each case gets a fresh record, so one that was altered can't hide behind an earlier
        // case.
        EXPECT_FALSE(ParseFile(c.bytes, h)) << c.what;
        EXPECT_TRUE(Same(h, kUntouched)) << c.what;
    }
    // A length near 4 GB must not be trusted for an allocation; the small
    // stream inflates fine within it.
    swfHeader_t h = kUntouched;
    EXPECT_TRUE(ParseFile(hugeLength, h));
    EXPECT_EQ(h.width, 550);

    swfHeader_t m = kUntouched;
    EXPECT_FALSE(SwfHeader::GetSingleton()->Parse("/nonexistent/dir/m.swf", m));
    EXPECT_TRUE(Same(m, kUntouched));
}

// Every prefix of a movie either parses or reports false without touching the
// record; run under the sanitizer build this also proves no read outside.
TEST(SwfHeader, TruncationAtEveryByte)
{
    swf::Builder b;
    // Has an odd stage, a long and a short tag, a colour and an End, so the cuts fall inside every
    // kind of field.
    b.Stage({-100, 8010, 5, 6000}).Tag(2, std::string(70, 'q'), true).Tag(3, "x").Background(1, 2, 3).End();
    for (bool compressed : {false, true})
    {
        const std::string whole = b.Bytes(compressed);
        // Stops before the full length, so each round misses at least one byte.
        for (size_t n = 0; n < whole.size(); ++n)
        {
            swfHeader_t h = kUntouched;
            std::string cut = whole.substr(0, n);
            const bool ok = SwfHeader::ParseBytes(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), h);
            // A plain movie cut between two tags, or after its colour, may still parse. A
            // compressed one may not, since even its last bytes, the checksum, have to be there.
            if (!ok)
                EXPECT_TRUE(Same(h, kUntouched)) << n;
            else
                EXPECT_FALSE(compressed) << "a cut zlib stream parsed at " << n;
        }
    }
    // The file route for a few cuts.
    const std::string whole = b.Fws();
    // These cuts leave an empty file, a bare signature, a header without a body, one byte of body,
    // and all but the last byte.
    for (size_t n : {size_t{0}, size_t{3}, size_t{8}, size_t{9}, whole.size() - 1})
    {
        swfHeader_t h = kUntouched;
        if (!ParseFile(whole.substr(0, n), h))
        {
            EXPECT_TRUE(Same(h, kUntouched)) << n;
        }
    }
}

namespace
{
// Peak resident memory of this process since the last reset, in kB.
long PeakKb()
{
    std::ifstream status("/proc/self/status");
    // The number follows the label after some blanks and before "kB"; stol skips the blanks and
    // stops at the unit. Without such a line the answer is -1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void ResetPeak()
{
    // Writing 5 tells Linux to lower the peak to what is resident now, so a later reading shows
    // only growth from this point.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Low byte first, as the movie's length field and the long tag lengths are stored: 100 becomes 64
// 00 00 00 in hex.
std::string Le32(uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

enum class Ending
{
    Whole,   // the stream's end and checksum
    Corrupt, // a block of the reserved type
    Cut,     // the file stops after the zeros
};

// A compressed movie declaring `declared` bytes whose body is `head` and then
// `zeroMiB` MiB of zeros. The zeros are one self-contained deflate segment
// (ended by a full flush) repeated, so a body of gigabytes is cheap to make.
std::string CwsWithZeros(uint32_t declared, const std::string& head, uint32_t zeroMiB, Ending ending = Ending::Whole)
{
    // One stream serves all pack calls below, so their order is the order of the data: head, one
    // MiB of zeros, end.
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    auto pack = [&](const std::string& in, int flush)
    {
        std::string packed;
        std::vector<uint8_t> out(1 << 16);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = static_cast<uInt>(in.size());
        // A completely filled buffer means deflate may have more to give. The loop ends once some
        // room is left over.
        do
        {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
        return packed;
    };
    const std::string zeros(1 << 20, '\0');
    // The full flush ends on a byte boundary and makes zlib forget what came before, so the
    // segment that follows refers to nothing in the head and can be repeated.
    std::string file = "CWS\x08" + Le32(declared) + pack(head, Z_FULL_FLUSH);
    const std::string segment = pack(zeros, Z_FULL_FLUSH);
    // Gives the final block and the 4-byte checksum. It is made for all endings, but only Whole
    // appends it.
    std::string end = pack("", Z_FINISH);
    deflateEnd(&zs);
    for (uint32_t i = 0; i < zeroMiB; ++i)
        file += segment;
    // The low three bits of 7 are all set: the last-block bit and block type 3, which deflate
    // reserves. Segments end on a byte boundary, so the decoder reads these bits as a block
    // header.
    if (ending == Ending::Corrupt)
        file += std::string("\x07\x00\x00\x00", 4);
    else if (ending == Ending::Whole)
    {
        // The inner call with a null buffer gives Adler-32's starting value, 1.
        uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(head.data()),
                            static_cast<uInt>(head.size()));
        const uLong zerosSum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                                       static_cast<uInt>(zeros.size()));
        // Joins the checksums by length, so gigabytes of zeros need not be run through adler32.
        for (uint32_t i = 0; i < zeroMiB; ++i)
            sum = adler32_combine(sum, zerosSum, static_cast<z_off_t>(zeros.size()));
        end.resize(end.size() - 4); // zlib's checksum covers only one segment
        // zlib stores its checksum high byte first, unlike the lengths in the movie.
        for (int shift : {24, 16, 8, 0})
            end += static_cast<char>(sum >> shift);
        file += end;
    }
    return file;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

// A small compressed file that declares nearly 4 GB and inflates to 128 MB:
// the header is read through a small window, so memory stays small.
TEST(SwfHeader, CompressedBombKeepsLittleMemory)
{
    const std::string file = CwsWithZeros(0xffffffff, WhiteMovie().Body(), 128);
    ASSERT_LT(file.size(), 1u << 20);

    swfHeader_t h = kUntouched;
    ResetPeak();
    // Read after the reset, so it is about the current size, and the difference below is what
    // parsing added.
    const long before = PeakKb();
    ASSERT_TRUE(ParseFile(file, h));
    const long grown = PeakKb() - before;
    EXPECT_TRUE(Same(h, swfHeader_t{550, 400, 8, 24, 1, 255, 255, 255}));
    // The limit is 32 MiB, a quarter of the 128 MiB of zeros, so a reader that unpacked the whole
    // body would exceed it.
    EXPECT_LT(grown, 32 * 1024) << "kB kept while reading the header";
    // In memory too.
    ResetPeak();
    // The file's bytes are already in memory at this point, so they are not counted as growth.
    const long again = PeakKb();
    h = kUntouched;
    ASSERT_TRUE(SwfHeader::ParseBytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(), h));
    EXPECT_LT(PeakKb() - again, 32 * 1024);
}

// 4 MB that declare 4 GiB and inflate to nearly that: the header is answered
// from the start of the body without inflating the rest, on every route.
TEST(SwfHeader, HugeBodiesAnswerQuickly)
{
    swf::Builder movie;
    movie.StagePixels(640, 480).RateRaw(0, 30).Frames(12).Background(0x12, 0x34, 0x56);
    // 4095 MiB and the small head stay just within the declared length; one MiB more would go past
    // it and be a reason to refuse.
    const std::string cws = CwsWithZeros(0xffffffff, movie.Body(), 4095);
    ASSERT_GT(cws.size(), 3u << 20);
    ASSERT_LT(cws.size(), 6u << 20);
    TempDir dir;
    WriteFileBytes(dir.file("bomb.swf"), cws);

    // An uncompressed file of 4 GiB, sparse on disk: one tag covers nearly all of it.
    swf::Builder plain;
    plain.StagePixels(320, 240);
    const uint32_t tagLength = 0xffff0000;
    // The two bytes read as 0x00BF: the upper bits give tag 2, and the low six bits are all ones,
    // which announces the 4-byte length after them.
    const std::string opening = plain.Fws() + std::string("\xbf\x00", 2) + Le32(tagLength);
    WriteFileBytes(dir.file("plain.swf"), opening);
    // Lengthens the file with zeros to exactly the end of that tag, so the tag fits and no colour
    // follows it.
    std::filesystem::resize_file(dir.file("plain.swf"), opening.size() + tagLength);

    struct Case
    {
        const char* what;
        std::string path;
        swfHeader_t expect;
        // The answer wanted from getSwfHeader, which lists the five numbers without the colour.
        std::string command;
    } cases[] = {
        {"compressed", dir.file("bomb.swf"), {640, 480, 8, 30, 12, 0x12, 0x34, 0x56}, "[ 640, 480, 8, 30, 12 ]"},
        {"uncompressed, no colour tag: white", dir.file("plain.swf"), {320, 240, 10, 24, 1, 255, 255, 255},
         "[ 320, 240, 10, 24, 1 ]"},
    };
    CommandHarness commands{{kroImage::GetModule()}};
    const std::string id = commands.Call("[\"kro.Image.create\"]", 3, 7);
    for (const Case& c : cases)
    {
        // The clock is started anew for each route, so each has the full five seconds to itself.
        auto start = std::chrono::steady_clock::now();
        swfHeader_t h = kUntouched;
        EXPECT_TRUE(SwfHeader::GetSingleton()->Parse(wxString::FromUTF8(c.path), h)) << c.what;
        EXPECT_TRUE(Same(h, c.expect)) << c.what;
        EXPECT_LT(SecondsSince(start), 5.0) << c.what << ": Parse";

        start = std::chrono::steady_clock::now();
        EXPECT_EQ(commands.Call("[\"kro.Image.getSwfHeader\"," + id + "," + JsonQuote(c.path) + "]"), c.command)
            << c.what;
        EXPECT_LT(SecondsSince(start), 5.0) << c.what << ": kro.Image.getSwfHeader";
    }
    const auto start = std::chrono::steady_clock::now();
    swfHeader_t h = kUntouched;
    EXPECT_TRUE(SwfHeader::ParseBytes(reinterpret_cast<const uint8_t*>(cws.data()), cws.size(), h));
    EXPECT_TRUE(Same(h, cases[0].expect));
    EXPECT_LT(SecondsSince(start), 5.0) << "ParseBytes";
}

// Large bodies: what can be told from their first megabytes is still told.
TEST(SwfHeader, LargeBodiesKeepTheirRefusals)
{
    // Ends with the colour tag (2 bytes of header and 3 of colour) and the 2-byte End. The 7 bytes
    // cut off further down remove both, so the overlong tag is met before any colour.
    const std::string white = WhiteMovie().Body();
    // A tag of 24 MiB, then End: no colour tag anywhere.
    swf::Builder longTag;
    longTag.Version(8).StagePixels(100, 50).Tag(2, std::string(24 << 20, 'x')).End();
    // A tag whose length runs past the body, which is 24 MiB long.
    const std::string past = WhiteMovie().Body().substr(0, white.size() - 7) + std::string("\xbf\x00", 2) +
                             Le32(0xfffffff0) + std::string(24 << 20, '\0');

    // 8 bytes of header, the body and 1 MiB of zeros: the exact length, used as it is and one byte
    // short to test both sides of the limit.
    const uint32_t whiteLength = 8 + static_cast<uint32_t>(white.size()) + (1 << 20);
    const swfHeader_t whiteHeader{550, 400, 8, 24, 1, 255, 255, 255};
    // A stream may end before its declared length but not go past it. In the corrupt and cut cases
    // the colour comes before the damage, so the reader must go on checking after it has its
    // answer, at least through this first MiB.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool ok;
        swfHeader_t expect;
    } cases[] = {
        {"declares 100 bytes, inflates to 1 MiB", CwsWithZeros(100, white, 1), false, kUntouched},
        {"declares a byte less than its 1 MiB", CwsWithZeros(whiteLength - 1, white, 1), false, kUntouched},
        {"declares exactly its 1 MiB", CwsWithZeros(whiteLength, white, 1), true, whiteHeader},
        {"declares 4 GiB, ends after 1 MiB", CwsWithZeros(0xffffffff, white, 1), true, whiteHeader},
        {"declares 4 GiB, corrupt after 1 MiB", CwsWithZeros(0xffffffff, white, 1, Ending::Corrupt), false,
         kUntouched},
        {"declares 4 GiB, cut after 1 MiB", CwsWithZeros(0xffffffff, white, 1, Ending::Cut), false, kUntouched},
        {"uncompressed tag past the body", "FWS\x08" + Le32(0) + past, false, kUntouched},
        {"compressed tag past the declared length", CwsWithZeros(0x7fffffff, past, 0), false, kUntouched},
        {"uncompressed long tag, no colour: white", longTag.Fws(), true, {100, 50, 8, 24, 1, 255, 255, 255}},
        {"compressed long tag, no colour: white", longTag.Cws(), true, {100, 50, 8, 24, 1, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        swfHeader_t h = kUntouched;
        EXPECT_EQ(ParseFile(c.bytes, h), c.ok) << c.what;
        EXPECT_TRUE(Same(h, c.expect)) << c.what;
    }
}
