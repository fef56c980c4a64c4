// The JSON text engine beneath the values: strings escaped and unescaped,
// UTF-8 checked, big string literals found beside json-c, and the memory that
// big texts are made in.
#include "sdktext.h"

#include <immintrin.h>
#include <malloc.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Memory of freed big texts, kept for the next ones on this thread: a call
// holds at most two at once (the command's text and its big argument, or a
// file's bytes and their JSON text). A plain pointer, so that values freed
// while the thread ends find it safely.
struct Spares
{
    std::string slot[2];
};
thread_local Spares* t_spares = nullptr;
struct SpareOwner
{
    ~SpareOwner()
    {
        delete t_spares;
        t_spares = nullptr;
    }
};
thread_local SpareOwner t_spareOwner;
constexpr size_t kSpareMinimum = size_t(64) << 10, kSpareLimit = size_t(256) << 20;

int Hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
}

void AppendCodePoint(std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends the content of a JSON string's text between its quotes. Strict:
// false for an escape json-c refuses and for those json-c reads its own way
// (surrogates, NUL); else lenient, for text that this file wrote.
bool AppendUnescaped(std::string_view json, std::string& out, bool strict)
{
    for (size_t i = 0; i < json.size(); ++i)
    {
        const size_t slash = json.find('\\', i);
        out.append(json.data() + i, (slash == std::string_view::npos ? json.size() : slash) - i);
        if (slash == std::string_view::npos || slash + 1 >= json.size())
            return slash == std::string_view::npos || !strict;
        i = slash + 1;
        switch (json[i])
        {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'f': out += '\f'; break;
        case 'u':
        {
            if (i + 4 >= json.size())
            {
                if (strict)
                    return false;
                break;
            }
            uint32_t c = 0;
            for (size_t k = 1; k <= 4; ++k)
            {
                if (strict && !std::isxdigit(static_cast<unsigned char>(json[i + k])))
                    return false;
                c = c << 4 | static_cast<uint32_t>(Hex(json[i + k]));
            }
            if (strict && (c == 0 || (c >= 0xD800 && c <= 0xDFFF)))
                return false;
            AppendCodePoint(out, c);
            i += 4;
            break;
        }
        case '"':
        case '/':
        case '\\': out += json[i]; break;
        default:
            if (strict)
                return false;
            out += json[i];
        }
    }
    return true;
}

// The content of a JSON string written by kroJsonAppendString.
void Unescape(std::string_view json, std::string& out)
{
    out.clear();
    if (json.size() < 2)
        return;
    out.reserve(json.size() - 2);
    AppendUnescaped(json.substr(1, json.size() - 2), out, false);
}

// Bytes that may stand outside strings in plain JSON; json-c reads more
// (comments, single quotes), and a text holding any of that is json-c's alone.
bool Plain(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':' || c == '+' || c == '-' ||
           c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
uint64_t ZeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

static_assert(std::endian::native == std::endian::little, "words are read with their first byte lowest");

// The high bits of the eight bytes that may need an escape: below 0x20, '"',
// '/' or '\\'. Bits above the lowest may be false; the lowest is exact, as a
// borrow only runs upwards from a byte that is flagged truly.
uint64_t EscapeMask(uint64_t w)
{
    return ((w - kOnes * 0x20) & ~w & kHighs) | ZeroBytes(w ^ (kOnes * '"')) | ZeroBytes(w ^ (kOnes * '/')) |
           ZeroBytes(w ^ (kOnes * '\\'));
}

// The byte after the run of bytes from `from` that need no escape.
size_t EscapeRunEnd(const char* s, size_t from, size_t len)
{
    size_t i = from;
    for (; len - i >= 8; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        if (const uint64_t mask = EscapeMask(word))
            return i + static_cast<size_t>(__builtin_ctzll(mask)) / 8;
    }
    for (; i < len; ++i)
    {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"' || c == '/' || c == '\\')
            break;
    }
    return i;
}

// The escape of each byte that needs one, stored whole: eight bytes at
// once, of which the first `size` count.
struct Escape
{
    char text[8];
    uint8_t size;
};

constexpr std::array<Escape, 256> MakeEscapes()
{
    std::array<Escape, 256> table{};
    const char hex[] = "0123456789abcdef";
    for (unsigned c = 0; c < 256; ++c)
    {
        Escape& e = table[c];
        e.text[0] = '\\';
        char named = 0;
        switch (c)
        {
        case '\b': named = 'b'; break;
        case '\t': named = 't'; break;
        case '\n': named = 'n'; break;
        case '\r': named = 'r'; break;
        case '"': named = '"'; break;
        case '/': named = '/'; break;
        case '\\': named = '\\'; break;
        }
        if (named)
        {
            e.text[1] = named;
            e.size = 2;
            continue;
        }
        e.text[1] = 'u', e.text[2] = '0', e.text[3] = '0';
        e.text[4] = hex[c >> 4], e.text[5] = hex[c & 15];
        e.size = 6;
    }
    return table;
}
constexpr std::array<Escape, 256> kEscapes = MakeEscapes();

// Bytes stored for one escape: room for that many must follow o.
constexpr size_t kEscapeStore = sizeof(Escape::text);

// Writes the escape of one byte that needs one at o; answers the end.
inline char* WriteEscape(char* o, unsigned char c)
{
    const Escape& e = kEscapes[c];
    std::memcpy(o, e.text, kEscapeStore);
    return o + e.size;
}

constexpr size_t kBlock = 16;

// Bit i for each byte i of the sixteen that needs an escape.
uint32_t EscapeBits(__m128i v)
{
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(control, marks)));
}

constexpr size_t kWideBlock = 64;
// The most a wide step writes: a block's bytes each escaped, and what its
// stores reach past that.
constexpr size_t kWideRoom = kWideBlock * 6 + kWideBlock + kEscapeStore;

// The bytes [from, to) of s, which need no escape, at o, whole blocks at a
// time (the last reaches up to a block past them); answers their end.
__attribute__((target("avx512f"))) inline char* CopyRun(const char* s, size_t from, size_t to, char* o)
{
    for (size_t k = from; k < to; k += kWideBlock)
        _mm512_storeu_si512(o + (k - from), _mm512_loadu_si512(s + k));
    return o + (to - from);
}

// The same sixty-four bytes at a time: the blocks are searched ahead of the
// writing and the runs between escapes copied a block at a time, so that a
// text with an escape every line does not wait on each escape's writing
// before it searches on. Works while the input has two blocks from i (reads
// may reach a block past a block searched) and the room before `end` a
// step's writing; answers the output's end, i the first byte not written.
__attribute__((target("avx512f,avx512bw"))) char* EscapeWide(const char* s, size_t len, size_t& i, char* o,
                                                              const char* end)
{
    const __m512i control = _mm512_set1_epi8(0x1F), quote = _mm512_set1_epi8('"'),
                  slash = _mm512_set1_epi8('/'), backslash = _mm512_set1_epi8('\\');
    size_t from = i, b = i;
    while (len - b >= 2 * kWideBlock && static_cast<size_t>(end - o) >= (b - from) + kWideRoom)
    {
        const __m512i v = _mm512_loadu_si512(s + b);
        uint64_t bits = _mm512_cmple_epu8_mask(v, control) | _mm512_cmpeq_epi8_mask(v, quote) |
                        _mm512_cmpeq_epi8_mask(v, slash) | _mm512_cmpeq_epi8_mask(v, backslash);
        while (bits != 0)
        {
            const size_t p = b + static_cast<size_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            o = CopyRun(s, from, p, o);
            o = WriteEscape(o, static_cast<unsigned char>(s[p]));
            from = p + 1;
        }
        b += kWideBlock;
    }
    // What is searched and not written yet, when there is room for it.
    if (static_cast<size_t>(end - o) >= (b - from) + kWideBlock)
    {
        o = CopyRun(s, from, b, o);
        from = b;
    }
    i = from;
    return o;
}

const bool g_canWiden = __builtin_cpu_supports("avx512bw");
bool g_wideEscapes = g_canWiden;

// A long text is written through a pointer into room made at once: sixteen
// bytes are stored whole and the output moves on to the first that needs an
// escape, so that a text with an escape every few words costs no call per run.
void AppendEscapedLong(std::string& out, const char* s, size_t len, bool quotes)
{
    const size_t at = out.size();
    // Room for a step's writing.
    constexpr size_t kRoom = kWideRoom + 1;
    // Room for an escape in every eighth byte, within the memory the buffer has when that holds the text.
    const size_t least = at + len + 2 + kRoom;
    size_t size = least + len / 8;
    if (out.capacity() >= least)
        size = std::min(size, out.capacity());
    out.resize(size);
    char* o = out.data() + at;
    if (quotes)
        *o++ = '"';
    for (size_t i = 0; i < len;)
    {
        if (static_cast<size_t>(out.data() + out.size() - o) < kRoom)
        {
            const size_t used = static_cast<size_t>(o - out.data());
            out.resize(std::max(out.size() + out.size() / 2, used + (len - i) + kRoom));
            o = out.data() + used;
        }
        if (g_wideEscapes && len - i >= 2 * kWideBlock)
        {
            o = EscapeWide(s, len, i, o, out.data() + out.size());
            continue;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (len - i >= kBlock)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            const uint32_t bits = EscapeBits(v);
            if (bits == 0)
            {
                o += kBlock, i += kBlock;
                continue;
            }
            const unsigned skip = static_cast<unsigned>(__builtin_ctz(bits));
            o += skip, i += skip;
            c = static_cast<unsigned char>(s[i]);
        }
        else if (c >= 0x20 && c != '"' && c != '/' && c != '\\')
        {
            *o++ = static_cast<char>(c);
            ++i;
            continue;
        }
        o = WriteEscape(o, c);
        ++i;
    }
    if (quotes)
        *o++ = '"';
    out.resize(static_cast<size_t>(o - out.data()));
}

void AppendEscaped(std::string& out, const char* s, size_t len, bool quotes = true)
{
    if (len >= 64)
        return AppendEscapedLong(out, s, len, quotes);
    out.reserve(out.size() + len + 2);
    if (quotes)
        out += '"';
    // Runs without escapes are found eight bytes at a time and copied whole.
    for (size_t i = 0; i < len;)
    {
        const size_t end = EscapeRunEnd(s, i, len);
        out.append(s + i, end - i);
        if (end == len)
            break;
        char escape[kEscapeStore];
        out.append(escape, WriteEscape(escape, static_cast<unsigned char>(s[end])));
        i = end + 1;
    }
    if (quotes)
        out += '"';
}
} // namespace

namespace kroText
{
void Keep(std::string& buffer)
{
    const size_t capacity = buffer.capacity();
    // Small ones come from the heap without faults anyway.
    if (capacity < kSpareMinimum || capacity > kSpareLimit)
        return;
    if (!t_spares)
    {
        (void)&t_spareOwner;
        t_spares = new Spares;
    }
    std::string* slot = t_spares->slot;
    std::string& smaller = slot[0].capacity() <= slot[1].capacity() ? slot[0] : slot[1];
    if (capacity > smaller.capacity())
        smaller.swap(buffer);
}

bool FindBigStrings(std::string_view json, size_t minimum, std::vector<BigString>& found)
{
    size_t depth = 0, index = 0;
    bool seenArray = false;
    for (size_t i = 0; i < json.size(); ++i)
    {
        const char c = json[i];
        if (c == '"')
        {
            size_t end = i + 1;
            for (;;)
            {
                end = json.find('"', end);
                if (end == std::string_view::npos)
                    return false;
                size_t slashes = 0; // the opening quote stops the count
                while (json[end - 1 - slashes] == '\\')
                    ++slashes;
                if (slashes % 2 == 0)
                    break;
                ++end;
            }
            ++end;
            if (depth == 1 && end - i >= minimum)
                found.push_back({index, i, end});
            i = end - 1;
        }
        else if (c == '[' || c == '{')
        {
            if (depth == 0 && (c != '[' || seenArray))
                return false;
            seenArray = true;
            ++depth;
        }
        else if (c == ']' || c == '}')
        {
            if (depth == 0)
                return false;
            --depth;
        }
        else if (c == ',')
            index += depth == 1;
        else if (!Plain(c))
            return false;
    }
    return !found.empty();
}

bool DecodeString(std::string_view literal, std::string& out)
{
    out = kroJsonBuffer(literal.size());
    return AppendUnescaped(literal.substr(1, literal.size() - 2), out, true);
}
} // namespace kroText

bool kroUtf8Valid(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

bool kroJsonAppendUtf8(std::string& out, std::string_view bytes)
{
    kroJsonUtf8Writer writer(out);
    return writer.Add(bytes, true);
}

kroJsonUtf8Writer::kroJsonUtf8Writer(std::string& out) : out_(out), start_(out.size()) { out_ += '"'; }

namespace
{
// The bytes of a character by its first byte (one for any other byte).
size_t Utf8Length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }
} // namespace

bool kroJsonUtf8Writer::Take(std::string_view whole)
{
    if (!kroUtf8Valid(whole))
    {
        out_.resize(start_);
        failed_ = true;
        return false;
    }
    // The text ends at its first NUL; the bytes after it must still be UTF-8.
    if (!ended_)
    {
        const size_t nul = whole.find('\0');
        ended_ = nul != std::string_view::npos;
        AppendEscaped(out_, whole.data(), std::min(nul, whole.size()), false);
    }
    return true;
}

bool kroJsonUtf8Writer::Add(std::string_view bytes, bool last)
{
    if (failed_)
        return false;
    if (heldSize_ > 0)
    {
        const size_t length = Utf8Length(static_cast<unsigned char>(held_[0]));
        const size_t take = std::min(length - heldSize_, bytes.size());
        if (take > 0)
            std::memcpy(held_ + heldSize_, bytes.data(), take);
        heldSize_ += take;
        bytes.remove_prefix(take);
        if (heldSize_ < length && !last)
            return true;
        if (!Take(std::string_view(held_, heldSize_)))
            return false;
        heldSize_ = 0;
    }
    size_t end = bytes.size();
    if (!last)
    {
        // A character whose last bytes have not come yet waits for them:
        // UTF-8 is checked a whole character at a time.
        for (size_t back = 1; back <= 3 && back <= end; ++back)
        {
            const auto c = static_cast<unsigned char>(bytes[end - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            if (Utf8Length(c) > back)
                end -= back;
            break;
        }
    }
    if (!Take(bytes.substr(0, end)))
        return false;
    heldSize_ = bytes.size() - end;
    if (heldSize_ > 0)
        std::memcpy(held_, bytes.data() + end, heldSize_);
    if (last)
        out_ += '"';
    return true;
}

bool kroUseWideEscapes(bool use)
{
    const bool was = g_wideEscapes;
    g_wideEscapes = use && g_canWiden;
    return was;
}

void kroJsonAppendString(std::string& out, std::string_view utf8) { AppendEscaped(out, utf8.data(), utf8.size()); }

void kroJsonAppendEscaped(std::string& out, std::string_view utf8)
{
    AppendEscaped(out, utf8.data(), utf8.size(), false);
}

void kroJsonUnescape(std::string_view json, std::string& out) { Unescape(json, out); }

namespace
{
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// Fresh memory of a big block is faulted in two-megabyte pages, not in
// four-kilobyte ones (a fault each, the main cost of a big call on fresh
// memory): advice for the whole pages of that size within it, before it is written.
void HugePages(void* block, size_t size)
{
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1), last = (start + size) & ~(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
} // namespace

void kroReserve(std::string& text, size_t size)
{
    if (size <= text.capacity())
        return;
    text.reserve(size);
    HugePages(text.data(), text.capacity());
}

namespace
{
// The plug-in frees each reply block it takes: the last big one handed out
// is known again when it comes back, and one such block is kept for the next
// big reply, which then faults no fresh pages (a fault zeroes each page).
constexpr size_t kKeptBlock = size_t(64) << 20;
// Blocks from this size on are the heap's no longer (see kroBoundArenas): such a block is kept.
constexpr size_t kBlockMinimum = size_t(1) << 20;
constexpr size_t kSmallPage = 4096;
std::mutex g_blocksMutex;
void* g_handed = nullptr;
size_t g_handedSize = 0;
void* g_spareBlock = nullptr;
size_t g_spareSize = 0;
} // namespace

void* kroMallocHuge(size_t size)
{
    if (size < kBlockMinimum)
        return std::malloc(size);
    // Whole pages, whole two-megabyte ones for a block that has any: the
    // part of it past the size would otherwise fault in small pages.
    const size_t page = size >= kHugePage ? kHugePage : kSmallPage;
    const size_t whole = (size + page - 1) & ~(page - 1);
    std::lock_guard<std::mutex> lock(g_blocksMutex);
    void* block = nullptr;
    // The kept block serves a reply that fills at least half of it.
    if (g_spareBlock && g_spareSize >= whole && g_spareSize <= 2 * whole)
    {
        block = std::exchange(g_spareBlock, nullptr);
        g_handedSize = g_spareSize;
    }
    else
    {
        std::free(std::exchange(g_spareBlock, nullptr));
        block = std::aligned_alloc(page, whole);
        if (block)
            HugePages(block, whole);
        g_handedSize = whole;
    }
    g_handed = block;
    return block;
}

void kroFreeBlock(void* block)
{
    {
        std::lock_guard<std::mutex> lock(g_blocksMutex);
        if (block && block == g_handed && g_handedSize <= kKeptBlock)
        {
            g_handed = nullptr;
            std::free(std::exchange(g_spareBlock, block));
            g_spareSize = g_handedSize;
            return;
        }
        if (block == g_handed)
            g_handed = nullptr;
    }
    std::free(block);
}

std::string kroJsonBuffer(size_t size)
{
    std::string buffer;
    if (t_spares)
    {
        // The smaller one if it holds the size, so that the bigger serves a bigger
        // text; the bigger when the size is not known.
        std::string* slot = t_spares->slot;
        const bool firstSmaller = slot[0].capacity() <= slot[1].capacity();
        std::string& smaller = firstSmaller ? slot[0] : slot[1];
        std::string& bigger = firstSmaller ? slot[1] : slot[0];
        buffer.swap(size != 0 && smaller.capacity() >= size ? smaller : bigger);
    }
    buffer.clear();
    kroReserve(buffer, size);
    return buffer;
}

void kroJsonBufferKeep(std::string buffer) { kroText::Keep(buffer); }

namespace
{
// The anonymous memory resident now (what the program keeps beside its files), in bytes; 0 when unknown.
size_t AnonResident()
{
    static const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t n = fd < 0 ? -1 : pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    unsigned long size = 0, resident = 0, shared = 0;
    if (std::sscanf(text, "%lu %lu %lu", &size, &resident, &shared) != 3 || shared > resident)
        return 0;
    static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (resident - shared) * page;
}

std::mutex g_giveBackMutex;
// The least memory kept after a big value since the heaps last gave theirs back.
size_t g_residentLeast = SIZE_MAX;
} // namespace

void kroGiveBackAfter(size_t bytes)
{
    if (bytes < kBlockMinimum)
        return;
    // Blocks of a megabyte or more went back when they were freed; what the
    // heaps keep of smaller ones is given back only once the memory kept has
    // grown by more than the value above the least it has been since the last
    // time, so that memory the next calls use again is not faulted afresh each time.
    std::lock_guard<std::mutex> lock(g_giveBackMutex);
    const size_t resident = AnonResident();
    if (resident == 0)
        return;
    g_residentLeast = std::min(g_residentLeast, resident);
    if (resident <= g_residentLeast + bytes)
        return;
    malloc_trim(0);
    g_residentLeast = AnonResident();
}

void kroBoundArenas()
{
    mallopt(M_ARENA_MAX, 2);
    // Fixed, not raised as big blocks come and go: a block of a megabyte or
    // more is mapped for itself and unmapped when freed (big texts that come
    // again live in the kept buffers and blocks above), and an arena gives
    // back the free memory at its end once that exceeds two megabytes.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kBlockMinimum));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kBlockMinimum));
}
