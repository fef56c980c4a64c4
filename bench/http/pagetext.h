// The page the getString benchmarks fetch: text of one- to three-byte
// characters with a few that JSON escapes, written to the HTTP service's folder.
#pragma once

#include <fstream>
#include <string>

namespace bench
{
inline void WritePageText(const std::string& path, size_t size)
{
    const std::string line = "Gr\u00fc\u00dfe \u2713 text of the page, \"quoted\" and a/b\n";
    std::string body;
    body.reserve(size + line.size());
    while (body.size() + line.size() <= size)
        body += line;
    body.append(size - body.size(), 'x');
    std::ofstream(path, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
}
} // namespace bench
