// The listing parser, one table of lines per server format.
#include "modules/ftp/ftpparse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
// Builds the expected times of the tables. timegm reads the fields as UTC, so the results don't
// depend on the time zone of the machine. It also normalises what is out of range: Utc(2001, 2,
// 30) would quietly give 2 March, so a mistyped date in a row shows up as a wrong expected time
// and not as an error.
time_t Utc(int y, int mon, int d, int h = 0, int mi = 0)
{
    // Zeroing the struct leaves the seconds at 0, which suits times that are kept to the minute.
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0: 3 March 2001 is stored as year 101,
    // month 2, day 3.
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return timegm(&t);
}

// One line and what the parser must make of it. The rows fill these fields by position, so a field
// that is added or moved changes the meaning of the columns after it in every table. When accepted
// is 0 the remaining fields are placeholders, because Check stops before it looks at them.
struct Case
{
    // Shown through SCOPED_TRACE when a check fails, which is the way to find the failing row in a
    // table.
    const char* what;
    std::string line;
    // Compared with the return value of ftpparse: 1 for a line that is an entry, 0 for one that is
    // not.
    int accepted;
    std::string name;
    // Both flags are 1 for a symbolic link, since its line doesn't tell whether the target is a
    // folder or a file. Devices, sockets and pipes have both at 0.
    int trycwd, tryretr;
    // 0 means that the line gives no usable size, and then the size column is not compared. VMS
    // lines and MS-DOS folders are such cases.
    int sizetype;
    // The tables hold sizes up to 5368709120, which is more than 32 bits can carry, so these rows
    // need a platform where long has 64 bits.
    long size;
    // One of R, D or L below, or 0 for a line without a time, in which case mtime is not compared.
    int mtimetype;
    time_t mtime;
    std::string id; // "" = no id
};

// Fixes the parser's idea of the present for each test. Without it the rows that give a month and
// a time but no year would change their expected year as the real date moves on.
class FtpParse : public ::testing::Test
{
protected:
    // Dates without a year are placed against 2026-06-15 12:00 UTC.
    void SetUp() override { ftpparse_setnow(Utc(2026, 6, 15, 12, 0)); }
    // The date is set through a free function and is not an argument of ftpparse, so it has to be
    // put back or it could carry over into tests that run later in the same process.
    void TearDown() override { ftpparse_setnow(0); }
};

// Short names that keep the table rows narrow. The tables use R where a line gives a clock time, D
// where it gives a date with a year and no time, and L for the m fact of an EPLF line, which is
// already a count of seconds.
const int R = FTPPARSE_MTIME_REMOTEMINUTE, D = FTPPARSE_MTIME_REMOTEDAY, L = FTPPARSE_MTIME_LOCAL;

// Small rows that each pin down one rule of a format. Several come in pairs that differ in one
// detail: an arrow splits the name in a link but stays in the name of a plain file, and three
// extra blanks before a name are dropped after a bracketed rights field but kept after the usual
// rwx letters.
std::vector<Case> Cases()
{
    // Missing years are worked out against 15 June 2026: Mar 3 is in 2026, Dec 20 goes back to
    // 2025, and Jun 20, five days ahead, stays in 2026. Two-digit MS-DOS years turn over between
    // 49, read as 2049, and 50, read as 1950. On the 12-hour clock 12:10AM becomes 00:10 and
    // 12:10PM stays 12:10.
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

// Runs one table through the parser. The ASSERT inside returns from this function alone, so a
// wrong verdict on one row skips the rest of that table, while a wrong field is reported and the
// loop goes on.
void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The name and id that come back are pointers into the buffer that was parsed, not copies.
        // This string therefore has to live, unchanged, until the comparisons below are done.
        std::string line = c.line;
        // Left uninitialised on purpose of the order below: a field is read after the verdict, and
        // size and mtime after their type says that they hold something. Moving a comparison ahead
        // of its guard would read an indeterminate value.
        struct ftpparse fp;
        // The length goes in separately, so the parser doesn't depend on a terminating NUL and a
        // line may contain NUL bytes.
        int got = ftpparse(&fp, line.data(), static_cast<int>(line.size()));
        ASSERT_EQ(got, c.accepted);
        // A rejected line makes no promise about the contents of fp, so nothing further is
        // compared.
        if (!got)
            continue;
        // The name is not NUL-terminated at its end. For "docs -> target" in a link the expected
        // name is "docs" with a namelen of 4, and the arrow still follows in the buffer, so
        // reading it as a C string would give too much.
        EXPECT_EQ(std::string(fp.name, static_cast<size_t>(fp.namelen)), c.name);
        EXPECT_EQ(fp.flagtrycwd, c.trycwd);
        EXPECT_EQ(fp.flagtryretr, c.tryretr);
        EXPECT_EQ(fp.sizetype, c.sizetype);
        // Guards the size, which has no meaning when the type is 0. In "DATA.DIR;1 1 9-MAR-2001"
        // the lone 1 before the date must not be reported as a size, and the type column is what
        // shows that.
        if (c.sizetype)
        {
            EXPECT_EQ(fp.size, c.size);
        }
        EXPECT_EQ(fp.mtimetype, c.mtimetype);
        if (c.mtimetype)
        {
            // The raw value is printed on failure because the difference from the expected time
            // tells the kind of mistake: 43200 is a mix-up of AM and PM, 86400 a day too many or
            // too few.
            EXPECT_EQ(fp.mtime, c.mtime) << "got " << fp.mtime;
        }
        // An empty id column is itself a check: the parser must say that it has no id, so a stray
        // id on a UNIX, VMS or MS-DOS line fails here.
        if (c.id.empty())
        {
            EXPECT_EQ(fp.idtype, FTPPARSE_ID_UNKNOWN);
        }
        else
        {
            // Like the name, the id is a pointer with a length. From "+i77.1,m1000000000," it is
            // the four bytes "77.1", without the leading i and the comma.
            EXPECT_EQ(std::string(fp.id, static_cast<size_t>(fp.idlen)), c.id);
        }
    }
}

TEST_F(FtpParse, LinesOfEveryFormat) { Check(Cases()); }

// Lines of real servers of every format, with what the parser read from them
// before it checked its numbers: they must read exactly the same.
TEST_F(FtpParse, WellFormedLinesReadAsTheyAlwaysHave)
{
    // The dates here rest on the fixed present too: Apr 30 is in 2026, but Sep 9, Oct 1 and Dec 31
    // are in 2025. On device lines the number next to the month is taken as the size, so "13,  2"
    // gives 2 and "8, 0" gives 0. Sizes of 2147483648 and 4294967296 lie just past the signed and
    // unsigned 32-bit limits and must come through whole.
    Check({
        {"unix linux folder", "drwxr-xr-x    2 0        0            4096 Jan 12  2021 pub", 1, "pub", 1, 0, 1, 4096, D,
         Utc(2021, 1, 12), ""},
        {"unix linux file this year", "-rw-r--r--    1 1000     1000      1048576 Apr 30 14:22 file.bin", 1, "file.bin",
         0, 1, 1, 1048576, R, Utc(2026, 4, 30, 14, 22), ""},
        {"unix ftp user", "-rw-r--r--   1 ftp      ftp           612 Nov  5  2009 README", 1, "README", 0, 1, 1, 612, D,
         Utc(2009, 11, 5), ""},
        {"unix link with path", "lrwxrwxrwx    1 0        0              11 Jan 12  2021 latest -> pub/v1.2.3", 1,
         "latest", 1, 1, 1, 11, D, Utc(2021, 1, 12), ""},
        {"unix setgid folder leap day", "drwxrwsr-x   3 user     group        4096 Feb 29  2020 shared", 1, "shared", 1,
         0, 1, 4096, D, Utc(2020, 2, 29), ""},
        {"unix 2 GB at 23:59", "-rwxr-xr-x   1 root     root      2147483648 Dec 31 23:59 big.iso", 1, "big.iso", 0, 1,
         1, 2147483648, R, Utc(2025, 12, 31, 23, 59), ""},
        {"unix hidden at 09:09", "-rw-------   1 user  staff   0 Sep  9 09:09 .hidden", 1, ".hidden", 0, 1, 1, 0, R,
         Utc(2025, 9, 9, 9, 9), ""},
        {"unix 4 GB", "-rw-r--r--   1 user     group    4294967296 Jul  4  1999 four-gb", 1, "four-gb", 0, 1, 1,
         4294967296, D, Utc(1999, 7, 4), ""},
        {"unix blanks in folder name", "drwxr-xr-x  10 user group 320 Oct  1 00:00 name with  blanks", 1,
         "name with  blanks", 1, 0, 1, 320, R, Utc(2025, 10, 1), ""},
        {"unix year of now", "-rw-r--r-- 1 user group 123 May 15 2026 this-year", 1, "this-year", 0, 1, 1, 123, D,
         Utc(2026, 5, 15), ""},
        {"unix bsd", "-rw-r--r--  1 user  staff  1234 Mar  3 09:15 notes.txt", 1, "notes.txt", 0, 1, 1, 1234, R,
         Utc(2026, 3, 3, 9, 15), ""},
        {"unix acl marker", "-rw-r--r--+ 1 user group 55 Jun  1 10:00 acl.txt", 1, "acl.txt", 0, 1, 1, 55, R,
         Utc(2026, 6, 1, 10, 0), ""},
        {"unix xattr marker", "-rw-r--r--@ 1 user staff 55 Jun  1 10:00 xattr.txt", 1, "xattr.txt", 0, 1, 1, 55, R,
         Utc(2026, 6, 1, 10, 0), ""},
        {"unix no group", "-rw-r--r-- 1 1001 500 Feb  2 2002 nogroup", 1, "nogroup", 0, 1, 1, 500, D, Utc(2002, 2, 2),
         ""},
        {"unix epoch", "-rw-r--r-- 1 owner group 0 Jan 1 1970 zero", 1, "zero", 0, 1, 1, 0, D, Utc(1970, 1, 1), ""},
        {"unix midnight", "-rw-r--r-- 1 owner group 10 Jun 14 0:00 midnight", 1, "midnight", 0, 1, 1, 10, R,
         Utc(2026, 6, 14), ""},
        {"unix 23 hours", "-rw-r--r-- 1 owner group 10 Jun 14 23:59 late", 1, "late", 0, 1, 1, 10, R,
         Utc(2026, 6, 14, 23, 59), ""},
        {"unix day 31", "-rw-r--r-- 1 owner group 10 Jan 31 2011 jan31", 1, "jan31", 0, 1, 1, 10, D, Utc(2011, 1, 31),
         ""},
        {"unix iis unix style file", "-rwxrwxrwx   1 owner    group          196608 Nov  1  2019 setup.exe", 1,
         "setup.exe", 0, 1, 1, 196608, D, Utc(2019, 11, 1), ""},
        {"unix iis unix style folder", "d---------   1 owner    group               0 Jan  1 12:00 Temp", 1, "Temp", 1,
         0, 1, 0, R, Utc(2026, 1, 1, 12, 0), ""},
        {"unix netware folder", "d [RWCEAFMS] admin 512 Jun 01 12:34 SYSTEM", 1, "SYSTEM", 1, 0, 1, 512, R,
         Utc(2026, 6, 1, 12, 34), ""},
        {"unix netware file three blanks", "- [RWCEAFMS] admin 1024 Jun 01 2005    File.txt", 1, "File.txt", 0, 1, 1,
         1024, D, Utc(2005, 6, 1), ""},
        {"unix folder marker", "drwxr-xr-x               folder        0 Sep 18  2012 Desktop Folder", 1,
         "Desktop Folder", 1, 0, 1, 0, D, Utc(2012, 9, 18), ""},
        {"unix solaris char device", "crw-rw-rw-   1 root     sys       13,  2 Aug  3  2000 null", 1, "null", 0, 0, 1,
         2, D, Utc(2000, 8, 3), ""},
        {"unix linux char device", "crw-rw-rw- 1 root root 1, 3 Apr 20 08:00 null", 1, "null", 0, 0, 1, 3, R,
         Utc(2026, 4, 20, 8, 0), ""},
        {"unix block device", "brw-rw---- 1 root disk 8, 0 Apr 20 08:00 sda", 1, "sda", 0, 0, 1, 0, R,
         Utc(2026, 4, 20, 8, 0), ""},
        {"unix socket", "srwxrwxrwx 1 root root 0 Apr 20 08:00 socket", 1, "socket", 0, 0, 1, 0, R,
         Utc(2026, 4, 20, 8, 0), ""},
        {"unix pipe", "prw-r--r-- 1 root root 0 Apr 20 08:00 fifo", 1, "fifo", 0, 0, 1, 0, R, Utc(2026, 4, 20, 8, 0),
         ""},
        {"unix name with arrow text", "-rw-r--r-- 1 o g 7 Jan 25 2001 a -> b", 1, "a -> b", 0, 1, 1, 7, D,
         Utc(2001, 1, 25), ""},
        {"unix utf-8 name",
         "-rw-r--r-- 1 o g 5 Mar 3 2001 Gr\xc3\xbc\xc3\x9f"
         "e.txt",
         1,
         "Gr\xc3\xbc\xc3\x9f"
         "e.txt",
         0, 1, 1, 5, D, Utc(2001, 3, 3), ""},
        {"eplf parent", "+i8388621.29609,m824255902,/,\t..", 1, "..", 1, 0, 0, 0, L, 824255902, "8388621.29609"},
        {"eplf file", "+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", 1, "RFCEPLF", 0, 1, 1, 10376, L, 839956783,
         "8388621.44468"},
        {"eplf file 2", "+i8388621.29609,m824255902,r,s612,\teplf.txt", 1, "eplf.txt", 0, 1, 1, 612, L, 824255902,
         "8388621.29609"},
        {"eplf no id", "+m825718503,r,s280,\tdjb.html", 1, "djb.html", 0, 1, 1, 280, L, 825718503, ""},
        {"eplf folder no size", "+/,m824253270,\tmisc", 1, "misc", 1, 0, 0, 0, L, 824253270, ""},
        {"vms folder", "CORE.DIR;1          1   8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)", 1, "CORE", 1, 0, 0, 0, R,
         Utc(1996, 9, 8, 16, 9), ""},
        {"vms readme", "00README.TXT;1      2  30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)", 1, "00README.TXT", 0, 1,
         0, 0, R, Utc(1996, 12, 30, 17, 44), ""},
        {"vms seconds", "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)", 1,
         "CII-MANUAL.TEX", 0, 1, 0, 0, R, Utc(1996, 1, 29, 3, 33), ""},
        {"vms login", "LOGIN.COM;2 1/3 13-AUG-2002 11:22:33 [USER] (RWED,RWED,RE,)", 1, "LOGIN.COM", 0, 1, 0, 0, R,
         Utc(2002, 8, 13, 11, 22), ""},
        {"vms one line", "UCX$REXECD_STARTUP.LOG;1098  4/15  24-FEB-2003 13:17:24  [POSTWARE,LP]  (RWED,RWED,RE,)", 1,
         "UCX$REXECD_STARTUP.LOG", 0, 1, 0, 0, R, Utc(2003, 2, 24, 13, 17), ""},
        {"vms day 31 at 23:59", "LAST.DAT;1 1 31-DEC-1999 23:59 [X] (R)", 1, "LAST.DAT", 0, 1, 0, 0, R,
         Utc(1999, 12, 31, 23, 59), ""},
        {"vms midnight", "FIRST.DAT;1 1 1-JAN-2000 00:00 [X] (R)", 1, "FIRST.DAT", 0, 1, 0, 0, R, Utc(2000, 1, 1), ""},
        {"dos folder pm", "04-27-00  09:09PM       <DIR>          licensed", 1, "licensed", 1, 0, 0, 0, R,
         Utc(2000, 4, 27, 21, 9), ""},
        {"dos folder am", "07-18-00  10:16AM       <DIR>          pub", 1, "pub", 1, 0, 0, 0, R,
         Utc(2000, 7, 18, 10, 16), ""},
        {"dos file pm", "04-14-00  03:47PM                  589 readme.htm", 1, "readme.htm", 0, 1, 1, 589, R,
         Utc(2000, 4, 14, 15, 47), ""},
        {"dos P in name, 12-hour", "01-29-2011  11:48AM       <DIR>          Program Files", 1, "Program Files", 1, 0,
         0, 0, R, Utc(2011, 1, 29, 11, 48), ""},
        {"dos A and P in name, 12-hour", "10-23-2003  08:30PM                12345 Archive Photos.zip", 1,
         "Archive Photos.zip", 0, 1, 1, 12345, R, Utc(2003, 10, 23, 20, 30), ""},
        {"dos last minute", "12-31-99  11:59PM   1 end-of-century.txt", 1, "end-of-century.txt", 0, 1, 1, 1, R,
         Utc(1999, 12, 31, 23, 59), ""},
        {"dos 12 AM four-digit year", "02-28-2012  12:00AM         0 empty.txt", 1, "empty.txt", 0, 1, 1, 0, R,
         Utc(2012, 2, 28), ""},
        {"dos 12 PM", "06-30-2015  12:45PM        <DIR>          Noon", 1, "Noon", 1, 0, 0, 0, R,
         Utc(2015, 6, 30, 12, 45), ""},
        {"dos big size", "03-15-2018  07:05PM           5368709120 disk.img", 1, "disk.img", 0, 1, 1, 5368709120, R,
         Utc(2018, 3, 15, 19, 5), ""},
    });
}

// Numbers an entry keeps must be numbers, and dates and times real ones: a
// line with anything else is not an entry (the server sent no such file).
TEST_F(FtpParse, FieldsThatAreNotNumbersOrOutOfRange)
{
    // The start of a UNIX line up to the size. With "5 Aug 36 2001 x" added, the day is the one
    // thing wrong with the line, so a rejection can't come from another field. It is a std::string
    // so that + can join it to a literal.
    const std::string u = "-rw-r--r-- 1 owner group ";
    // Accepted rows stand next to rejected ones to mark the limits: Aug 31 is an entry and Aug 36
    // is not. The token right before the month has to be a number, which "staff-2 5 Mar" meets and
    // "group Mar" doesn't. Device numbers written as one token, "109,767", fail for the same
    // reason. In EPLF a later size replaces an earlier one, so "sx,s12" is accepted with 12.
    Check({
        // UNIX
        {"day 36", u + "5 Aug 36 2001 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"day 0", u + "5 Aug 0 2001 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"day 31", u + "5 Aug 31 2001 x", 1, "x", 0, 1, 1, 5, D, Utc(2001, 8, 31), ""},
        {"negative day", u + "5 Apr -7 18:09 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"hour 30", u + "5 Feb 23 30:01 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"hour 24", u + "5 Feb 23 24:00 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"minute 79", u + "5 Apr 7 18:79 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"minute 60 of H:MM", u + "5 Apr 7 8:60 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"letters in the time", u + "5 Apr 7 1x:15 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"letters in the year", u + "5 Apr 7 2OO1 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"a time of 6 characters is no year", u + "5 Apr 7 12:345 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"size with a colon", u + "119:26 Mar 3 2001 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"size with letters", u + "12ab Mar 3 2001 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"solaris device numbers in one token", "crw-rw-rw-   1 root     sys      109,767 Aug  3  2000 x", 0, "", 0,
         0, 0, 0, 0, 0, ""},
        {"a group name before the size is no size", "-rw-r--r-- 1 owner staff-2 5 Mar 3 2001 x", 1, "x", 0, 1, 1, 5,
         D, Utc(2001, 3, 3), ""},
        {"no size at all", "-rw-r--r-- 1 owner group Mar 3 2001 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        // MultiNet/VMS
        {"vms day 32", "X.TXT;1 1 32-MAR-2001 09:15 [X]", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"vms day with letters", "X.TXT;1 1 x9-MAR-2001 09:15 [X]", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"vms year with letters", "X.TXT;1 1 9-MAR-20O1 09:15 [X]", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"vms hour 25", "X.TXT;1 1 9-MAR-2001 25:15 [X]", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"vms minute 61", "X.TXT;1 1 9-MAR-2001 09:61:00 [X]", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"vms empty minute", "X.TXT;1 1 9-MAR-2001 09: [X]", 0, "", 0, 0, 0, 0, 0, 0, ""},
        // A long name wrapped onto two lines: neither line alone is an entry.
        {"vms wrapped name", "UCX$REXECD_STARTUP.LOG;1098", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"vms wrapped rest", "4/15  24-FEB-2003 13:17:24  [POSTWARE,LP]  (RWED,RWED,RE,)", 0, "", 0, 0, 0, 0, 0, 0,
         ""},
        {"vms wrapped rest untrimmed", "   4/15  24-FEB-2003 13:17:24  [POSTWARE,LP]  (RWED,RWED,RE,)", 0, "", 0, 0,
         0, 0, 0, 0, ""},
        // MS-DOS/Windows
        {"dos month 20", "20-13-10  01:00PM  5 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos month 0", "00-13-10  01:00PM  5 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos day 32", "01-32-10  01:00PM  5 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos year with letters", "01-02-1O  01:00PM  5 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos 13 PM", "01-02-10  13:00PM  5 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos hour 24", "01-02-10  24:00  5 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos minute 60", "01-02-10  01:60PM  5 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos minute with letters", "01-02-10  01:3xPM  5 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos size with a comma", "01-02-10  01:00PM  1,024 x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"dos size with letters", "01-02-10  01:00PM  12k x", 0, "", 0, 0, 0, 0, 0, 0, ""},
        // EPLF
        {"eplf size with letters", "+r,s12ab,\tx", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"eplf empty size", "+r,s,\tx", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"eplf the last size counts", "+r,sx,s12,\tx", 1, "x", 0, 1, 1, 12, 0, 0, ""},
    });
}

// Windows servers with a 24-hour clock (localised IIS, Windows CE) write no
// AM or PM: the minute ends at the blank, and names keep every character.
TEST_F(FtpParse, WindowsLinesWithA24HourClock)
{
    // Without AM or PM the hour stands as written: 12:30 remains 12:30 and 00:00 is midnight, with
    // no 12-hour correction. Names such as "PM.txt", "AM" and "P A" are there because a search for
    // an A or P beyond the minute would find one in the name, and then shift the hour or cut the
    // name.
    Check({
        {"folder", "09-13-10  13:08       <DIR>          Temp", 1, "Temp", 1, 0, 0, 0, R, Utc(2010, 9, 13, 13, 8), ""},
        {"file", "09-06-06  19:00                   69 desktop.ini", 1, "desktop.ini", 0, 1, 1, 69, R,
         Utc(2006, 9, 6, 19, 0), ""},
        {"folder name with a P", "09-13-10  13:08       <DIR>          Program Files", 1, "Program Files", 1, 0, 0, 0, R,
         Utc(2010, 9, 13, 13, 8), ""},
        {"file name with A and P", "05-20-19  00:05                 1234 Annual Plan.PDF", 1, "Annual Plan.PDF", 0, 1,
         1, 1234, R, Utc(2019, 5, 20, 0, 5), ""},
        {"name that is AM", "12-01-2020  23:59       <DIR>          AM", 1, "AM", 1, 0, 0, 0, R,
         Utc(2020, 12, 1, 23, 59), ""},
        {"noon stays noon", "01-01-21  12:30                    7 noon.txt", 1, "noon.txt", 0, 1, 1, 7, R,
         Utc(2021, 1, 1, 12, 30), ""},
        {"midnight", "01-01-21  00:00                    7 PM.txt", 1, "PM.txt", 0, 1, 1, 7, R, Utc(2021, 1, 1), ""},
        {"single blanks", "03-04-05 6:07 8 P A", 1, "P A", 0, 1, 1, 8, R, Utc(2005, 3, 4, 6, 7), ""},
        {"big file", "11-30-2015  21:45           5368709120 Backup Archive.vhd", 1, "Backup Archive.vhd", 0, 1, 1,
         5368709120, R, Utc(2015, 11, 30, 21, 45), ""},
        {"ends after the time", "09-13-10  13:08", 0, "", 0, 0, 0, 0, 0, 0, ""},
        {"ends after the folder marker", "09-13-10  13:08       <DIR>", 0, "", 0, 0, 0, 0, 0, 0, ""},
    });
}

// Only the given length is read: a line cut short inside a longer buffer is
// judged on its own bytes.
TEST_F(FtpParse, ReadsExactlyTheGivenLength)
{
    // The line has 43 bytes, and the last 9 are "-and-more". Passing 34 must therefore end the
    // name after "name", although the string goes on.
    std::string line = "-rw-r--r-- 1 o g 5 Mar 3 2001 name-and-more";
    struct ftpparse fp;
    // An ASSERT, because fp.name has no usable value if the line is rejected.
    ASSERT_EQ(ftpparse(&fp, line.data(), static_cast<int>(line.size()) - 9), 1);
    EXPECT_EQ(std::string(fp.name, static_cast<size_t>(fp.namelen)), "name");
    // The first 26 bytes stop after the first digit of the year, "Mar 3 2". A parser that looked
    // past the length would find the rest of the year and accept the line.
    EXPECT_EQ(ftpparse(&fp, line.data(), 26), 0); // ends inside the date
}

// Server bytes are untrusted: huge numbers, cut lines and noise must never
// read outside the line or overflow (this runs under the sanitizers too).
TEST_F(FtpParse, GarbageNeverCrashes)
{
    // Hand-made lines for the places where arithmetic or scanning can go wrong.
    // 9223372036854775807 is the largest signed 64-bit number, so adding 12 hours for PM to it
    // would overflow, and the value ending in 808 is already one too many. The line with NUL bytes
    // is built with an explicit length, since a std::string made from the bare literal would end
    // at the first NUL.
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
    // With a fixed seed each run produces the same lines, so a failure can be repeated. The
    // numbers are reduced with % and not with a standard distribution, whose results may differ
    // between libraries.
    std::mt19937 rng(1234);
    // Characters that have a role in the formats: the leading signs, separators, digits, and
    // letters from type flags, AM or PM and month names. Lines made from them get deeper into the
    // parser than evenly spread bytes would.
    const std::string alphabet = "-+dl;:<>0123456789 AaPpMm\t,/rsmiJjaAnN[]";
    for (int n = 0; n < 20000; ++n)
    {
        // Lengths run from 0 to 59, so empty and one-byte lines come up as well.
        std::string s(rng() % 60, ' ');
        // About one byte in four can have any value, NUL and those above 127 included; the others
        // come from the alphabet.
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
        // An empty line is passed as a null pointer with length 0, so the parser has to check the
        // length before it touches the buffer. Random lines may happen to be valid entries, and
        // then the result must still lie inside the line.
        if (ftpparse(&fp, buf.empty() ? nullptr : buf.data(), len) == 1)
        {
            // Checked before the range, because a negative length would move the end of the name
            // backwards and let the upper bound below pass.
            ASSERT_GE(fp.namelen, 0);
            // The end may be equal to the end of the buffer, since a name normally runs up to the
            // last byte of its line.
            ASSERT_TRUE(fp.name >= buf.data() && fp.name + fp.namelen <= buf.data() + len);
            // The id pointer is looked at only if the parser says that it found one; otherwise it
            // may still be indeterminate.
            if (fp.idtype)
            {
                ASSERT_TRUE(fp.id >= buf.data() && fp.id + fp.idlen <= buf.data() + len);
            }
        }
    }
}
} // namespace
