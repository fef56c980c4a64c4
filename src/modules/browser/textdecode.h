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
// encoding goes, a malformed sequence reads as U+FFFD. Bytes that are not
// the whole text (what has arrived of a page) leave out a sequence they end
// inside, as the view does until the rest comes. Nothing when the name names
// no encoding.
std::optional<std::string> Decode(std::string_view encoding, std::string_view bytes,
                                  bool whole = true);
} // namespace kroText
