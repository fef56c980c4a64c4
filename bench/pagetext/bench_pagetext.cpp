// The page text reader on a MiB of bytes its encoding refuses, in each kind
// of encoding, beside what the reader took before it remembered the
// converter's answers (about five converter calls a refused sequence; best of
// 5 rounds on the 8-core build machine, quiet, RelWithDebInfo) and beside a
// MiB of plain ASCII in the same encoding, measured in the same run.
// Usage: bench_pagetext [rounds]   (default 5; the best round counts)
#include "modules/browser/pagetext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
const size_t kMiB = 1u << 20;

struct Page
{
    const char* what;
    const char* encoding;
    std::string unit; // repeated to a MiB
    double before;    // ms a MiB before
};

// The best of the rounds, in milliseconds a MiB.
double MsPerMiB(const std::string& bytes, const char* encoding, int rounds, size_t& length)
{
    double best = 1e30;
    for (int i = 0; i < rounds; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        length = kroBrowser::PageText(bytes, encoding).size();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        best = std::min(best, ms);
    }
    return best * double(kMiB) / double(bytes.size());
}

std::string Repeated(const std::string& unit)
{
    std::string bytes;
    bytes.reserve(kMiB + unit.size());
    while (bytes.size() < kMiB)
        bytes += unit;
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const Page pages[] = {
        {"bytes it lacks", "Shift_JIS", "\xff", 98.7},
        {"unmapped pairs", "Shift_JIS", "\x81\xad", 36.4},
        {"bytes it lacks", "windows-1255", "\xff", 102.1},
        {"bytes it lacks", "GBK", "\xff", 68.7},
        {"unmapped pairs", "EUC-KR", "\xc9\xa1", 26.5},
        {"lone surrogates", "UTF-16LE", std::string("\x00\xdc", 2), 22.7},
        {"eight-bit bytes", "ISO-2022-JP", "\x80", 97.2},
        {"bytes it lacks", "UTF-8", "\xff", 23.4},
    };
    std::printf("%-16s %-14s %12s %12s %12s\n", "page", "encoding", "ms/MiB", "before", "ASCII");
    bool ok = true;
    double worst = 0;
    for (const Page& p : pages)
    {
        size_t length = 0, asciiLength = 0;
        const double refused = MsPerMiB(Repeated(p.unit), p.encoding, rounds, length);
        const std::string ascii =
            Repeated(std::string(p.encoding).rfind("UTF-16", 0) == 0 ? std::string("a\0", 2)
                                                                     : std::string("a"));
        const double plain = MsPerMiB(ascii, p.encoding, rounds, asciiLength);
        ok = ok && length > 0 && asciiLength > 0;
        worst = std::max(worst, refused);
        std::printf("%-16s %-14s %12.1f %12.1f %12.1f\n", p.what, p.encoding, refused, p.before,
                    plain);
    }
    std::printf("slowest refused page %.1f ms/MiB; goal under 50 ms/MiB: %s\n", worst,
                worst < 50 ? "met" : "missed");
    return ok ? 0 : 1;
}
