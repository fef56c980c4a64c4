// Bytes of a page to UTF-8 in the encoding the view decoded it with, in the
// runtime's own process, by the Encoding Standard's decoders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kroText
{
// The bytes read in the encoding named (document.characterSet, or any of
// its labels) as TextDecoder reads them: a leading byte-order mark of that
// encoding goes, a malformed sequence reads as U+FFFD. Nothing when the name
// names no encoding.
std::optional<std::string> Decode(std::string_view encoding, std::string_view bytes);
} // namespace kroText
