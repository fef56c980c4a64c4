// The listing parser, one table of lines per server format.
#include "modules/ftp/ftpparse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
time_t Utc(int y, int mon, int d, int h = 0, int mi = 0)
{
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return timegm(&t);
}

struct Case
{
    const char* what;
    std::string line;
    int accepted;
    std::string name;
    int trycwd, tryretr;
    int sizetype;
    long size;
    int mtimetype;
    time_t mtime;
    std::string id; // "" = no id
};

class FtpParse : public ::testing::Test
{
protected:
    // Dates without a year are placed against 2026-06-15 12:00 UTC.
    void SetUp() override { ftpparse_setnow(Utc(2026, 6, 15, 12, 0)); }
    void TearDown() override { ftpparse_setnow(0); }
};

const int R = FTPPARSE_MTIME_REMOTEMINUTE, D = FTPPARSE_MTIME_REMOTEDAY, L = FTPPARSE_MTIME_LOCAL;

std::vector<Case> Cases()
{
    return {
        // too short
        {"empty line", "", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"one byte", "-", 0, "", 0, 0, 0, 0, 0, 0, ""},
        // EPLF
        {"eplf folder", "+i77.1,m1000000000,/,s5,\tpub", 1, "pub", 1, 0, 1, 5, L, 1000000000, "77.1"},
        {"eplf without tab", "+i77.1,m1000000000,/,s5,pub", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"eplf file with blanks", "+r,s1234,\tmy file.txt", 1, "my file.txt", 0, 1, 1, 1234, 0, 0, ""},
        {"eplf unknown facts ignored", "+xyz,up644,\tx", 1, "x", 0, 0, 0, 0, 0, 0, ""},
        // UNIX
        {"unix time this year", "-rw-r--r--   1 owner group     1200 Mar  3 09:15 notes.txt", 1, "notes.txt", 0,
         1, 1, 1200, R, Utc(2026, 3, 3, 9, 15), ""},
        {"unix time H:MM", "-rw-r--r-- 1 o g 7 Mar 3 9:15 a", 1, "a", 0, 1, 1, 7, R, Utc(2026, 3, 3, 9, 15), ""},
        {"unix time last year", "-rw-r--r-- 1 o g 1200 Dec 20 10:00 old.txt", 1, "old.txt", 0, 1, 1, 1200, R,
         Utc(2025, 12, 20, 10, 0), ""},
        {"unix time just ahead", "-rw-r--r-- 1 o g 1200 Jun 20 10:00 soon.txt", 1, "soon.txt", 0, 1, 1, 1200, R,
         Utc(2026, 6, 20, 10, 0), ""},
        {"unix year", "-rw-r--r--   1 owner group     1200 Mar  3  2001 notes.txt", 1, "notes.txt", 0, 1, 1, 1200,
         D, Utc(2001, 3, 3), ""},
        {"unix 3-char time token", "-rw-r--r-- 1 owner group 1200 Mar 3 915 notes.txt", 0, "", 0, 0, 0, 0, 0, 0,
         ""},
        {"unix ends before the name", "-rw-r--r-- 1 owner group 1200 Mar 3", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"unix folder", "drwxr-xr-x 2 owner group 4096 Jan 25 2001 pub", 1, "pub", 1, 0, 1, 4096, D,
         Utc(2001, 1, 25), ""},
        {"unix folder marker without owner", "drwxrwxrwx               folder        2 May 10  1996 network", 1,
         "network", 1, 0, 1, 2, D, Utc(1996, 5, 10), ""},
        {"unix link", "lrwxrwxrwx 1 root root 7 Jan 25 2001 docs -> target", 1, "docs", 1, 1, 1, 7, D,
         Utc(2001, 1, 25), ""},
        {"unix arrow only in links", "-rw-r--r-- 1 o g 7 Jan 25 2001 a -> b", 1, "a -> b", 0, 1, 1, 7, D,
         Utc(2001, 1, 25), ""},
        {"unix three blanks dropped", "- [RWCEAFMS] owner 1234 Mar  3  2001    name", 1, "name", 0, 1, 1, 1234, D,
         Utc(2001, 3, 3), ""},
        {"unix three blanks kept", "-rw-r--r-- 1 o g 5 Mar 3 2001    spaced", 1, "   spaced", 0, 1, 1, 5, D,
         Utc(2001, 3, 3), ""},
        {"unix blanks in name", "-rw-r--r-- 1 o g 5 Mar 3 2001 a b  c", 1, "a b  c", 0, 1, 1, 5, D,
         Utc(2001, 3, 3), ""},
        {"unix UTF-8 name", "-rw-r--r-- 1 o g 5 Mar 3 2001 Gr\xc3\xbc\xc3\x9f" "e.txt", 1,
         "Gr\xc3\xbc\xc3\x9f" "e.txt", 0, 1, 1, 5, D, Utc(2001, 3, 3), ""},
        {"month upper case", "-rw-r--r-- 1 o g 5 JAN 3 2001 x", 1, "x", 0, 1, 1, 5, D, Utc(2001, 1, 3), ""},
        {"month mixed case", "-rw-r--r-- 1 o g 5 jAN 3 2001 x", 1, "x", 0, 1, 1, 5, D, Utc(2001, 1, 3), ""},
        {"4-letter month", "-rw-r--r-- 1 o g 5 Janu 3 2001 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        // MultiNet/VMS
        {"vms folder", "DATA.DIR;1 1 9-MAR-2001 09:15 [GROUP,OWNER] (RWE,RWE,RWE,RE)", 1, "DATA", 1, 0, 0, 0, R,
         Utc(2001, 3, 9, 9, 15), ""},
        {"vms ends after the minutes", "DATA.DIR;1 1 9-MAR-2001 09:15", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"vms file with seconds", "NOTES.TXT;3 4 9-Mar-2001 09:15:30 [X]", 1, "NOTES.TXT", 0, 1, 0, 0, R,
         Utc(2001, 3, 9, 9, 15), ""},
        {"vms name and version only", "NOTES.TXT;3", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"vms bad month", "NOTES.TXT;3 4 9-FOO-2001 09:15 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        // MS-DOS/Windows
        {"dos folder", "11-05-09  02:30PM       <DIR>          tools", 1, "tools", 1, 0, 0, 0, R,
         Utc(2009, 11, 5, 14, 30), ""},
        {"dos file", "11-05-09  02:30PM              1024 read me.txt", 1, "read me.txt", 0, 1, 1, 1024, R,
         Utc(2009, 11, 5, 14, 30), ""},
        {"dos 12 AM", "01-02-99  12:10AM  5 a.txt", 1, "a.txt", 0, 1, 1, 5, R, Utc(1999, 1, 2, 0, 10), ""},
        {"dos 12 PM", "01-02-00  12:10PM  5 a.txt", 1, "a.txt", 0, 1, 1, 5, R, Utc(2000, 1, 2, 12, 10), ""},
        {"dos year 49", "01-02-49  01:00AM  5 a", 1, "a", 0, 1, 1, 5, R, Utc(2049, 1, 2, 1, 0), ""},
        {"dos year 50", "01-02-50  01:00AM  5 a", 1, "a", 0, 1, 1, 5, R, Utc(1950, 1, 2, 1, 0), ""},
        {"dos 4-digit year", "01-02-2010  01:00AM  5 a", 1, "a", 0, 1, 1, 5, R, Utc(2010, 1, 2, 1, 0), ""},
        {"dos ends after the time", "11-05-09  02:30PM", 0, "", 0, 0, 0, 0, 0, 0, ""},
        // neither
        {"plain text", "total 12", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"server message", "226 Transfer complete", 0, "", 0, 0, 0, 0, 0, 0, ""},
    };
}

TEST_F(FtpParse, LinesOfEveryFormat)
{
    for (const Case& c : Cases())
    {
        SCOPED_TRACE(c.what);
        std::string line = c.line;
        struct ftpparse fp;
        int got = ftpparse(&fp, line.data(), static_cast<int>(line.size()));
        ASSERT_EQ(got, c.accepted);
        if (!got)
            continue;
        EXPECT_EQ(std::string(fp.name, static_cast<size_t>(fp.namelen)), c.name);
        EXPECT_EQ(fp.flagtrycwd, c.trycwd);
        EXPECT_EQ(fp.flagtryretr, c.tryretr);
        EXPECT_EQ(fp.sizetype, c.sizetype);
        if (c.sizetype)
        {
            EXPECT_EQ(fp.size, c.size);
        }
        EXPECT_EQ(fp.mtimetype, c.mtimetype);
        if (c.mtimetype)
        {
            EXPECT_EQ(fp.mtime, c.mtime) << "got " << fp.mtime;
        }
        if (c.id.empty())
        {
            EXPECT_EQ(fp.idtype, FTPPARSE_ID_UNKNOWN);
        }
        else
        {
            EXPECT_EQ(std::string(fp.id, static_cast<size_t>(fp.idlen)), c.id);
        }
    }
}

// Only the given length is read: a line cut short inside a longer buffer is
// judged on its own bytes.
TEST_F(FtpParse, ReadsExactlyTheGivenLength)
{
    std::string line = "-rw-r--r-- 1 o g 5 Mar 3 2001 name-and-more";
    struct ftpparse fp;
    ASSERT_EQ(ftpparse(&fp, line.data(), static_cast<int>(line.size()) - 9), 1);
    EXPECT_EQ(std::string(fp.name, static_cast<size_t>(fp.namelen)), "name");
    EXPECT_EQ(ftpparse(&fp, line.data(), 26), 0); // ends inside the date
}

// Server bytes are untrusted: huge numbers, cut lines and noise must never
// read outside the line or overflow (this runs under the sanitizers too).
TEST_F(FtpParse, GarbageNeverCrashes)
{
    std::vector<std::string> lines = {
        "-rw-r--r-- 1 o g 99999999999999999999999999 Mar 99999999999999999 99999999999999999999 x",
        "+s99999999999999999999999,m99999999999999999999999999,\tx",
        "99999999999999999999-99999999999999-9999999999999999  99999999999999:9999999999999PM 9 x",
        "X;1 1 99999999999999999999-JAN-99999999999999999 9999999999999999:9999999999 x",
        // MS-DOS lines whose hour or month sit at the 64-bit limits.
        "1-5- 9223372036854775807:P", "1-5- 9223372036854775807:PM 5 x",
        "9223372036854775808-5-1 1:1AM 1 x", "1-5-9223372036854775807 1:1AM 1 x",
        "d", "+", ";;;;", "0-", "0-0-0 0:0P", "0-0-0 0:0PM <", "l -> ", "A;", "1-1-1 1:1AM 1",
        std::string("-\0\0\0 \0 \0 \0 Mar 3 2001 \0", sizeof("-\0\0\0 \0 \0 \0 Mar 3 2001 \0") - 1), "+\t", "-  \t\t  ",
    };
    std::mt19937 rng(1234);
    const std::string alphabet = "-+dl;:<>0123456789 AaPpMm\t,/rsmiJjaAnN[]";
    for (int n = 0; n < 20000; ++n)
    {
        std::string s(rng() % 60, ' ');
        for (char& c : s)
            c = (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        lines.push_back(s);
    }
    for (std::string& line : lines)
    {
        // Copy into an exact-size heap buffer so any overread is caught.
        std::vector<char> buf(line.begin(), line.end());
        struct ftpparse fp;
        int len = static_cast<int>(buf.size());
        if (ftpparse(&fp, buf.empty() ? nullptr : buf.data(), len) == 1)
        {
            ASSERT_GE(fp.namelen, 0);
            ASSERT_TRUE(fp.name >= buf.data() && fp.name + fp.namelen <= buf.data() + len);
            if (fp.idtype)
            {
                ASSERT_TRUE(fp.id >= buf.data() && fp.id + fp.idlen <= buf.data() + len);
            }
        }
    }
}
} // namespace
