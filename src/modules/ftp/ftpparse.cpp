/*
 * Turns one line of a directory listing into a record: the line's first byte, or a semicolon in
 * it, picks a format, and that format's parser gets the whole line. The parsers fill the caller's
 * record as they go and point its name and id into the caller's line, so the line must outlive the
 * record, and the record counts only when the answer is 1. Dates end in Seconds, by way of totai
 * when the year is given and guesstai when it is not. Calls share the epoch offset, set once
 * before any parsing, and the test clock with its cached year.
 */
#include "modules/ftp/ftpparse.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
// Kept in lower case because getmonth works out the capitals from these letters. The index is the
// month counted from 0, as totai wants it.
const char* const g_months[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};

// Server bytes are untrusted: numbers wrap instead of overflowing, and dates
// are folded into a range where the arithmetic below cannot overflow.
const int64_t kDateLimit = 1000000000;

// At the limit, a billion years come to about 3.2e16 seconds, which a 64-bit integer holds with
// room to spare.
int64_t Clamp(int64_t v)
{
    return v < -kDateLimit ? -kDateLimit : (v > kDateLimit ? kDateLimit : v);
}

// Sums that wrap as getlong's numbers do, never overflowing.
long WrapAdd(long a, long b)
{
    return static_cast<long>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Digit by digit, without looking at the bytes: AllDigits checks the numbers
// an entry keeps.
long getlong(const char* buf, int len)
{
    // Unsigned because its overflow wraps, while signed overflow is undefined. A byte below '0'
    // gives a negative step, which wraps in the same way.
    uint64_t u = 0;
    while (len-- > 0)
        u = u * 10 + static_cast<uint64_t>(static_cast<int64_t>(*buf++ - '0'));
    return static_cast<long>(u);
}

// A number an entry keeps (size, date, time): digits and nothing else. A
// line with anything else there is not one the formats describe.
bool AllDigits(const char* buf, int len)
{
    // An empty field is no number, although getlong would read it as 0.
    if (len <= 0)
        return false;
    for (int k = 0; k < len; ++k)
        if (buf[k] < '0' || buf[k] > '9')
            return false;
    return true;
}

// Digits whose value lies from lo to hi, as a day, month, hour or minute must.
bool InRange(const char* buf, int len, long lo, long hi, long& value)
{
    if (!AllDigits(buf, len))
        return false;
    // The loop leaves as soon as v passes hi, so v never exceeds hi * 10 + 9 and a field of any
    // length cannot overflow it. Leading zeros are harmless: "007" is 7. The caller's value is
    // written even when the number turns out to be below lo, so use it only after a true answer.
    long v = 0;
    for (int k = 0; k < len; ++k)
        if ((v = v * 10 + (buf[k] - '0')) > hi)
            return false;
    value = v;
    return v >= lo;
}

// Seconds from 1970-01-01 to 00:00 UTC of the date; month counts from 0.
int64_t totai(int64_t year, int64_t month, int64_t mday)
{
    year = Clamp(year);
    month = Clamp(month);
    mday = Clamp(mday);
    // Division rounded down, so that months below 0 borrow a year: month -1 gives carry -1, which
    // makes it month 11 of the year before. Plain division would give 0 and leave the month
    // negative.
    int64_t carry = month >= 0 ? month / 12 : -((11 - month) / 12);
    year += carry;
    month -= carry * 12; // 0..11
    // Count from March so that the leap day ends the year.
    int64_t y = month < 2 ? year - 1 : year;
    int64_t m = month < 2 ? month + 10 : month - 2; // 0 = March
    // Eras are blocks of 400 years, each 146097 days long; taking 399 off a negative year rounds
    // down here too, which keeps yoe within 0..399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // The fraction yields the days before each month counted from March: 0 for March, 31 for
    // April, 61 for May. For 1970-01-01, y is 1969 and m is 10, so era is 4, yoe 369, doy 306 and
    // doe 135080; 584388 + 135080 - 719468 is day 0.
    int64_t doy = (153 * m + 2) / 5 + mday - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe - 719468;
    return days * 86400;
}

// Compares letter by letter in either case, so "Mar", "MAR" and "mar" all give 2. The -1 for
// anything else is what ParseUnix relies on to tell a size or group from the month.
int getmonth(const char* buf, int len)
{
    if (len != 3)
        return -1;
    for (int i = 0; i < 12; ++i)
    {
        bool same = true;
        for (int k = 0; k < 3 && same; ++k)
        {
            char c = buf[k];
            char m = g_months[i][k];
            same = c == m || c == m - 'a' + 'A';
        }
        if (same)
            return i;
    }
    return -1;
}

// What must be added to totai's seconds to get a time_t; it is 0 where time_t 0 is 1970-01-01
// 00:00 UTC, and stays 0 if gmtime_r fails.
int64_t g_base = 0;
std::once_flag g_baseOnce;

void initbase()
{
    std::call_once(g_baseOnce,
                   []
                   {
                       time_t zero = 0;
                       struct tm t;
                       if (!gmtime_r(&zero, &t))
                           return;
                       g_base = -(totai(t.tm_year + 1900, t.tm_mon, t.tm_mday) + t.tm_hour * 3600 +
                                  t.tm_min * 60 + t.tm_sec);
                   });
}

// 0 means the system clock is used.
std::atomic<int64_t> g_testNow{0};
std::atomic<int64_t> g_currentYear{INT64_MIN}; // still to be computed

// A time gmtime_r cannot express counts as 1970.
int64_t YearOf(int64_t when)
{
    time_t t = static_cast<time_t>(when);
    struct tm tm;
    return gmtime_r(&t, &tm) ? tm.tm_year + 1900 : 1970;
}

// Dates without a year lie less than 350 days before now (or after it).
int64_t guesstai(int64_t month, int64_t mday)
{
    int64_t now = g_testNow.load();
    if (now == 0)
        now = static_cast<int64_t>(time(nullptr));
    now -= g_base;
    // The cached year is only where the search starts, while now is read afresh each time. A
    // process that runs past New Year therefore still finds the right year, as the loop goes on to
    // later ones.
    int64_t year = g_currentYear.load();
    if (year == INT64_MIN)
    {
        year = YearOf(now);
        g_currentYear.store(year);
    }
    for (int64_t y = year - 1; y < year + 100; ++y)
    {
        int64_t t = totai(y, month, mday);
        // The first year that brings the date within 350 days wins. With now at 2024-03-10, "Dec
        // 25" is 76 days back in 2023 and stays there; "Mar 20" would be 356 days back, so it
        // becomes 2024-03-20, ten days ahead.
        if (now - t < 350 * 86400)
            return t;
    }
    return 0;
}

// Wrapping sum of seconds, so absurd hours or minutes cannot overflow.
time_t Seconds(int64_t day, long hour, long minute)
{
    uint64_t s = static_cast<uint64_t>(g_base) + static_cast<uint64_t>(day) +
                 static_cast<uint64_t>(hour) * 3600u + static_cast<uint64_t>(minute) * 60u;
    return static_cast<time_t>(static_cast<int64_t>(s));
}

// Facts follow the '+', each closed by a comma, and a tab starts the name. In "+s1024,r,\tnotes"
// the comma at 6 closes the size 1024, the one at 8 sets flagtryretr, and the name starts at 10. A
// line without a tab is refused.
int ParseEplf(struct ftpparse* fp, char* buf, int len)
{
    int i = 1;
    int sizeAt = 0, sizeLen = 0; // the size fact kept
    for (int j = 1; j < len; ++j)
    {
        if (buf[j] == '\t')
        {
            // Checked only here, so that when a line has several size facts the last one, whose
            // value was kept, is the one judged.
            if (fp->sizetype && !AllDigits(buf + sizeAt, sizeLen))
                return 0;
            fp->name = buf + j + 1;
            fp->namelen = len - j - 1;
            return 1;
        }
        if (buf[j] != ',')
            continue;
        switch (buf[i])
        {
        case '/':
            fp->flagtrycwd = 1;
            break;
        case 'r':
            fp->flagtryretr = 1;
            break;
        case 's':
            fp->sizetype = FTPPARSE_SIZE_BINARY;
            fp->size = getlong(buf + i + 1, j - i - 1);
            sizeAt = i + 1;
            sizeLen = j - i - 1;
            break;
        case 'm':
            fp->mtimetype = FTPPARSE_MTIME_LOCAL;
            fp->mtime = Seconds(getlong(buf + i + 1, j - i - 1), 0, 0);
            break;
        case 'i':
            fp->idtype = FTPPARSE_ID_FULL;
            fp->id = buf + i + 1;
            fp->idlen = j - i - 1;
            break;
        default:
            break;
        }
        // The next fact starts after the comma; i marks its letter and j looks for its end.
        i = j + 1;
    }
    return 0;
}

int ParseUnix(struct ftpparse* fp, char* buf, int len)
{
    if (buf[0] == 'd')
        fp->flagtrycwd = 1;
    if (buf[0] == '-')
        fp->flagtryretr = 1;
    // A link may lead to a file or a folder, so both are worth trying.
    if (buf[0] == 'l')
        fp->flagtrycwd = fp->flagtryretr = 1;

    // A state is the kind of token expected next. In "drwxr-xr-x 2 a b 512 Mar 5 12:30 docs", "b"
    // is first taken as the size, then 512 replaces it because it is no month, and "Mar" ends the
    // search. This is how lines with and without a group both fit.
    int state = 1;
    int i = 0;
    long size = 0;
    int sizeAt = 0, sizeLen = 0; // the token the size was last read from
    int month = 0;
    long mday = 0, hour = 0, minute = 0;
    for (int j = 1; j < len; ++j)
    {
        // Acts only on the first blank after a token, so runs of blanks count as one separator.
        if (buf[j] != ' ' || buf[j - 1] == ' ')
            continue;
        int tlen = j - i;
        switch (state)
        {
        case 1: // permissions
            state = 2;
            break;
        case 2: // link count, or a folder marker without owner
            state = (tlen == 6 && buf[i] == 'f') ? 4 : 3;
            break;
        case 3: // owner
            state = 4;
            break;
        case 4: // tentative size
            size = getlong(buf + i, tlen);
            sizeAt = i;
            sizeLen = tlen;
            state = 5;
            break;
        case 5:
            month = getmonth(buf + i, tlen);
            if (month >= 0)
                state = 6;
            else
            {
                size = getlong(buf + i, tlen);
                sizeAt = i;
                sizeLen = tlen;
            }
            break;
        case 6:
            if (!InRange(buf + i, tlen, 1, 31, mday))
                return 0;
            state = 7;
            break;
        case 7:
            // The field after the day is a time such as "9:05" or "12:30", whose year must be
            // guessed, or a year of four or more digits, which leaves the time of day unknown.
            if (tlen == 4 && buf[i + 1] == ':')
            {
                if (!InRange(buf + i, 1, 0, 23, hour) || !InRange(buf + i + 2, 2, 0, 59, minute))
                    return 0;
                fp->mtimetype = FTPPARSE_MTIME_REMOTEMINUTE;
                fp->mtime = Seconds(guesstai(month, mday), hour, minute);
            }
            else if (tlen == 5 && buf[i + 2] == ':')
            {
                if (!InRange(buf + i, 2, 0, 23, hour) || !InRange(buf + i + 3, 2, 0, 59, minute))
                    return 0;
                fp->mtimetype = FTPPARSE_MTIME_REMOTEMINUTE;
                fp->mtime = Seconds(guesstai(month, mday), hour, minute);
            }
            else if (tlen >= 4 && AllDigits(buf + i, tlen))
            {
                fp->mtimetype = FTPPARSE_MTIME_REMOTEDAY;
                fp->mtime = Seconds(totai(getlong(buf + i, tlen), month, mday), 0, 0);
            }
            else
                return 0;
            // Exactly one blank is skipped, so further blanks belong to the name. State 8 ignores
            // the rest of the line, which lets names contain blanks.
            fp->name = buf + j + 1;
            fp->namelen = len - j - 1;
            state = 8;
            break;
        default:
            break;
        }
        i = j + 1;
        while (i < len && buf[i] == ' ')
            ++i;
    }
    // The size is judged only now, since an earlier candidate may have been a group name that a
    // later token replaced.
    if (state != 8 || !AllDigits(buf + sizeAt, sizeLen))
        return 0;

    fp->sizetype = FTPPARSE_SIZE_BINARY;
    fp->size = size;
    if (buf[0] == 'l')
        for (int k = 0; k + 3 < fp->namelen; ++k)
            if (memcmp(fp->name + k, " -> ", 4) == 0)
            {
                fp->namelen = k;
                break;
            }
    if ((buf[1] == ' ' || buf[1] == '[') && fp->namelen > 3 && memcmp(fp->name, "   ", 3) == 0)
    {
        fp->name += 3;
        fp->namelen -= 3;
    }
    return 1;
}

// The scanning helpers of the two formats below: each answers false when it
// runs into the end of the line.
struct Cursor
{
    // j must be below len on entry to every method. After a false answer from one that ran out, j
    // equals len and buf[j] must not be read, so callers return at once.
    const char* buf;
    int len;
    int j;
    bool Until(char a, char b = '\0', char c = '\0') // to the next a (or b, or c)
    {
        while (buf[j] != a && (b == '\0' || buf[j] != b) && (c == '\0' || buf[j] != c))
            if (++j >= len)
                return false;
        return true;
    }
    bool Past(char c) // over a run of c
    {
        while (buf[j] == c)
            if (++j >= len)
                return false;
        return true;
    }
    bool Over(char c) // over one c, if there
    {
        return buf[j] != c || ++j < len;
    }
    bool UntilBlank() { return Until(' '); }
};

int ParseVms(struct ftpparse* fp, char* buf, int len, int semicolon)
{
    int i = semicolon;
    fp->name = buf;
    fp->namelen = i;
    // A name that is nothing but ".DIR" is kept whole, as cutting it would leave it empty.
    if (i > 4 && memcmp(buf + i - 4, ".DIR", 4) == 0)
    {
        fp->namelen -= 4;
        fp->flagtrycwd = 1;
    }
    else
        fp->flagtryretr = 1;

    Cursor c{buf, len, i};
    // Steps over the version and the field after it to reach the date. That field is not stored,
    // so sizetype stays unknown.
    if (!c.UntilBlank() || !c.Past(' ') || !c.UntilBlank() || !c.Past(' '))
        return 0;
    int start = c.j;
    long mday = 0, hour = 0, minute = 0;
    if (!c.Until('-') || !InRange(buf + start, c.j - start, 1, 31, mday))
        return 0;
    if (!c.Past('-'))
        return 0;
    start = c.j;
    if (!c.Until('-'))
        return 0;
    int month = getmonth(buf + start, c.j - start);
    if (month < 0 || !c.Past('-'))
        return 0;
    start = c.j;
    if (!c.UntilBlank() || !AllDigits(buf + start, c.j - start))
        return 0;
    long year = getlong(buf + start, c.j - start);
    if (!c.Past(' '))
        return 0;
    start = c.j;
    if (!c.Until(':') || !InRange(buf + start, c.j - start, 0, 23, hour))
        return 0;
    if (!c.Past(':'))
        return 0;
    start = c.j;
    // A colon or a blank must follow the minute, so seconds are dropped and a line that ends right
    // at the minute is refused.
    if (!c.Until(':', ' ') || !InRange(buf + start, c.j - start, 0, 59, minute))
        return 0;

    fp->mtimetype = FTPPARSE_MTIME_REMOTEMINUTE;
    fp->mtime = Seconds(totai(year, month, mday), hour, minute);
    return 1;
}

int ParseDos(struct ftpparse* fp, char* buf, int len)
{
    Cursor c{buf, len, 0};
    long month = 0, mday = 0, hour = 0, minute = 0;
    if (!c.Until('-') || !InRange(buf, c.j, 1, 12, month))
        return 0;
    if (!c.Past('-'))
        return 0;
    int start = c.j;
    if (!c.Until('-') || !InRange(buf + start, c.j - start, 1, 31, mday))
        return 0;
    if (!c.Past('-'))
        return 0;
    start = c.j;
    if (!c.UntilBlank() || !AllDigits(buf + start, c.j - start))
        return 0;
    long year = getlong(buf + start, c.j - start);
    // Short years are widened: 24 becomes 2024, 99 becomes 1999, and 100 becomes 2000. Four digits
    // stay as they are.
    if (year < 50)
        year = WrapAdd(year, 2000);
    if (year < 1000)
        year = WrapAdd(year, 1900);
    if (!c.Past(' '))
        return 0;
    start = c.j;
    if (!c.Until(':') || !InRange(buf + start, c.j - start, 0, 23, hour))
        return 0;
    if (!c.Past(':'))
        return 0;
    // The minute ends at an A or P of a 12-hour clock, or at the blank after
    // it on a 24-hour clock (whose names may hold an A or P of their own).
    start = c.j;
    if (!c.Until('A', 'P', ' ') || !InRange(buf + start, c.j - start, 0, 59, minute))
        return 0;
    if (buf[c.j] != ' ')
    {
        // Hour 12 is the first of its half-day: 12:10AM becomes 0:10, and 12:10PM becomes 0 and
        // then 12 again below. 02:15PM becomes 14:15, while 13:00PM would give 25 and is refused.
        if (hour == 12)
            hour = 0;
        if (!c.Over('A'))
            return 0;
        if (buf[c.j] == 'P')
        {
            hour += 12;
            if (hour > 23 || !c.Over('P'))
                return 0;
        }
        if (!c.Over('M'))
            return 0;
    }
    if (!c.Past(' '))
        return 0;
    // Only the '<' is looked at, whatever the marker says. A folder gets no size.
    if (buf[c.j] == '<')
    {
        fp->flagtrycwd = 1;
        if (!c.UntilBlank())
            return 0;
    }
    else
    {
        start = c.j;
        if (!c.UntilBlank() || !AllDigits(buf + start, c.j - start))
            return 0;
        fp->sizetype = FTPPARSE_SIZE_BINARY;
        fp->size = getlong(buf + start, c.j - start);
        fp->flagtryretr = 1;
    }
    if (!c.Past(' '))
        return 0;
    fp->name = buf + c.j;
    fp->namelen = len - c.j;
    fp->mtimetype = FTPPARSE_MTIME_REMOTEMINUTE;
    // The line counts months from 1 and totai from 0. ParseVms needs no such step, since getmonth
    // already counts from 0.
    fp->mtime = Seconds(totai(year, WrapAdd(month, -1), mday), hour, minute);
    return 1;
}
} // namespace

int ftpparse(struct ftpparse* fp, char* buf, int len)
{
    // Cleared before the checks, so even a null line leaves no old values behind. Two bytes are
    // the minimum because ParseUnix looks at buf[1].
    memset(fp, 0, sizeof(*fp));
    if (!buf || len < 2)
        return 0;
    initbase();

    switch (buf[0])
    {
    case '+':
        return ParseEplf(fp, buf, len);
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
    case '-':
        return ParseUnix(fp, buf, len);
    default:
        break;
    }
    // Looked for before the digit test, so that a VMS name may begin with a digit.
    const void* semi = memchr(buf, ';', static_cast<size_t>(len));
    if (semi)
        return ParseVms(fp, buf, len, static_cast<int>(static_cast<const char*>(semi) - buf));
    if (buf[0] >= '0' && buf[0] <= '9')
        return ParseDos(fp, buf, len);
    return 0;
}

void ftpparse_setnow(time_t now)
{
    // The clock is set before the year is dropped; the other way round, a parse running in between
    // could cache the year of the old clock.
    g_testNow.store(static_cast<int64_t>(now));
    g_currentYear.store(INT64_MIN);
}
