// The JSON text engine beneath the values: the bytes of JSON strings written
// and read, UTF-8 checked, and the memory that big texts are made in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Big texts travel as UTF-8 bytes: their JSON text is written once, while the
// text is made, and handed on without a copy.
//
// Well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF),
// the text that the runtime's string type accepts.
bool kroUtf8Valid(std::string_view bytes);
// Appends the bytes as a JSON string (quotes and escapes, as kroVariantStringify writes them).
void kroJsonAppendString(std::string& out, std::string_view utf8);
// The same of the bytes up to their first NUL, when all of them (the NUL
// and what follows it too) are well-formed UTF-8; else false, out as it was.
bool kroJsonAppendUtf8(std::string& out, std::string_view bytes);
// The same of bytes that come in pieces (a file as it is read), each piece
// checked and written while it is still in the cache.
class kroJsonUtf8Writer
{
public:
    explicit kroJsonUtf8Writer(std::string& out);
    // The next bytes; the string is closed after the last. False once the
    // bytes so far are not UTF-8: out is then as it was before the writer.
    bool Add(std::string_view bytes, bool last);

private:
    bool Take(std::string_view whole); // bytes of whole characters
    std::string& out_;
    size_t start_;
    char held_[4];        // the first bytes of a character that goes on in the next piece
    size_t heldSize_ = 0;
    bool ended_ = false;  // a NUL was met: the bytes after it are only checked
    bool failed_ = false;
};
// Whether long texts are escaped in the processor's widest blocks, where it
// has them (else sixteen bytes at a time), from now on; answers whether
// they were. Set once, before other threads write JSON (tests run both ways).
bool kroUseWideEscapes(bool use);
// The same without the quotes.
void kroJsonAppendEscaped(std::string& out, std::string_view utf8);
// out = the content of one JSON string as kroJsonAppendString writes it.
void kroJsonUnescape(std::string_view json, std::string& out);
// An empty buffer for a JSON text (of `size` bytes when known); on a thread
// that made big texts before it keeps one's memory, so big replies and
// arguments do not map and fault fresh pages each time.
std::string kroJsonBuffer(size_t size = 0);
// Reserves room for a text of that size; the fresh memory of a big one is
// faulted in two-megabyte pages, not a fault every four kilobytes (the main
// cost of a big call on fresh memory).
void kroReserve(std::string& text, size_t size);
// A block of malloc's for a big text (of a megabyte or more, else the
// heap's), in such pages when it has any; freed with kroFreeBlock.
void* kroMallocHuge(size_t size);
// Frees a block of malloc's; the last big one kroMallocHuge handed out may be
// kept (one, of 64 MB at most) for the next.
void kroFreeBlock(void* block);
// Gives a big text's memory back for the next kroJsonBuffer on this thread.
void kroJsonBufferKeep(std::string buffer);
// After a value of `bytes` has been freed: when it was big and the memory
// the program keeps has grown by more than that since the last time, the
// heaps' free memory goes back to the system. Small ones cost nothing.
void kroGiveBackAfter(size_t bytes);
// Bounds the allocator's arenas (one per thread by default, each keeping its
// freed memory): the main thread's and one that the other threads share; and
// blocks of a megabyte or more go back to the system when they are freed.
void kroBoundArenas();

// For the value handle: the big strings of a command's text, read beside json-c.
namespace kroText
{
// A string literal of the top-level array: its place there and its bytes in the text, quotes included.
struct BigString
{
    size_t index, start, end;
};
// The string literals of at least `minimum` bytes that are elements of the
// text's top-level array; false when there are none or the text is not plain.
bool FindBigStrings(std::string_view json, size_t minimum, std::vector<BigString>& found);
// The content of a string literal as json-c reads it, into a kept buffer;
// false for what json-c refuses or reads its own way, which then goes through json-c.
bool DecodeString(std::string_view literal, std::string& out);
// Keeps a freed big text's memory for the next one on this thread, when it
// is worth keeping (buffer then holds a smaller one's, or none).
void Keep(std::string& buffer);
} // namespace kroText
