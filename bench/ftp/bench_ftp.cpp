// A folder listing of 10,000 and of 100,000 lines of a UNIX server, read by a
// session into entries and into the command's answer, beside reading the same
// bytes from a file and splitting them into lines: time a line, and the peak
// memory the work adds as a multiple of the listing.
#include "../common/shortmode.h"
#include "modules/ftp/curlftp.h"
#include "modules/ftp/kroftp.h"
#include "sdk.h"

#include <wx/init.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
const int kRuns = bench::Pick(5, 1);

// ls -l lines: files and folders, a link, now and then a multi-byte name.
std::string Listing(int lines)
{
    std::string out = "total " + std::to_string(lines) + "\r\n";
    char line[256];
    for (int i = 0; i < lines; ++i)
    {
        const char* kind = i % 10 == 0 ? "drwxr-xr-x" : (i % 97 == 0 ? "lrwxrwxrwx" : "-rw-r--r--");
        const char* name = i % 7 == 0 ? "Gr\xc3\xbc\xc3\x9f" "e-" : "file-";
        std::snprintf(line, sizeof line, "%s   1 owner%-3d staff %12d %s %2d %s %s%06d.dat%s\r\n", kind, i % 50,
                      i * 37 % 100000000, i % 3 ? "Mar" : "Oct", 1 + i % 28, i % 2 ? "10:15" : " 2019", name, i,
                      i % 97 == 0 ? " -> target" : "");
        out += line;
    }
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::string bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    std::fseek(in, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(in)));
    std::fseek(in, 0, SEEK_SET);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    return bytes;
}

size_t SplitLines(const std::string& bytes)
{
    size_t lines = 0;
    for (const char* p = bytes.data(); (p = static_cast<const char*>(
                                           std::memchr(p, '\n', bytes.data() + bytes.size() - p))) != nullptr;
         ++p)
        ++lines;
    return lines;
}

long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1);
    return 0;
}

// Milliseconds, best of kRuns.
template <class Fn> double Best(Fn fn)
{
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// What one run of the work adds to the peak resident memory, in MB: run in a
// fresh process of this program, so that no memory freed before is reused.
double PeakMb(const char* work, const std::string& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], 1);
        close(fds[0]);
        execl("/proc/self/exe", "bench_ftp", "--peak", work, path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[64] = "";
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return n > 0 ? std::atof(buf) / 1024 : -1;
}

size_t g_checksum = 0;

// The session's whole work on a listing that has come in: entries, answer, its JSON text.
void Answer(std::string bytes)
{
    ftpListing_s listing;
    CurlFTP::ParseListing(std::move(bytes), true, wxString(), listing);
    kroVariant value = kroFTP::ListingValue(listing, false);
    g_checksum += std::strlen(kroVariantStringify(value));
    kroVariantFree(value);
}

// The child of PeakMb: one piece of work, then the kB it added to the peak.
int Peak(const std::string& work, const std::string& path)
{
    const long before = StatusKb("VmRSS:");
    if (work == "split")
        g_checksum += SplitLines(ReadFile(path));
    else if (work == "parse")
    {
        ftpListing_s parsed;
        CurlFTP::ParseListing(ReadFile(path), true, wxString(), parsed);
        g_checksum += parsed.entries.size();
    }
    else
        Answer(ReadFile(path));
    std::printf("%ld\n", StatusKb("VmHWM:") - before);
    return g_checksum ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    setenv("TZ", "UTC", 1);
    tzset();
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return Peak(argv[2], argv[3]);
    char folder[] = "/tmp/kro-bench-ftp-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    std::printf("ftp listing (UNIX ls -l lines), best of %d\n", kRuns);
    for (int lines : {bench::Pick(10000, 100), bench::Pick(100000, 1000)})
    {
        const std::string path = std::string(folder) + "/listing.txt";
        const std::string listing = Listing(lines);
        std::ofstream(path, std::ios::binary) << listing;
        const double mb = static_cast<double>(listing.size()) / (1 << 20);

        Answer(listing); // warm: the first run pays for pages and the time zone
        const double split = Best([&] { g_checksum += SplitLines(ReadFile(path)); });
        std::string copy;
        double parse = 1e300;
        for (int i = 0; i < kRuns; ++i)
        {
            copy = listing; // as the body arrives: already in memory
            const auto start = std::chrono::steady_clock::now();
            ftpListing_s parsed;
            CurlFTP::ParseListing(std::move(copy), true, wxString(), parsed);
            g_checksum += parsed.entries.size();
            parse = std::min(parse, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                               start).count());
        }
        const double answer = Best([&] { Answer(listing); });
        const double splitPeak = PeakMb("split", path);
        const double parsePeak = PeakMb("parse", path);
        const double answerPeak = PeakMb("answer", path);
        const double us = 1000.0 / lines;
        std::printf("%6d lines, %.1f MB:\n", lines, mb);
        std::printf("  reading the file and splitting it into lines: %7.1f ms (%.2f us a line), peak +%.1f MB "
                    "(%.2f x the listing)\n",
                    split, split * us, splitPeak, splitPeak / mb);
        std::printf("  the session parsing it into entries:          %7.1f ms (%.2f us a line), peak +%.1f MB "
                    "(%.2f x, reading included)\n",
                    parse, parse * us, parsePeak, parsePeak / mb);
        std::printf("  entries, the answer and its JSON text:        %7.1f ms (%.2f us a line), peak +%.1f MB "
                    "(%.2f x, reading included)\n",
                    answer, answer * us, answerPeak, answerPeak / mb);
        std::printf("  ratio parsing/reading and splitting: %.2f (target: parsing <= 2 us a line, memory <= 4 x)\n",
                    parse / split);
        unlink(path.c_str());
    }
    rmdir(folder);
    std::printf("[checksum %zu]\n", g_checksum);
    return 0;
}
