// A page's bytes read in the encoding WebKit names: the web's tables where
// they are not iconv's of the same name, one U+FFFD for each refused
// sequence in its place, nothing the converter holds back lost, and the old
// UTF-8-else-Latin-1 reading for names it cannot use.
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
        // What WebKit decides for a page that names nothing, and what the
        // view shows: the bytes of UTF-8 read in windows-1252 all the same.
        {"UTF-8 bytes under the default", "caf\xc3\xa9", "windows-1252", "caf\xc3\x83\xc2\xa9"},
        {"UTF-8 bytes under ISO-8859-1", "caf\xc3\xa9", "ISO-8859-1", "caf\xc3\x83\xc2\xa9"},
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
        // Runs of them, each one its own U+FFFD, and the text after them.
        {"Shift_JIS run", "\xff\xa0\x81\xad\xfd\x82\xa0", "Shift_JIS",
         kFffd + kFffd + kFffd + kFffd + "\xe3\x81\x82"},
        {"Shift_JIS run with its control", "\xff\x80\xff", "Shift_JIS", kFffd + "\xc2\x80" + kFffd},
        {"EUC-KR run", "\xc9\xa1\xc9\xa1\xffz", "EUC-KR", kFffd + kFffd + kFffd + "z"},
        {"UTF-16 run",
         std::string("\x00\xdc\x01\xdd"
                     "A\0",
                     6),
         "UTF-16LE", kFffd + kFffd + "A"},
        {"ISO-2022-JP eight-bit run",
         "a\x80\xff"
         "b",
         "ISO-2022-JP", "a" + kFffd + kFffd + "b"},
        {"UTF-8 run", "\xff\xfe\xc3x\xe2\x82\xff\xc3\xa9", "UTF-8",
         kFffd + kFffd + kFffd + "x" + kFffd + kFffd + "\xc3\xa9"},
    });
}

TEST(PageText, NothingHeldBackIsLostOrOutOfOrder)
{
    ExpectRead({
        // glibc's converters of these hold each letter back until they see
        // whether a mark follows; the web reads every byte on its own.
        {"windows-1258 ending in a letter", "letter", "windows-1258", "letter"},
        {"windows-1255 ending in a letter", "\xf9\xec\xe5\xed", "windows-1255",
         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
        {"windows-1255 refused byte after a letter", "\xf9\xff\xf9", "windows-1255",
         "\xd7\xa9" + kFffd + "\xd7\xa9"},
        {"windows-1255 refused bytes at the end", "\xec\xfb\xfc", "windows-1255",
         "\xd7\x9c" + kFffd + kFffd},
        {"windows-1258 marks stay apart", "a\xec", "windows-1258", "a\xcc\x81"},
        {"windows-1255 points stay apart", "\xe0\xc8", "windows-1255", "\xd7\x90\xd6\xb8"},
        {"windows-1258's holes are controls", "a\x81\x8a\x8d\x8e\x8f\x90\x9a\x9d\x9e",
         "windows-1258",
         "a\xc2\x81\xc2\x8a\xc2\x8d\xc2\x8e\xc2\x8f\xc2\x90\xc2\x9a\xc2\x9d\xc2\x9e"},
        {"windows-1255's holes are controls", "\xf9\x81\x8c\x9f", "windows-1255",
         "\xd7\xa9\xc2\x81\xc2\x8c\xc2\x9f"},
        // The same converter by iconv's own name reads through the stream.
        {"CP1258 ending in a letter", "letter", "CP1258", "letter"},
        {"CP1258 refused byte after a letter", "ab\x81", "CP1258", "ab" + kFffd},
        {"CP1258 letters around a refused byte",
         "ab\x81"
         "c",
         "CP1258", "ab" + kFffd + "c"},
        // A refused byte leaves ISO-2022-JP in the set it was in.
        {"ISO-2022-JP keeps its set", "\x1b$B\x30\x21\x80\x30\x21", "ISO-2022-JP",
         "\xe4\xba\x9c" + kFffd + "\xe4\xba\x9c"},
        {"ISO-2022-JP unfinished at the end", "\x1b$B\x30\x21\x30", "ISO-2022-JP",
         "\xe4\xba\x9c" + kFffd},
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

    // Runs of refused sequences longer than a converter buffer, between text.
    struct Long
    {
        const char* encoding;
        std::string refused, refusedRead, text, textRead;
    };
    const Long pages[] = {
        {"Shift_JIS", "\xff\x81\xad", kFffd + kFffd, "\x93\xfa", "\xe6\x97\xa5"},
        {"UTF-16LE", std::string("\x00\xdc", 2), kFffd, std::string("\xe5\x65", 2), "\xe6\x97\xa5"},
        {"windows-1255", "\xff", kFffd, "\xf9", "\xd7\xa9"},
        {"UTF-8", "\xff", kFffd, "\xe6\x97\xa5", "\xe6\x97\xa5"},
    };
    for (const Long& p : pages)
    {
        SCOPED_TRACE(p.encoding);
        std::string page, read;
        for (int run = 1; run < 6; ++run)
            for (int i = 0; i < run * 1500; ++i)
            {
                page += i % 700 ? p.refused : p.text;
                read += i % 700 ? p.refusedRead : p.textRead;
            }
        const std::string got = PageText(page, p.encoding);
        size_t same = 0;
        while (same < got.size() && same < read.size() && got[same] == read[same])
            ++same;
        EXPECT_EQ(got.size(), read.size());
        EXPECT_EQ(same, read.size()) << "from " << same << ": " << Hex(got.substr(same, 12))
                                     << "for " << Hex(read.substr(same, 12));
    }
}
