// A page's bytes read in the encoding WebKit names: the web's tables where
// they are not iconv's of the same name, one U+FFFD for each refused
// sequence, and the old UTF-8-else-Latin-1 reading for names it cannot use.
#include "modules/browser/pagetext.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace
{
using kroBrowser::PageText;

std::string Hex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text)
        out += std::string{digits[c >> 4], digits[c & 15], ' '};
    return out;
}

const std::string kFffd = "\xef\xbf\xbd";

struct Case
{
    const char* what;
    std::string bytes;
    const char* encoding;
    std::string want;
};

void ExpectRead(std::initializer_list<Case> cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(Hex(PageText(c.bytes, c.encoding)), Hex(c.want)) << c.what;
}
} // namespace

TEST(PageText, EachEncodingReadsAsTheWebReadsIt)
{
    ExpectRead({
        {"Shift_JIS", "<p>\x93\xfa\x96\x7b\x8c\xea</p>", "Shift_JIS",
         "<p>\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e</p>"},
        // ASCII stays ASCII (not yen and overline), the wave dash and circled
        // digits are Microsoft's, 0x80 is its own control.
        {"Shift_JIS as on the web", "\\~\x81\x60\x87\x40\xb1\x80", "Shift_JIS",
         "\\~\xef\xbd\x9e\xe2\x91\xa0\xef\xbd\xb1\xc2\x80"},
        {"name in any case", "\x82\xa0", "shift_jis", "\xe3\x81\x82"},
        {"windows-1252", "\x93q\x94 \x80 \x96 \xe9", "windows-1252",
         "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac \xe2\x80\x93 \xc3\xa9"},
        {"ISO-8859-1 reads as windows-1252", "\x93\x80\xe9\xff", "ISO-8859-1",
         "\xe2\x80\x9c\xe2\x82\xac\xc3\xa9\xc3\xbf"},
        {"windows-1252's holes are controls", "\x81\x8d\x8f\x90\x9d", "windows-1252",
         "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
        // What WebKit decides for a page that names nothing.
        {"valid UTF-8 under the default", "caf\xc3\xa9", "windows-1252", "caf\xc3\xa9"},
        {"UTF-8",
         "\xef\xbb\xbf"
         "caf\xc3\xa9 \xe2\x82\xac",
         "UTF-8",
         "\xef\xbb\xbf"
         "caf\xc3\xa9 \xe2\x82\xac"},
        {"NUL is a character", std::string("a\0b", 3), "UTF-8", std::string("a\0b", 3)},
        {"UTF-16LE", std::string("h\0\xe9\0", 4), "UTF-16LE", "h\xc3\xa9"},
        {"UTF-16BE", std::string("\0h\x30\x42", 4), "UTF-16BE", "h\xe3\x81\x82"},
        {"EUC-KR is the web's larger table", "\x8c\x63", "EUC-KR", "\xeb\x98\xa0"},
        {"GBK has four-byte codes", "\x81\x40\x81\x30\x81\x30", "GBK", "\xe4\xb8\x82\xc2\x80"},
        {"ISO-8859-8-I", "\xf9\xec\xe5\xed", "ISO-8859-8-I", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
        {"a name iconv has as it is", "\xc1", "KOI8-R", "\xd0\xb0"},
        {"no bytes", "", "Shift_JIS", ""},
    });
}

TEST(PageText, RefusedSequencesReadAsOneReplacementEach)
{
    ExpectRead({
        {"UTF-8 stray byte",
         "a\xff"
         "b",
         "UTF-8", "a" + kFffd + "b"},
        {"UTF-8 cut sequence", "\xe2\x82x\xe2\x82\xac", "UTF-8", kFffd + "x\xe2\x82\xac"},
        {"UTF-8 cut at the end", "ok\xf0\x9f\x98", "UTF-8", "ok" + kFffd},
        // Leads whose next byte is out of their range, and code points past
        // U+10FFFF, which glibc's converter would let through.
        {"UTF-8 out of range", "\xe0\x80\xed\xa0\xf4\x90", "UTF-8",
         kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
        {"UTF-8 past Unicode", "\xf8\xa0\xa0\xa0\xa0!", "UTF-8",
         kFffd + kFffd + kFffd + kFffd + kFffd + "!"},
        {"UTF-8 overlong", "\xc0\xaf", "UTF-8", kFffd + kFffd},
        // An unmapped pair takes a non-ASCII second byte along, not an ASCII one.
        {"Shift_JIS unmapped pair",
         "\x81\xad"
         "a",
         "Shift_JIS", kFffd + "a"},
        {"Shift_JIS pair with ASCII", "\x85\x40", "Shift_JIS", kFffd + "@"},
        {"Shift_JIS lead at the end", "\x82\xa0\x82", "Shift_JIS", "\xe3\x81\x82" + kFffd},
        {"Shift_JIS bytes it lacks", "\xa0\xfd\xff", "Shift_JIS", kFffd + kFffd + kFffd},
        {"UTF-16 lone surrogate",
         std::string("\x00\xd8"
                     "A\0",
                     4),
         "UTF-16LE", kFffd + "A"},
        {"UTF-16 odd byte", std::string("A\0B", 3), "UTF-16LE", "A" + kFffd},
        {"EUC-KR pair", "\xc9\xa1z", "EUC-KR", kFffd + "z"},
    });
}

TEST(PageText, NamesItCannotUseReadAsUtf8ElseLatin1)
{
    // No name, a name iconv lacks, and names that are no plain charset name.
    const char* names[] = {
        "",        "x-user-defined",   "replacement", "UTF-8//IGNORE", "../../UTF-8",
        "CP1252 ", "utf-8\ncharset=x", nullptr};
    for (const char** name = names; *name; ++name)
    {
        SCOPED_TRACE(*name);
        EXPECT_EQ(PageText("caf\xc3\xa9", *name), "caf\xc3\xa9");
        EXPECT_EQ(Hex(PageText("\xe9t\xe9\x80", *name)), Hex("\xc3\xa9t\xc3\xa9\xc2\x80"));
    }
    EXPECT_EQ(PageText("\xe9", std::string(300, 'A')), "\xc3\xa9");
}

TEST(PageText, LongPagesReadWhole)
{
    // More than one converter buffer, characters straddling its end, and a
    // refused byte far in.
    std::string bytes, want;
    for (int i = 0; i < 12000; ++i)
    {
        bytes += i % 3 ? "\x93\xfa" : "a";
        want += i % 3 ? "\xe6\x97\xa5" : "a";
    }
    bytes += "\xff"
             "end";
    want += kFffd + "end";
    EXPECT_EQ(PageText(bytes, "Shift_JIS"), want);
}
