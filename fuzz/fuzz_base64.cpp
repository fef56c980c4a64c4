// Base64: the lenient decoder takes any text; encoding then decoding gives
// the bytes back, and the encoding is GLib's.
#include "base64.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Base64::decode(bytes);
    const std::string text = Base64::encode(bytes);
    gchar* glib = g_base64_encode(data, size);
    const bool same = text == glib;
    g_free(glib);
    if (!same || Base64::decode(text) != bytes)
        std::abort();
    return 0;
}
