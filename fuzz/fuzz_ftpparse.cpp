// The FTP listing parser on one line of a server's LIST reply.
#include "modules/ftp/ftpparse.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<char> line(data, data + size); // exactly the line: any read past it is caught
    struct ftpparse fp;
    const int len = static_cast<int>(line.size());
    if (ftpparse(&fp, line.empty() ? nullptr : line.data(), len) == 1)
    {
        if (fp.namelen < 0 || fp.name < line.data() || fp.name + fp.namelen > line.data() + len)
            std::abort();
        if (fp.idtype && (fp.idlen < 0 || fp.id < line.data() || fp.id + fp.idlen > line.data() + len))
            std::abort();
    }
    return 0;
}
