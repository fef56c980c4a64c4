// Reads one line of an FTP LIST reply: EPLF, UNIX ls -l, MultiNet/VMS and
// MS-DOS/Windows formats.
#pragma once

#include <ctime>

struct ftpparse
{
    char* name;      // into the line, not NUL-terminated
    int namelen;
    int flagtrycwd;  // may be a folder
    int flagtryretr; // may be a file
    int sizetype;    // 0 unknown, 1 bytes
    long size;
    int mtimetype;   // 0 unknown, 1 local, 2 remote to the minute, 3 remote to the day
    time_t mtime;    // seconds since 1970-01-01 00:00 UTC
    int idtype;      // 0 unknown, 1 unique on this server
    char* id;        // into the line, not NUL-terminated
    int idlen;
};

enum
{
    FTPPARSE_SIZE_UNKNOWN = 0,
    FTPPARSE_SIZE_BINARY = 1,
    FTPPARSE_MTIME_UNKNOWN = 0,
    FTPPARSE_MTIME_LOCAL = 1,
    FTPPARSE_MTIME_REMOTEMINUTE = 2,
    FTPPARSE_MTIME_REMOTEDAY = 3,
    FTPPARSE_ID_UNKNOWN = 0,
    FTPPARSE_ID_FULL = 1,
};

// 1 when the line (exactly length bytes, from line[0]) was recognised, else 0.
// The record is cleared first. Safe on any bytes.
int ftpparse(struct ftpparse* result, char* line, int length);

// Tests: the "now" against which dates without a year are placed; 0 goes
// back to the system clock.
void ftpparse_setnow(time_t now);
