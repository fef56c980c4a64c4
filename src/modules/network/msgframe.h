// Message frames of the file protocol: AD DE ED FE, 32-bit little-endian
// length, payload, ED FE AD DE, four zero bytes. The bytes are those other
// runtimes write with their socket layer's message calls.
#pragma once

#include <atomic>
#include <string>

namespace kroNetwork
{
// Sends one frame in a single buffer; false unless all of it was written.
bool WriteFrame(int fd, const void* data, size_t size, int timeoutMs);
bool WriteTextFrame(int fd, const std::string& utf8, int timeoutMs);

// Reads one frame, keeping at most capacity payload bytes and dropping the
// rest; false on a bad signature, a short read or the time-out.
bool ReadFrame(int fd, size_t capacity, int timeoutMs, std::string& payload,
               const std::atomic<bool>* stop = nullptr);

// A frame's text: its bytes up to the first NUL.
std::string FrameText(const std::string& payload);
} // namespace kroNetwork
