/*
 * Checks the file helpers against small files in a TempDir: reading a whole file into memory,
 * seeking and reading, and 32-bit integers stored low byte first. Failing calls are covered as
 * well, since callers rely on their output variables staying as they were.
 */
#include "harness.h"

#include "helper.h"
#include "sysfile2.h"

#include <gtest/gtest.h>

TEST(FileHelpers, ReadToRamFromDisk)
{
    TempDir dir;
    WriteFileBytes(dir.file("empty"), "");
    // The length is given because the zero byte would otherwise end the string after "a".
    WriteFileBytes(dir.file("five"), std::string("a\0b\xffz", 5));

    // Odd starting values, so that a failed read which touched either output would show.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    int size = 77;
    EXPECT_FALSE(CSysFile2::ReadToRamFromDisk(dir.file("missing"), &data, size));
    EXPECT_EQ(data, reinterpret_cast<uint8_t*>(1));
    EXPECT_EQ(size, 77);

    ASSERT_TRUE(CSysFile2::ReadToRamFromDisk(dir.file("empty"), &data, size));
    EXPECT_EQ(size, 0);
    delete[] data;

    ASSERT_TRUE(CSysFile2::ReadToRamFromDisk(dir.file("five"), &data, size));
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 5), std::string("a\0b\xffz", 5));
    delete[] data;
}

TEST(FileHelpers, SeekAndRead)
{
    TempDir dir;
    WriteFileBytes(dir.file("f"), "0123456789");
    CSysFile2 f;
    EXPECT_FALSE(f.Open(dir.file("nope"), "rb"));
    ASSERT_TRUE(f.Open(dir.file("f"), "rb"));
    // Seek returns the new position, so seeking to the end gives the length. From position 4, a
    // request for 10 bytes yields the remaining 6.
    EXPECT_EQ(f.Seek(0, wxFromEnd), 10);
    EXPECT_EQ(f.Seek(4, wxFromStart), 4);
    char buf[10];
    EXPECT_EQ(f.Read(buf, 10), 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
}

TEST(FileHelpers, LittleEndianIntegers)
{
    TempDir dir;
    {
        wxFile out(dir.file("le"), wxFile::write);
        ASSERT_TRUE(Util_WriteUIntLE(out, 0x01020304u));
        ASSERT_TRUE(Util_WriteUIntLE(out, 0xFFFFFFFEu));
    }
    EXPECT_EQ(ReadFileBytes(dir.file("le")), std::string("\x04\x03\x02\x01\xfe\xff\xff\xff", 8));
    wxFile in(dir.file("le"));
    uint32_t v = 0;
    ASSERT_TRUE(Util_ReadUIntLE(in, v));
    EXPECT_EQ(v, 0x01020304u);
    ASSERT_TRUE(Util_ReadUIntLE(in, v));
    EXPECT_EQ(v, 0xFFFFFFFEu);
    // Only three bytes are left, one short of an integer, so the read fails and v keeps its 7.
    in.Seek(-3, wxFromEnd);
    v = 7;
    EXPECT_FALSE(Util_ReadUIntLE(in, v));
    EXPECT_EQ(v, 7u);
}
