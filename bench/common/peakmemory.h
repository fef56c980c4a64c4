// The peak resident memory of a stretch of work, from the kernel's high-water
// mark (reset at the start), above what was resident when it began.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace bench
{
inline long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

class PeakMemory
{
public:
    PeakMemory()
    {
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w"))
        {
            std::fputs("5", f);
            std::fclose(f);
        }
        m_start = StatusKb("VmRSS");
    }
    // Megabytes above the start.
    double Mb() const { return (StatusKb("VmHWM") - m_start) / 1024.0; }

private:
    long m_start;
};
} // namespace bench
