// The FTP listing parser on one line of a server's LIST reply, and the
// session's listing reader on the whole of the bytes as a listing.
#include "modules/ftp/curlftp.h"
#include "modules/ftp/ftpparse.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void CheckSpans(const ftpListing_s& listing)
{
    for (const ftpEntry_s& e : listing.entries)
        for (const ftpText_s& t : {e.name, e.attributes, e.owner, e.group})
        {
            const std::string& from = (t.at & ftpListing_s::kRecoded) ? listing.recoded : listing.bytes;
            const size_t at = t.at & ~ftpListing_s::kRecoded;
            if (at > from.size() || t.len > from.size() - at)
                std::abort();
        }
}
} // namespace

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
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (bool files : {true, false})
    {
        ftpListing_s listing;
        CurlFTP::ParseListing(bytes, files, wxString(), listing);
        CheckSpans(listing);
    }
    return 0;
}
