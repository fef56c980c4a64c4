#include "builder_package/blobs.h"

#include "system/scramble.h"
#include "system/sysfile.h"

#include <sys/mman.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <new>

namespace kroBlobs
{
namespace
{
// Large blobs (movies) are filled once, straight away: 2 MB pages take a
// five-hundredth of the page faults of 4 KB ones, which matters when a fault
// is dear. Only whole 2 MB pages inside the array are asked for.
void AdviseLargePages(uint8_t* data, int32_t n)
{
    constexpr uintptr_t kLarge = 2u << 20;
    if (n < static_cast<int32_t>(2 * kLarge))
        return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + static_cast<uintptr_t>(n)) & ~(kLarge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool ReadBytes(CSysFile& file, int32_t n, uint8_t*& data, int32_t& length)
{
    if (n <= 0)
        return true;
    if (n > file.BytesLeft())
        return false;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n]);
    AdviseLargePages(bytes.get(), n);
    if (file.Read(bytes.get(), n) != n)
        return false;
    data = bytes.release();
    length = n;
    return true;
}
} // namespace

bool ReadBlob(CSysFile& file, uint8_t*& data, int32_t& length)
{
    int32_t n;
    return file.ReadInt(n) && ReadBytes(file, n, data, length);
}

bool ReadBlobWithSecond(CSysFile& file, uint8_t*& data, int32_t& length, int32_t& second)
{
    int32_t n;
    return file.ReadInt(n) && file.ReadInt(second) && ReadBytes(file, n, data, length);
}

bool SkipBlobWithSecond(CSysFile& file)
{
    int32_t n, second;
    return file.ReadInt(n) && file.ReadInt(second) && file.Skip(n);
}

bool InflateScrambled(const uint8_t* stored, int32_t storedLength, int32_t rawLength, uint8_t add,
                      uint8_t*& data, int32_t& length)
{
    if (!stored || storedLength <= 0 || rawLength <= 0)
        return false;
    // Deflate expands at most about 1032 to 1; a larger declared size is a lie
    // and must not become a huge allocation.
    if (rawLength > static_cast<int64_t>(storedLength) * 1032 + 64)
        return false;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[storedLength]);
    kroScramble::XorRunPart(copy.get(), stored, storedLength, storedLength, add, 0);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[rawLength]);
    if (!out)
        return false;
    uLongf produced = static_cast<uLongf>(rawLength);
    if (uncompress(out.get(), &produced, copy.get(), static_cast<uLong>(storedLength)) != Z_OK)
        return false;
    data = out.release();
    length = static_cast<int32_t>(produced);
    return true;
}
} // namespace kroBlobs
