// The movie header reader on a whole file: every read lies inside the file
// and they are few; the same bytes behind a terabyte of media that is never
// read give the same answer.
#include "platform/movie/timescale.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// The bytes at `at` in a file of `size`; anything else read aborts.
class Checked : public platform::BoxSource
{
public:
    Checked(const uint8_t* data, size_t length, uint64_t at, uint64_t size, const uint8_t* head, size_t headLength)
        : m_data(data), m_length(length), m_at(at), m_size(size), m_head(head), m_headLength(headLength)
    {
    }
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, uint8_t* out, size_t n) override
    {
        if (n == 0 || n > 16 || offset > m_size || n > m_size - offset || ++reads > 2100)
            std::abort();
        if (offset + n <= m_headLength)
            std::memcpy(out, m_head + offset, n);
        else if (offset >= m_at && offset - m_at + n <= m_length)
            std::memcpy(out, m_data + (offset - m_at), n);
        else
            std::abort(); // the media
        return true;
    }
    int reads = 0;

private:
    const uint8_t* m_data;
    size_t m_length;
    uint64_t m_at, m_size;
    const uint8_t* m_head;
    size_t m_headLength;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Checked plain(data, size, 0, size, nullptr, 0);
    const uint32_t scale = platform::MovieHeaderTimeScale(plain);
    if (scale != platform::MovieHeaderTimeScale(data, size))
        std::abort();

    // A 64-bit media box of a terabyte first.
    const uint64_t media = (uint64_t(1) << 40) + 16;
    uint8_t head[16] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    for (int i = 0; i < 8; ++i)
        head[8 + i] = uint8_t(media >> (56 - 8 * i));
    Checked behind(data, size, media, media + size, head, sizeof head);
    // One box more on the way: a walk near the box limit may end sooner.
    if (platform::MovieHeaderTimeScale(behind) != scale && plain.reads < 900)
        std::abort();
    return 0;
}
