// Base64: the lenient decoder takes any text; encoding then decoding gives
// the bytes back.
#include "base64.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Base64::decode(bytes);
    if (Base64::decode(Base64::encode(bytes)) != bytes)
        std::abort();
    return 0;
}
