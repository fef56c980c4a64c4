// The page decoder on UTF-8, which most pages are and which takes a shorter
// way when the bytes are well formed: the same text either way.
#include "modules/browser/textdecode.h"

#include <gtest/gtest.h>

#include <string>

// Feeds a table of byte strings to kroText::Decode under three labels for UTF-8 and compares each
// result with the exact expected text. The flag passed along decides what a sequence cut off at
// the end becomes: "a\xe2\x82" gives "a" and U+FFFD when the text is complete, but just "a" when
// more may follow. A label that names no encoding must give no value, not an empty text.
TEST(PageTextDecoder, Utf8ReadsAsTheDecoderReadsIt)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // True when bytes is the complete text, false when it is what has arrived so far.
        bool whole;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"byte-order mark goes", "\xef\xbb\xbf<p>x</p>", true, "<p>x</p>"},
        {"a second mark stays", "\xef\xbb\xbf\xef\xbb\xbfx", true, "\xef\xbb\xbfx"},
        {"the mark alone", "\xef\xbb\xbf", true, ""},
        {"a malformed byte", "a\xff" "b", true, "a\xef\xbf\xbd" "b"},
        {"a surrogate", "a\xed\xa0\x80", true, "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"cut at the end of the whole text", "a\xe2\x82", true, "a\xef\xbf\xbd"},
        {"cut at the end of what has arrived", "a\xe2\x82", false, "a"},
        {"cut mark of what has arrived", "\xef\xbb", false, ""},
        {"NUL kept", std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"empty", "", true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const char* label : {"UTF-8", "utf8", "unicode-1-1-utf-8"})
        {
            const auto text = kroText::Decode(label, c.bytes, c.whole);
            ASSERT_TRUE(text.has_value()) << label;
            EXPECT_EQ(*text, c.text) << label;
        }
    }
    EXPECT_FALSE(kroText::Decode("no-such-encoding", "abc").has_value());
}
