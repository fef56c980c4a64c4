/*
 * Checks helpers for text conversion, file access, byte order and the scrambling of stored bytes.
 * The scrambling tests hold the library to plain formulas written out here, StoredString and
 * ByteAtATimeRun, so a faster version must still give the same bytes at each tried length and
 * alignment. The file tests write small files into a temporary folder, many of them built with
 * Int32LE and StoredString, and read them back through CSysFile. Where a write could run past its
 * buffer, bytes around the target are compared afterwards.
 */
#include "testutil.h"

#include "harness.h"

#include "kro_package_settings.h"
#include "system/scramble.h"
#include "system/sysendian.h"
#include "system/sysfile.h"
#include "system/sysstringhelper.h"
#include "system/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

using namespace kroPackageSettings;

namespace
{
CSysStringHelper& S()
{
    return CSysStringHelper::GetSingleton();
}

std::wstring W(const std::string& utf8path)
{
    return S().FromUTF8(utf8path);
}

std::string Int32LE(int32_t v)
{
    std::string s(4, '\0');
    // The shift is done on the unsigned value, so a negative number yields its two's complement
    // bytes: -5 becomes FB FF FF FF.
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// The stored form of a string field, scrambled by the formula written out here.
std::string StoredString(std::string bytes)
{
    const int32_t L = static_cast<int32_t>(bytes.size());
    // In a full block of 512 bytes just one byte changes, while each of the T bytes after the last
    // full block does. A length of 600 gives B = 1 and T = 88, so byte 0 and bytes 512 to 599
    // change.
    const int32_t B = L / 512, T = L % 512;
    for (int32_t i = 0; i < B; ++i)
        if (513LL * i < L)
            bytes[513 * i] ^= static_cast<char>((kScrambleString + kScrambleStep * i) & 0xFF);
    for (int32_t j = 0; j < T; ++j)
        bytes[512 * B + j] ^= static_cast<char>((T + kScrambleString + kScrambleStep * j) & 0xFF);
    // The length goes in front unscrambled, since the reader needs it to work out the keys.
    return Int32LE(L) + bytes;
}
} // namespace

TEST(StringHelper, Integers)
{
    EXPECT_EQ(S().FromInt(-12), L"-12");
    EXPECT_EQ(S().FromInt(INT32_MIN), L"-2147483648");
    // ToInt skips leading spaces, stops at the first character that is not a digit and gives 0 if
    // it found none. Values out of range are clamped to the nearest limit instead of wrapping.
    struct Case
    {
        const wchar_t* text;
        int32_t value;
    } cases[] = {
        {L"  42abc", 42}, {L"abc", 0},          {L"-7", -7},
        {L"+9x", 9},      {L"99999999999", INT32_MAX}, {L"-99999999999", INT32_MIN},
        {L"", 0},         {L"2147483647", INT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S().ToInt(c.text), c.value) << std::string(c.text, c.text + wcslen(c.text));
}

TEST(StringHelper, ToUTF8StopsAtCodePointWithoutForm)
{
    // A surrogate and a value above 0x10FFFF have no UTF-8 form. Conversion ends there and keeps
    // what came before, so the 'c' after the surrogate is lost as well. These values need a
    // wchar_t of 32 bits.
    EXPECT_EQ(S().ToUTF8(std::wstring{L'a', L'b', wchar_t(0xD800), L'c'}), "ab");
    EXPECT_EQ(S().ToUTF8(std::wstring{L'x', wchar_t(0x110000)}), "x");
    EXPECT_EQ(S().ToUTF8(std::wstring{wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600)}),
              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

    // NativeToUTF8 appends to its output and does not clear it first. On failure the characters
    // before the bad one have already been added, so the caller must expect a changed string.
    std::string out = "pre";
    EXPECT_FALSE(S().NativeToUTF8(std::wstring{L'a', wchar_t(0xDFFF), L'b'}, out));
    EXPECT_EQ(out, "prea");
    EXPECT_TRUE(S().NativeToUTF8(L"z", out));
    EXPECT_EQ(out, "preaz");
}

TEST(StringHelper, FromUTF8IsStrict)
{
    struct Case
    {
        const char* what;
        // A literal is split where a hex escape is followed by a letter from a to f, as in "\x80"
        // "b"; unsplit, the letter would be read as another digit of the escape.
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"overlong two-byte", std::string("a\xC0\x80" "b"), L"a"},
        {"overlong three-byte", "\xE0\x80\x80", L""},
        {"surrogate", "x\xED\xA0\x80", L"x"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L""},
        {"cut off", "ok\xE2\x82", L"ok"},
        {"bad continuation", "\xE2\x28\xA1", L""},
        {"lead F5", "\xF5\x80\x80\x80", L""},
        {"stray continuation", "q\x80", L"q"},
        {"euro", "\xE2\x82\xAC", std::wstring(1, wchar_t(0x20AC))},
        {"largest", "\xF4\x8F\xBF\xBF", std::wstring(1, wchar_t(0x10FFFF))},
        {"empty", "", L""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(S().FromUTF8(c.bytes), c.text);
        std::wstring out = L"old";
        // In contrast to NativeToUTF8, this direction replaces the old content and reports true
        // even when bad bytes cut the text short, so the result does not reveal damaged input.
        EXPECT_TRUE(S().UTF8ToNative(c.bytes, out));
        EXPECT_EQ(out, c.text);
    }
}

TEST(StringHelper, Replace)
{
    // Replacing goes from left to right and does not search the inserted text again: "aaa" with
    // "a" to "aa" gives six letters, where a rescan would not end. An empty search text leaves the
    // string as it is.
    struct Case
    {
        std::wstring text, search, replacement, result;
    } cases[] = {
        {L"a\\rb\\rc\\r", L"\\r", L"\r", L"a\rb\rc\r"},
        {L"aaa", L"a", L"aa", L"aaaaaa"},
        {L"aaaa", L"aa", L"b", L"bb"},
        {L"abc", L"", L"x", L"abc"},
        {L"abc", L"zz", L"x", L"abc"},
        {L"xyx", L"x", L"", L"y"},
    };
    for (const auto& c : cases)
    {
        std::wstring t = c.text;
        S().Replace(t, c.search, c.replacement);
        EXPECT_EQ(t, c.result);
    }
}

TEST(System, LocaleConversions)
{
    // The test main runs in a UTF-8 locale, as the program does.
    wchar_t* w = CSystem::GetSingleton().CharStrToWideCharStr("d\xC3\xA9j\xC3\xA0");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wstring(w), (std::wstring{L'd', wchar_t(0xE9), L'j', wchar_t(0xE0)}));
    char* back = CSystem::GetSingleton().WideCharStrToCharStr(w);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, "d\xC3\xA9j\xC3\xA0");
    // Both conversions hand out arrays that the caller must release with delete[].
    delete[] w;
    delete[] back;

    // One bad character makes the whole conversion fail with null, unlike CSysStringHelper, which
    // keeps the part before it.
    EXPECT_EQ(CSystem::GetSingleton().CharStrToWideCharStr("bad\xFF"), nullptr);
    const wchar_t surrogate[] = {L'a', wchar_t(0xD800), 0};
    EXPECT_EQ(CSystem::GetSingleton().WideCharStrToCharStr(surrogate), nullptr);
    EXPECT_EQ(CSystem::GetSingleton().CharStrToWideCharStr(nullptr), nullptr);
}

TEST(System, FileExistsAndDelete)
{
    TempDir dir;
    // The accented letter checks that wide paths are turned into the right bytes for the file
    // system.
    const std::string path = dir.file("f\xC3\xA9.txt");
    auto& sys = CSystem::GetSingleton();
    EXPECT_FALSE(sys.FileExists(W(path)));
    WriteFileBytes(path, "x");
    EXPECT_TRUE(sys.FileExists(W(path)));
    sys.DeleteFile(W(path));
    EXPECT_FALSE(sys.FileExists(W(path)));
    // Deleting a missing file is allowed, so callers need not test for it first.
    sys.DeleteFile(W(path)); // nothing to delete: no report, no harm
    // A folder opens for reading on this system.
    EXPECT_TRUE(sys.FileExists(W(dir.path())));
}

TEST(SysEndian, LittleToNative)
{
    uint32_t stored;
    const uint8_t bytes[4] = {0x04, 0x03, 0x02, 0x81};
    // Copying the bytes gives the integer as it would look straight from a file on this machine,
    // whatever its byte order. The top byte 0x81 sets the sign bit, so the signed version is
    // checked with a negative value.
    std::memcpy(&stored, bytes, 4);
    EXPECT_EQ(CSysEndian::GetSingleton().LittleUIntToNative(stored), 0x81020304u);
    EXPECT_EQ(CSysEndian::GetSingleton().LittleIntToNative(static_cast<int32_t>(stored)),
              static_cast<int32_t>(0x81020304u));
}

TEST(Scramble, ConstantsAreDistinctWithOddStep)
{
    const uint8_t adds[] = {kScrambleString, kScrambleBinary, kScrambleSwf, kScrambleSplash,
                            kScrambleKey};
    // The kind's constant is part of the key, so two equal constants would scramble two kinds of
    // data alike.
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NE(adds[i], 0);
        for (size_t j = i + 1; j < 5; ++j)
            EXPECT_NE(adds[i], adds[j]);
    }
    EXPECT_EQ(kScrambleMask, kScrambleSwf);
    // With an odd step the key takes on all 256 byte values before it repeats; an even step would
    // repeat sooner.
    EXPECT_EQ(kScrambleStep % 2, 1);
}

TEST(Scramble, RunOfEachKind)
{
    const uint8_t kinds[] = {kScrambleBinary, kScrambleSwf, kScrambleSplash, kScrambleKey};
    for (uint8_t add : kinds)
    {
        std::string data(300, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 13);
        const std::string plain = data;
        kroScramble::XorRun(Bytes(data), 300, add);
        // The key of byte i is length + add + step * i, cut to 8 bits. The run length is part of
        // it, so a run can only be restored with the length it was scrambled with.
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(static_cast<uint8_t>(data[i] ^ plain[i]),
                      static_cast<uint8_t>(300 + add + kScrambleStep * i))
                << int(add) << " at " << i;
        // RunByteAt gives one plain byte from a scrambled run. The second XorRun must still
        // restore the text, which also shows that the peek left the data alone.
        EXPECT_EQ(kroScramble::RunByteAt(Bytes(data), 300, add, 3), static_cast<uint8_t>(plain[3]));
        kroScramble::XorRun(Bytes(data), 300, add);
        EXPECT_EQ(data, plain);
    }
}

// The run as first written: one byte at a time, the key stepped after each.
void ByteAtATimeRun(uint8_t* data, int32_t length, uint8_t add)
{
    // The 8-bit key wraps at 256, so the key sequence repeats at the latest after 256 bytes.
    uint8_t key = static_cast<uint8_t>(length + add);
    for (int32_t i = 0; i < length; ++i, key = static_cast<uint8_t>(key + kScrambleStep))
        data[i] ^= key;
}

TEST(Scramble, RunMatchesByteAtATimeOnEveryLengthAndAlignment)
{
    // Lengths around every word and table boundary, odd ones, and a large run;
    // each at every alignment of a 16-byte word.
    const int32_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 255, 256, 257, 511, 512, 513, 1023,
                               4097, 65535, 1 << 20, (1 << 20) + 37};
    const uint8_t kinds[] = {kScrambleString, kScrambleBinary, kScrambleSwf, kScrambleSplash, kScrambleKey, 0, 0xFF};
    // Room for the longest run plus 32 bytes: an offset of up to 15 in front, and so at least 17
    // bytes behind the run.
    std::vector<uint8_t> plain((1 << 20) + 37 + 32);
    uint32_t x = 12345;
    // A fixed seed makes a failure repeatable. The top byte is taken because the low bits of such
    // a generator repeat after short periods.
    for (auto& b : plain)
        b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    for (int32_t length : lengths)
        for (uint8_t add : kinds)
            for (int offset = 0; offset < 16; ++offset)
            {
                // Lengths above 4097 run at offsets 0, 5, 10 and 15 only.
                if (length > 4097 && offset % 5)
                    continue; // the large runs at a few alignments are enough
                // Guard bytes on both sides show a write outside the run.
                std::vector<uint8_t> got(plain.begin(), plain.begin() + length + 32), want = got;
                kroScramble::XorRun(got.data() + offset, length, add);
                ByteAtATimeRun(want.data() + offset, length, add);
                ASSERT_TRUE(got == want) << "length " << length << " add " << int(add) << " offset " << offset;
            }
}

TEST(Scramble, PiecesOfARunMatchTheWholeRun)
{
    // A run unscrambled into another buffer piece by piece, the pieces starting
    // at every offset of the key table and of a word, equals the run done at once.
    for (int32_t length : {1, 300, 70001})
        for (uint8_t add : {kScrambleSwf, kScrambleBinary})
            for (int32_t split = 0; split <= 257 && split <= length; ++split)
            {
                std::vector<uint8_t> stored(length);
                for (int32_t i = 0; i < length; ++i)
                    stored[i] = static_cast<uint8_t>(i * 31 + 7);
                std::vector<uint8_t> want = stored;
                ByteAtATimeRun(want.data(), length, add);
                std::vector<uint8_t> got(length + 8, 0xEE);
                int32_t at = 0;
                // The last piece asks for the full length and is cut to what remains, so the
                // pieces cover the run exactly. For length 70001 and split 257 they are 257, 1,
                // 30720 and 39023 bytes; for length 1 some are empty, which must do nothing.
                for (int32_t piece : {split, 1, 30720, length})
                {
                    const int32_t n = std::min(piece, length - at);
                    // A piece needs the length of the whole run and its own start, because both
                    // enter the key of its first byte.
                    kroScramble::XorRunPart(got.data() + at, stored.data() + at, n, length, add, at);
                    at += n;
                }
                ASSERT_EQ(at, length);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                    << "length " << length << " add " << int(add) << " split " << split;
                for (int32_t k = length; k < length + 8; ++k)
                    ASSERT_EQ(got[k], 0xEE);
            }
}

TEST(Scramble, RunIntoAnotherBufferAtEveryAlignment)
{
    // Unscrambled a block of registers at a time: source and destination at every
    // offset of a 64-byte block against each other, lengths around the block and
    // key-table boundaries, and a piece that starts inside the key table.
    const int32_t lengths[] = {0, 1, 31, 63, 64, 65, 127, 255, 256, 257, 319, 320, 321, 511, 4096 + 77};
    // The longest run plus 64 spare bytes, so that a source offset of up to 63 stays inside the
    // buffer.
    std::vector<uint8_t> stored(4096 + 77 + 64);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint8_t>(i * 29 + 3);
    // The destination offset (srcOffset + 5) % 64 moves along with the source, so a constant skew
    // is tried at each source position as well as the fixed offsets.
    for (int32_t length : lengths)
        for (int from : {0, 1, 63, 64, 200})
            for (int srcOffset = 0; srcOffset < 64; ++srcOffset)
                for (int dstOffset : {0, 1, 17, 32, 63, (srcOffset + 5) % 64})
                {
                    // A start beyond the run leaves nothing to do: length 31 from 200 gives 0, and
                    // the guard bytes must then all survive. Length 319 from 200 gives 119.
                    const int32_t n = std::max(0, length - from);
                    // The byte-at-a-time run from `from` on is the reference.
                    std::vector<uint8_t> want(stored.begin() + srcOffset, stored.begin() + srcOffset + length);
                    ByteAtATimeRun(want.data(), length, kScrambleSwf);
                    std::vector<uint8_t> got(n + 128, 0xEE);
                    kroScramble::XorRunPart(got.data() + dstOffset, stored.data() + srcOffset + from, n, length,
                                            kScrambleSwf, from);
                    // The start is limited to the length so that the iterator does not pass the
                    // end of the expected bytes.
                    ASSERT_TRUE(std::equal(want.begin() + std::min(from, length), want.end(), got.begin() + dstOffset))
                        << "length " << length << " from " << from << " src " << srcOffset << " dst " << dstOffset;
                    for (int k = 0; k < dstOffset; ++k)
                        ASSERT_EQ(got[k], 0xEE);
                    for (size_t k = dstOffset + n; k < got.size(); ++k)
                        ASSERT_EQ(got[k], 0xEE);
                }
}

TEST(Scramble, StringBlocksAndTail)
{
    // The changed offsets are written out by hand: 1536 bytes are three full blocks, so bytes 0,
    // 513 and 1026 change. Where no tail exists, tailFrom equals the length and the tail rule
    // matches no byte.
    struct Case
    {
        int32_t length;
        std::vector<int32_t> changedBlockBytes;
        int32_t tailFrom;
    } cases[] = {{600, {0}, 512}, {1024, {0, 513}, 1024}, {100, {}, 0}, {1536, {0, 513, 1026}, 1536}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        std::string data(c.length, 'A');
        kroScramble::XorString(Bytes(data), c.length);
        const int32_t T = c.length % 512;
        for (int32_t k = 0; k < c.length; ++k)
        {
            // A key of 0 means the byte must be unchanged, which holds for the rest of each full
            // block.
            uint8_t key = 0;
            for (size_t b = 0; b < c.changedBlockBytes.size(); ++b)
                if (c.changedBlockBytes[b] == k)
                    key = static_cast<uint8_t>(kScrambleString + kScrambleStep * b);
            if (k >= c.tailFrom)
                key = static_cast<uint8_t>(T + kScrambleString + kScrambleStep * (k - c.tailFrom));
            ASSERT_EQ(static_cast<uint8_t>(data[k] ^ 'A'), key) << "offset " << k;
        }
    }
    // Beyond 513 blocks the block byte would lie past the end: nothing outside is touched.
    std::vector<uint8_t> big(513 * 512 + 8 + 16, 0xEE);
    const int32_t L = 513 * 512 + 8;
    // The run is exactly 513 * 512 bytes. The last block has i = 512, whose offset 513 * 512 is
    // one past the end, so an unchecked write would hit the first guard byte.
    kroScramble::XorString(big.data() + 8, L - 8);
    for (size_t k = L; k < big.size(); ++k)
        ASSERT_EQ(big[k], 0xEE);
}

class SysFileTest : public ::testing::Test
{
protected:
    // Each call overwrites the same file, so a test closes it before writing the next case.
    std::wstring Write(const std::string& bytes)
    {
        const std::string p = dir.file("data");
        WriteFileBytes(p, bytes);
        return W(p);
    }
    TempDir dir;
    // Declared after dir and therefore destroyed before it, while the folder still exists.
    CSysFile f;
};

TEST_F(SysFileTest, Scalars)
{
    ASSERT_TRUE(f.Open(Write(Int32LE(-5) + Int32LE(-1) + Int32LE(2) + Int32LE(1) +
                             std::string("\x07\x00\x00\x80", 4) + "xyz"),
                       L"rb"));
    int32_t i = 0;
    ASSERT_TRUE(f.ReadInt(i));
    EXPECT_EQ(i, -5);
    // The variable is preset to the opposite of the expected value, so a read that stored nothing
    // would show. A stored bool takes four bytes, and of the values tried here only 1 reads as
    // true; -1 and 2 read as false.
    bool b = true;
    ASSERT_TRUE(f.ReadBool(b)); // -1
    EXPECT_FALSE(b);
    b = true;
    ASSERT_TRUE(f.ReadBool(b)); // 2
    EXPECT_FALSE(b);
    ASSERT_TRUE(f.ReadBool(b)); // 1
    EXPECT_TRUE(b);
    uint32_t u = 0;
    ASSERT_TRUE(f.ReadUInt(u));
    EXPECT_EQ(u, 0x80000007u);
    b = true;
    EXPECT_FALSE(f.ReadBool(b)); // three bytes left
    // A failed read leaves the caller's value as it was.
    EXPECT_TRUE(b);
    EXPECT_FALSE(f.ReadInt(i));
}

TEST_F(SysFileTest, Strings)
{
    // A length of zero or less succeeds and keeps the caller's default, while a string that starts
    // with a zero byte replaces it with empty text. A length larger than the data that follows
    // fails and keeps the default.
    struct Case
    {
        const char* what;
        std::string stored;
        bool ok;
        std::wstring text;
    } cases[] = {
        {"plain", StoredString("ab"), true, L"ab"},
        {"zero length keeps default", Int32LE(0), true, L"form"},
        {"negative length keeps default", Int32LE(-3), true, L"form"},
        {"invalid UTF-8 cuts", StoredString("ab\xFF" "cd"), true, L"ab"},
        {"zero byte first", StoredString(std::string("\0abc", 4)), true, L""},
        {"embedded zero ends", StoredString(std::string("ab\0cd", 5)), true, L"ab"},
        {"600 bytes", StoredString(std::string(600, 'q')), true, std::wstring(600, L'q')},
        {"1024 bytes", StoredString(std::string(1024, 'r')), true, std::wstring(1024, L'r')},
        {"short", Int32LE(5) + "abc", false, L"form"},
        {"no length", "ab", false, L"form"},
        {"huge length", Int32LE(INT32_MAX) + "abc", false, L"form"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(f.Open(Write(c.stored), L"rb"));
        std::wstring text = L"form";
        EXPECT_EQ(f.ReadString(text, true), c.ok);
        EXPECT_EQ(text, c.text);
        f.Close();
    }
    // Scrambled bytes read without unscrambling stay as stored.
    ASSERT_TRUE(f.Open(Write(Int32LE(2) + "hi"), L"rb"));
    std::wstring text;
    ASSERT_TRUE(f.ReadString(text, false));
    EXPECT_EQ(text, L"hi");
}

TEST_F(SysFileTest, SeekReadWriteAndBytesLeft)
{
    ASSERT_TRUE(f.Open(Write("0123456789"), L"rb"));
    EXPECT_EQ(f.BytesLeft(), 10);
    EXPECT_EQ(f.Seek(0, CSysFile::KRO_SEEK_END), 10);
    EXPECT_EQ(f.BytesLeft(), 0);
    EXPECT_EQ(f.Seek(-3, CSysFile::KRO_SEEK_CURRENT), 7);
    EXPECT_EQ(f.Seek(-1, CSysFile::KRO_SEEK_START), -1);
    EXPECT_EQ(f.Seek(4, CSysFile::KRO_SEEK_START), 4);
    EXPECT_TRUE(f.Skip(2));
    // Skipping 5 from offset 6 would pass the end at 10, so it is refused and the position stays.
    // The read below proves this by starting at "6".
    EXPECT_FALSE(f.Skip(5));
    char buf[8];
    // A read at the end of the file gives the bytes that are there and returns their count, so
    // callers must compare it with what they asked for.
    EXPECT_EQ(f.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Open(W(dir.file("missing")), L"rb"));
}

TEST_F(SysFileTest, WholeFiles)
{
    const std::wstring path = W(dir.file("whole"));
    const std::string bytes("a\0b\xFFz", 5);
    ASSERT_TRUE(CSysFile::WriteFromRamToDisk(path, Bytes(const_cast<std::string&>(bytes)), 5));
    uint8_t* data = nullptr;
    int32_t length = -1;
    // The reader allocates the array and the caller releases it. The length has to be used, since
    // the data may contain zero bytes, as here.
    ASSERT_TRUE(CSysFile::ReadToRamFromDisk(path, data, length));
    ASSERT_EQ(length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), bytes);
    delete[] data;

    ASSERT_TRUE(CSysFile::WriteFromRamToDisk(path, nullptr, 0)); // truncates
    ASSERT_TRUE(CSysFile::ReadToRamFromDisk(path, data, length));
    EXPECT_EQ(length, 0);
    delete[] data;

    // The address of length serves as a recognisable marker that is not read through; after a
    // failed read both the pointer and the length must be as before.
    uint8_t* untouched = reinterpret_cast<uint8_t*>(&length);
    length = 77;
    EXPECT_FALSE(CSysFile::ReadToRamFromDisk(path + L".missing", untouched, length));
    EXPECT_EQ(untouched, reinterpret_cast<uint8_t*>(&length));
    EXPECT_EQ(length, 77);
    EXPECT_FALSE(CSysFile::WriteFromRamToDisk(W(dir.file("no/such/dir")),
                                              nullptr, 0));
}

TEST(Scramble, KnownBytesWithDefaultConstants)
{
    // The scrambling constants can differ between builds, and the fixed bytes below hold for one
    // set only, so other builds skip the test.
    if (kScrambleString != 0x3B || kScrambleBinary != 0x5D || kScrambleSwf != 0x71 ||
        kScrambleStep != 0x2B)
        GTEST_SKIP() << "built with other scrambling constants";
    std::string binary = "ABC";
    kroScramble::XorRun(Bytes(binary), 3, kScrambleBinary);
    // The first key is 3 + 0x5D = 0x60, then 0x8B and 0xB6 in steps of 0x2B: 0x41 ^ 0x60 = 0x21,
    // 0x42 ^ 0x8B = 0xC9, 0x43 ^ 0xB6 = 0xF5.
    EXPECT_EQ(ToHex(binary), "21C9F5");
    std::string swf("FWS\x0A\x08\x00\x00\x00", 8);
    kroScramble::XorRun(Bytes(swf), 8, kScrambleSwf);
    EXPECT_EQ(ToHex(swf), "3FF39CF02D507BA6");
    // Two bytes are all tail, so the keys are 2 + 0x3B = 0x3D and 0x68, which turn 0x61 and 0x62
    // into 5C and 0A after the plain length.
    EXPECT_EQ(ToHex(StoredString("ab")), "020000005C0A");
}
