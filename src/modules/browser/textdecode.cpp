#include "modules/browser/textdecode.h"

#include <cstddef>
#include <cstdint>

extern "C"
{
typedef void (*KroTextSink)(void* context, const uint8_t* text, size_t length);
bool kro_text_decode(const uint8_t* name, size_t nameLength, const uint8_t* data, size_t length,
                     bool last, KroTextSink sink, void* context);
}

std::optional<std::string> kroText::Decode(std::string_view encoding, std::string_view bytes,
                                           bool whole)
{
    std::string text;
    const auto sink = [](void* context, const uint8_t* data, size_t length)
    { static_cast<std::string*>(context)->assign(reinterpret_cast<const char*>(data), length); };
    if (!kro_text_decode(reinterpret_cast<const uint8_t*>(encoding.data()), encoding.size(),
                         reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), whole, sink,
                         &text))
        return std::nullopt;
    return text;
}
