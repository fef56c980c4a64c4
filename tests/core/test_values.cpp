#include "command.h"
#include "jsontext.h"
#include "module.h"
#include "sdk.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string Text(kroVariant v)
{
    std::string s = kroVariantStringify(v);
    kroVariantFree(v);
    return s;
}

kroVariant Obj(std::initializer_list<std::pair<const char*, kroVariant>> members)
{
    kroVariant o = kroVariantNewObject();
    for (auto& [k, v] : members)
        kroVariantObjectAdd(o, k, v);
    return o;
}
} // namespace

TEST(Values, TextForms)
{
    struct Case
    {
        kroVariant value;
        const char* text;
    } cases[] = {
        {kroVariantNewNull(), "null"},
        {kroVariantNewBoolean(1), "true"},
        {kroVariantNewBoolean(0x100), "false"}, // only the low byte counts
        {kroVariantNewInt(-42), "-42"},
        {kroVariantNewDouble(0.1), "0.100000"},
        {kroVariantNewDouble(2), "2.000000"},
        {kroVariantNewDouble(1e300), nullptr}, // checked below for length only
        {kroVariantNewString("a/b"), "\"a\\/b\""},
        {kroVariantNewString("\x01"), "\"\\u0001\""},
        {kroVariantNewString("\x0b\x0c\x1f"), "\"\\u000b\\u000c\\u001f\""},
        {kroVariantNewString("\b\t\n\r\"\\"), "\"\\b\\t\\n\\r\\\"\\\\\""},
        {kroVariantNewString("\x7f\xc3\xa9"), "\"\x7f\xc3\xa9\""},
        {kroVariantNewObject(), "{ }"},
        {kroVariantNewArray(), "[ ]"},
        {Obj({{"formId", kroVariantNewInt(0)}, {"swfName", kroVariantNewString("a")}}),
         "{ \"formId\": 0, \"swfName\": \"a\" }"},
        {Obj({{"k/\n", kroVariantNewNull()}}), "{ \"k\\/\\n\": null }"},
    };
    for (auto& c : cases)
    {
        std::string got = Text(c.value);
        if (c.text)
            EXPECT_EQ(got, c.text);
        else
            EXPECT_GT(got.size(), 300u);
    }
    kroVariant a = kroVariantNewArray();
    kroVariantArrayAdd(a, kroVariantNewInt(1));
    kroVariantArrayAdd(a, kroVariantNewInt(2));
    kroVariant inner = kroVariantNewArray();
    kroVariantArrayAdd(inner, kroVariantNewObject());
    kroVariantArrayAdd(a, inner);
    EXPECT_EQ(Text(a), "[ 1, 2, [ { } ] ]");
}

TEST(Values, ReAddedKeyMovesToTheEnd)
{
    kroVariant o = Obj({{"x", kroVariantNewInt(1)}, {"y", kroVariantNewInt(2)}});
    kroVariantObjectAdd(o, "x", kroVariantNewString("again"));
    EXPECT_EQ(Text(o), "{ \"y\": 2, \"x\": \"again\" }");
}

TEST(Values, GetterConversions)
{
    struct Case
    {
        const char* json;
        bool b;
        int i;
        double d;
    } cases[] = {
        {"true", true, 1, 1.0},       {"false", false, 0, 0.0},
        {"7", true, 7, 7.0},          {"0", false, 0, 0.0},
        {"-2.7", true, -2, -2.7},     {"0.0", false, 0, 0.0},
        {"\"false\"", true, 0, 0.0},  {"\"\"", false, 0, 0.0},
        {"\"12abc\"", true, 12, 12.0}, {"\" 3.5x\"", true, 3, 3.5},
        {"null", false, 0, 0.0},      {"{ }", false, 0, 0.0},
        {"[ 1 ]", false, 0, 0.0},     {"1e20", true, 2147483647, 1e20},
        {"5000000000", true, 2147483647, 5e9},
    };
    for (auto& c : cases)
    {
        kroVariant v = kroVariantDeStringify(c.json);
        EXPECT_EQ(kroVariantGetBoolean(v), c.b) << c.json;
        EXPECT_EQ(kroVariantGetInt(v), c.i) << c.json;
        EXPECT_DOUBLE_EQ(kroVariantGetDouble(v), c.d) << c.json;
        kroVariantFree(v);
    }
}

TEST(Values, GetStringOfOtherKinds)
{
    kroVariant five = kroVariantNewInt(5);
    EXPECT_STREQ(kroVariantGetString(five), "5");
    kroVariantFree(five);
    EXPECT_EQ(kroVariantGetString(kroVariantNewNull()), nullptr);
    kroVariant s = kroVariantNewString("h\xc3\xa9");
    EXPECT_STREQ(kroVariantGetString(s), "h\xc3\xa9");
    kroVariantFree(s);
}

// json-c keeps a parsed double's source text beside the value; reading such
// a value as text (as every text argument is read) must not take that for
// the runtime's own text.
TEST(Values, ParsedNumbersReadAsText)
{
    struct Case
    {
        const char* json;
        const char* text;
    } cases[] = {
        {"1.5", "1.500000"},     {"-0.0", "-0.000000"}, {"2e3", "2000.000000"},
        {"1.25E-1", "0.125000"}, {"7", "7"},
        // Infinities and NaN have no JSON text: null, as a movie's parser reads it.
        {"1e400", "null"},       {"-1e400", "null"},    {"-Infinity", "null"},
        {"Infinity", "null"},    {"NaN", "null"},
    };
    for (auto& c : cases)
    {
        const std::string call = std::string("[\"kro.X.y\",") + c.json + "]";
        kroVariant v = kroVariantDeStringify(call.c_str());
        ASSERT_NE(v, nullptr) << c.json;
        kroVariant arg = kroVariantArrayGetElement(v, 1);
        EXPECT_STREQ(kroVariantGetString(arg), c.text) << c.json;
        EXPECT_STREQ(kroVariantStringify(arg), c.text) << c.json; // written again
        EXPECT_EQ(kroVariantStringify(v), std::string("[ \"kro.X.y\", ") + c.text + " ]") << c.json;
        kroVariantFree(v);
    }
    // Made, not parsed: the same texts.
    EXPECT_EQ(Text(kroVariantNewDouble(-std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(Text(kroVariantNewDouble(std::nan(""))), "null");
}

TEST(Values, ArrayAccess)
{
    kroVariant a = kroVariantDeStringify("[1,\"two\",null]");
    ASSERT_EQ(kroVariantArrayLength(a), 3);
    EXPECT_EQ(kroVariantGetInt(kroVariantArrayGetElement(a, 0)), 1);
    EXPECT_STREQ(kroVariantGetString(kroVariantArrayGetElement(a, 1)), "two");
    EXPECT_EQ(kroVariantArrayGetElement(a, 2), nullptr);
    EXPECT_EQ(kroVariantArrayGetElement(a, 3), nullptr);
    EXPECT_EQ(kroVariantArrayGetElement(a, -1), nullptr);
    kroVariantFree(a);
    EXPECT_EQ(kroVariantArrayLength(nullptr), 0);
    EXPECT_EQ(kroVariantDeStringify("{not json"), nullptr);
}

namespace
{
kroVariant Echo(const vorn4CallInfo_t* info, int argc, kroVariant* argv)
{
    kroVariant o = kroVariantNewObject();
    kroVariantObjectAdd(o, "form", kroVariantNewInt(info->formId));
    kroVariantObjectAdd(o, "argc", kroVariantNewInt(argc));
    if (argc > 0)
        kroVariantObjectAdd(o, "first", kroVariantNewString(kroVariantGetString(argv[0])));
    return o;
}
kroVariant ReturnsNull(const vorn4CallInfo_t*, int, kroVariant*) { return nullptr; }
} // namespace

TEST(Proxy, SerialisesAndFreesTheResult)
{
    vorn4CallInfo_t info{};
    info.formId = 4;
    EXPECT_STREQ(ProxyCallback(ReturnsNull, &info, 0, nullptr), "null");
    kroVariant arg = kroVariantNewString("x");
    EXPECT_STREQ(ProxyCallback(Echo, &info, 1, &arg), "{ \"form\": 4, \"argc\": 1, \"first\": \"x\" }");
    kroVariantFree(arg);
}

TEST(Proxy, TwoThreadsEachKeepTheirOwnText)
{
    std::string a, b;
    auto run = [](int form, std::string& out)
    {
        vorn4CallInfo_t info{};
        info.formId = form;
        for (int i = 0; i < 2000; ++i)
        {
            const char* text = ProxyCallback(Echo, &info, 0, nullptr);
            std::string copy = text;
            if (copy != "{ \"form\": " + std::to_string(form) + ", \"argc\": 0 }")
            {
                out = copy;
                return;
            }
        }
        out = "ok";
    };
    std::thread t1(run, 1, std::ref(a)), t2(run, 2, std::ref(b));
    t1.join();
    t2.join();
    EXPECT_EQ(a, "ok");
    EXPECT_EQ(b, "ok");
}

TEST(Module, AddCommandGrowsByOneAndResetClears)
{
    module_t m{nullptr, nullptr, nullptr, 0};
    const char* name = "kro.Test.a";
    ModuleAddCommand(m, name, Echo, ProxyCallback);
    ModuleAddCommand(m, "kro.Test.b", Echo, ProxyCallback);
    ASSERT_EQ(m.numCommands, 2);
    EXPECT_EQ(m.pCommands[0].strName, name); // kept by pointer
    EXPECT_STREQ(m.pCommands[1].strName, "kro.Test.b");
    ModuleReset(m);
    EXPECT_EQ(m.pCommands, nullptr);
    EXPECT_EQ(m.numCommands, 0);
}

// A string made from its JSON text (as big texts are) reads, converts and
// serialises exactly as one made from its bytes, alone and inside containers.
TEST(Values, StringsMadeAsJsonTextReadLikeAnyOther)
{
    const std::string texts[] = {
        "", "12abc", "-2.5e3x", "false", "a/b \"q\" \\ \b\t\n\r\f\x01\x1f end",
        "Gr\u00fc\u00dfe \u2713 \U0001D11E", std::string(100000, 'x') + "/\"" + std::string(9, 'y'),
    };
    for (const std::string& text : texts)
    {
        kroVariant plain = kroVariantNewString(text.c_str());
        kroVariant made = kroVariantNewStringBytes(text);
        EXPECT_EQ(std::string(kroVariantStringify(made)), kroVariantStringify(plain)) << text.substr(0, 40);
        EXPECT_EQ(std::string(kroVariantGetString(made)), kroVariantGetString(plain)) << text.substr(0, 40);
        EXPECT_EQ(kroVariantGetInt(made), kroVariantGetInt(plain)) << text.substr(0, 40);
        EXPECT_EQ(kroVariantGetDouble(made), kroVariantGetDouble(plain)) << text.substr(0, 40);
        EXPECT_EQ(kroVariantGetBoolean(made), kroVariantGetBoolean(plain)) << text.substr(0, 40);
        EXPECT_TRUE(kroVariantIsString(made));

        kroVariant a = kroVariantNewArray(), b = kroVariantNewArray();
        kroVariantArrayAdd(a, plain);
        kroVariantArrayAdd(b, made);
        kroVariantArrayAdd(b, kroVariantNewStringBytes(text));
        kroVariantArrayAdd(a, kroVariantNewString(text.c_str()));
        std::string into = "old text";
        const std::string expected = kroVariantStringify(a);
        kroVariantStringifyInto(b, into);
        EXPECT_EQ(into, expected);
        kroVariantFree(a);

        // A top-level one hands its text over, and the buffer it leaves serves the next.
        kroVariantStringifyInto(kroVariantNewStringBytes(text), into);
        kroVariant again = kroVariantNewString(text.c_str());
        EXPECT_EQ(into, kroVariantStringify(again));
        kroVariantFree(again);
        EXPECT_TRUE(kroJsonBuffer().empty());
    }
    // The text ends at its first NUL, as a text made from a C string does.
    kroVariant cut = kroVariantNewStringBytes(std::string("ab\0cd", 5));
    EXPECT_STREQ(kroVariantStringify(cut), "\"ab\"");
    kroVariantFree(cut);
}

// Well-formed UTF-8 only; the extremes of each length are accepted.
TEST(Values, Utf8Validity)
{
    const struct
    {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii text, long enough for words", true},
        {"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf", true},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true},
        {std::string("a\0b", 3), true},
        {"\xc0\x80", false},         // overlong
        {"\xe0\x9f\xbf", false},     // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},
        {"12345678\xe2\x9c", false}, // cut short after a word of ASCII
        {"\x80", false},
        {"\xc3(", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kroUtf8Valid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

namespace
{
// Well-formed UTF-8 by the definition: each character decoded, in its
// shortest form, no surrogate, at most U+10FFFF.
bool Utf8ByDefinition(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        const uint32_t shortest = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < shortest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}
} // namespace

// Every byte and pair of bytes, and three- and four-byte sequences over
// every lead and second byte with the bytes after them at each edge of the
// ranges, at each place of a word of ASCII before and after.
TEST(Values, Utf8ValidityOfEverySequence)
{
    const unsigned edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    std::vector<std::string> sequences;
    for (unsigned a = 0; a < 256; ++a)
    {
        sequences.push_back(std::string(1, static_cast<char>(a)));
        for (unsigned b = 0; b < 256; ++b)
        {
            sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
            if (a < 0xE0)
                continue;
            for (unsigned c : edges)
            {
                sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                if (a >= 0xF0)
                    for (unsigned d : edges)
                        sequences.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                             static_cast<char>(d)});
            }
        }
    }
    size_t wrong = 0;
    for (const std::string& s : sequences)
    {
        const bool expected = Utf8ByDefinition(s);
        wrong += kroUtf8Valid(s) != expected;
        // The word readers meet the sequence at every place of a word; the
        // JSON writer that checks as it goes answers the same.
        for (size_t before : {3u, 8u, 13u})
        {
            const std::string text = std::string(before, 'a') + s + std::string(9, 'b');
            std::string json;
            if ((kroUtf8Valid(text) != expected || kroJsonAppendUtf8(json, text) != expected) && ++wrong <= 5)
                ADD_FAILURE() << testing::PrintToString(text);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The JSON text of every byte at every place of a word and of a block, beside the escapes
// written one byte at a time; the writer that checks UTF-8 as it goes writes
// the same up to the first NUL, or refuses what is not UTF-8.
TEST(Values, JsonEscapesAtEveryPlace)
{
    const auto byHand = testjson::Json;
    const std::string plain = "abcdefghijklmnopqrstuvwx\xc3\xa9yz";
    for (unsigned c = 0; c < 256; ++c)
        for (size_t at = 0; at <= plain.size(); ++at)
            // Long texts are written sixteen bytes at a time: the byte meets every place of a block.
            for (const std::string& text : {plain.substr(0, at) + static_cast<char>(c) + plain.substr(at),
                                            plain.substr(0, at) + static_cast<char>(c) + "\n\"" + plain,
                                            plain + plain.substr(0, at) + static_cast<char>(c) + "\\" + plain +
                                                plain})
            {
                std::string json;
                kroJsonAppendString(json, text);
                ASSERT_EQ(json, byHand(text)) << c << " at " << at;
                std::string checked = "x";
                const bool utf8 = kroJsonAppendUtf8(checked, text);
                ASSERT_EQ(utf8, kroUtf8Valid(text)) << c << " at " << at;
                if (utf8)
                    ASSERT_EQ(checked, "x" + byHand(text.substr(0, text.find('\0')))) << c << " at " << at;
            }
}

// Long texts are written sixty-four bytes at a time where the processor
// can: every byte meets every place of two such blocks, and texts that are
// escapes only grow the output many times over the room first made.
TEST(Values, JsonEscapesOfLongTexts)
{
    const auto byHand = testjson::Json;
    const auto check = [&]
    {
        for (unsigned c = 0; c < 256; ++c)
            for (size_t at = 0; at <= 130; ++at)
            {
                const std::string text = std::string(at, 'a') + static_cast<char>(c) + std::string(70, 'b');
                std::string json;
                kroJsonAppendString(json, text);
                ASSERT_EQ(json, byHand(text)) << c << " at " << at;
            }
        for (const char* unit : {"\x01", "\"", "\n", "/", "\x1f", "a\x01", "\xc3\xa9\\"})
            for (size_t count : {40, 64, 65, 300, 100000})
            {
                std::string text;
                while (text.size() < count)
                    text += unit;
                std::string json = "[1,";
                kroJsonAppendString(json, text);
                ASSERT_EQ(json, "[1," + byHand(text)) << testing::PrintToString(unit) << " " << count;
                std::string checked = "[1,";
                ASSERT_TRUE(kroJsonAppendUtf8(checked, text));
                ASSERT_EQ(checked, json);
            }
        // Runs of every length between escapes, of a megabyte of text.
        const std::string units[] = {"a", "b", "\xc3\xa9", "\xe2\x82\xac", "\n", "\"", "\x01", "/", "\\", " "};
        for (unsigned spread : {3u, 40u, 700u})
        {
            std::string text;
            uint32_t seed = spread;
            while (text.size() < (size_t(1) << 20))
            {
                seed = seed * 1664525u + 1013904223u;
                const unsigned pick = (seed >> 8) % (spread + 6);
                text += pick < 6 ? units[4 + pick] : units[pick % 4];
            }
            std::string json;
            kroJsonAppendString(json, text);
            ASSERT_TRUE(json == byHand(text)) << spread;
            std::string checked;
            ASSERT_TRUE(kroJsonAppendUtf8(checked, text));
            ASSERT_TRUE(checked == json) << spread;
        }
    };
    // The processor's widest blocks where it has them, and the sixteen-byte
    // ones of any other.
    for (bool wide : {true, false})
    {
        SCOPED_TRACE(wide ? "widest blocks" : "sixteen-byte blocks");
        kroUseWideEscapes(wide);
        check();
    }
    kroUseWideEscapes(true);
}

// Bytes that come in pieces (a file as it is read) are written as the whole
// is, split anywhere: inside a character, at a NUL, before a broken byte.
TEST(Values, JsonOfUtf8InPiecesSplitAnywhere)
{
    const std::string words = "a \"quoted\"\n and \\ slashed / text of more than a block ";
    const std::string texts[] = {
        "a\xc3\xa9" "b\xe2\x82\xac" "c\xf0\x9f\x98\x80" "d" + words + words,
        std::string("ab\xe2\x82\xac\0cd\xc3\xa9", 9) + words,
        std::string("ab\0c\xff", 5),
        words + "abc\xe2\x82",
        "ab\x80" "cd",
        "\xc0\xaf" + words,
        words + "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "",
    };
    for (const std::string& text : texts)
    {
        std::string whole = "x";
        const bool utf8 = kroJsonAppendUtf8(whole, text);
        // Pieces that end at each of the ends in turn, and the rest.
        const auto inPieces = [&](const std::vector<size_t>& ends)
        {
            std::string out = "x";
            kroJsonUtf8Writer writer(out);
            bool ok = true;
            size_t from = 0;
            for (size_t end : ends)
            {
                ok = writer.Add(std::string_view(text).substr(from, end - from), false) && ok;
                from = end;
            }
            ok = writer.Add(std::string_view(text).substr(from), true) && ok;
            EXPECT_EQ(ok, utf8) << testing::PrintToString(text);
            EXPECT_EQ(out, utf8 ? whole : "x") << testing::PrintToString(text);
        };
        std::vector<size_t> bytewise;
        for (size_t end = 0; end <= text.size(); ++end)
        {
            inPieces({end});
            inPieces({end, end}); // an empty piece between
            bytewise.push_back(end);
        }
        inPieces(bytewise);
    }
}

namespace
{
// Everything a handler can read of a value, as one text.
std::string Readings(kroVariant v)
{
    if (!v)
        return "(none)";
    std::string out = kroVariantStringify(v);
    const int n = kroVariantArrayLength(v);
    for (int i = 0; i < n; ++i)
    {
        kroVariant e = kroVariantArrayGetElement(v, i);
        const char* s = kroVariantGetString(e);
        out += "|" + std::string(s ? s : "(null)") + "|" + std::string(kroVariantGetStringView(e)) + "|" +
               std::to_string(kroVariantGetInt(e)) + "|" +
               std::to_string(kroVariantGetDouble(e)) + "|" + (kroVariantGetBoolean(e) ? "t" : "f");
    }
    return out;
}
} // namespace

// Big strings of a command's array are read beside json-c, and every text
// reads exactly as json-c alone reads it: escapes, the ones json-c reads its
// own way or refuses, strings elsewhere than the top-level array, and texts
// that are not plain JSON.
TEST(Values, BigStringsReadAsJsonCReadsThem)
{
    const std::string big(40, 'x');
    const std::string cases[] = {
        "[\"kro.FileSystem.saveFile\",0,\"/tmp/a\",\"" + big + "\"]",
        "[\"" + big + "\", \"" + big + "y\" , 12, \"short\", \"" + big + "\"]",
        " [ \"" + big + "a\\n\\t\\r\\b\\f\\\"\\\\\\/ \\u00e9\\u2713\\u00E9 \\u0041 end\" ] ",
        "[\"Gr\xc3\xbc\xc3\x9f" + big + "\xe2\x9c\x93\", \"12" + big + "\", \"0" + big + "\"]",
        "[\"" + big + "\\\\\", \"" + big + "\\\\\\\"\\\\\"]", // escaped backslashes before the closing quote
        "[\"" + big + "\\ud834\\udd1e\"]",                     // a surrogate pair
        "[\"" + big + "\\ud834 lone\"]",                       // a lone surrogate
        "[\"" + big + "\\u0000cut\"]",                         // NUL
        "[\"" + big + "\\q\"]",                                // an escape json-c refuses
        "[\"" + big + "\\u12G4\"]",                            // bad hex
        "[\"" + big + "\\u12\"]",                              // cut short
        "[\"" + big + "\x01\n raw controls\"]",
        "[[\"" + big + "\"], {\"k\": \"" + big + "\"}, \"" + big + "\"]",
        "{\"k\": \"" + big + "\"}",
        "\"" + big + "\"",
        "[\"" + big + "\"] trailing words",
        "[\"" + big + "\"] [\"" + big + "\"]",
        "[\"" + big + "\", /* a comment, \"x\" */ \"" + big + "\"]",
        "['single', \"" + big + "\"]",
        "[\"" + big + "\" \"" + big + "\"]",
        "[,\"" + big + "\"]",
        "[\"" + big + "\",]",
        "[\"" + big + "\", : \"" + big + "\"]",
        "[\"" + big + "\"",
        "[\"" + big,
        "[\"" + big + "\"]]",
        "[true, null, -1.5e2, \"" + big + "\", false]",
    };
    for (const std::string& text : cases)
    {
        kroVariant lifted = kroVariantDeStringifyLifting(text.c_str(), 16);
        kroVariant plain = kroVariantDeStringifyLifting(text.c_str(), std::numeric_limits<size_t>::max());
        EXPECT_EQ(Readings(lifted), Readings(plain)) << text;
        kroVariantFree(lifted);
        kroVariantFree(plain);
    }
}

// A big argument's memory serves the next big text on the thread.
TEST(Values, BigStringsKeepTheirMemory)
{
    const std::string text = "[\"kro.x\", \"" + std::string(1 << 20, 'a') + "\"]";
    kroVariant first = kroVariantDeStringify(text.c_str());
    ASSERT_EQ(std::string(kroVariantGetString(kroVariantArrayGetElement(first, 1))), std::string(1 << 20, 'a'));
    const void* memory = kroVariantGetString(kroVariantArrayGetElement(first, 1));
    kroVariantFree(first);
    std::string buffer = kroJsonBuffer(1 << 20);
    EXPECT_EQ(static_cast<const void*>(buffer.data()), memory);
    kroJsonBufferKeep(std::move(buffer));
    kroVariant second = kroVariantDeStringify(text.c_str());
    EXPECT_EQ(static_cast<const void*>(kroVariantGetString(kroVariantArrayGetElement(second, 1))), memory);
    kroVariantFree(second);
}

namespace
{
// A value nested `depth` levels deep as json-c counts them (each container a
// level, the scalars of the innermost one more), arrays and objects in turn,
// in the runtime's text form.
std::string Nested(int depth)
{
    std::string open, close;
    for (int level = 1; level < depth - 1; ++level)
    {
        open += level % 2 ? "[ " : "{ \"k\": ";
        close.insert(0, level % 2 ? " ]" : " }");
    }
    return open + "[ 1, \"leaf\" ]" + close;
}
} // namespace

// Trees and scene graphs nest deeper than json-c's own default of 32 levels:
// they read and write back whole. A text nested beyond any value is refused
// (json-c keeps its levels on the heap, so it never overflows the stack).
TEST(Values, DeeplyNestedValues)
{
    // The depths below lie beyond json-c's default limit.
    json_object* deepest = json_tokener_parse(Nested(32).c_str());
    EXPECT_TRUE(deepest);
    json_object_put(deepest);
    EXPECT_FALSE(json_tokener_parse(Nested(33).c_str()));
    for (int depth : {32, 33, 64, 512})
    {
        SCOPED_TRACE(depth);
        const std::string text = Nested(depth);
        kroVariant value = kroVariantDeStringify(text.c_str());
        ASSERT_TRUE(value);
        EXPECT_EQ(kroVariantStringify(value), text);
        kroVariantFree(value);
        // Also as the argument of a call beside a big string, which takes the
        // other way through the reader (the call's array is one level more).
        const std::string argument = Nested(depth - 1);
        const std::string call = "[\"kro.x\", \"" + std::string(100000, 'a') + "\", " + argument + "]";
        kroVariant withBig = kroVariantDeStringify(call.c_str());
        ASSERT_TRUE(kroVariantIsArray(withBig));
        EXPECT_EQ(kroVariantStringify(kroVariantArrayGetElement(withBig, 2)), argument);
        EXPECT_EQ(kroVariantGetStringView(kroVariantArrayGetElement(withBig, 1)).size(), 100000u);
        kroVariantFree(withBig);
    }
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(100000, '}');
    const std::string refused[] = {
        std::string(100000, '['),
        std::string(100000, '[') + std::string(100000, ']'),
        objects,
        "[\"kro.x\", \"" + std::string(100000, 'a') + "\", " + std::string(100000, '[') + std::string(100000, ']') + "]",
    };
    for (const std::string& text : refused)
        EXPECT_EQ(kroVariantDeStringify(text.c_str()), nullptr) << text.substr(0, 40);
}

// Apart from the depth, texts read exactly as json-c's plain parser reads
// them: what follows a complete value is ignored, what it refuses is refused.
TEST(Values, TextsReadAsJsonCReadsThem)
{
    const char* texts[] = {"[1] x",   "[1]]",  "[1] [2]", "  [1]  ", "[1",       "",     "   ",      "nul",
                           "1",       "\"a\"", "[1,]",    "[,1]",    "/*c*/[1]", "[1]//", "{'a':1}", "[\"\\u00e9\"]",
                           "[1.5e3]", "[NaN]", "[tru]",   "[1 2]",   "\xef\xbb\xbf[1]"};
    for (const char* text : texts)
    {
        json_object* expected = json_tokener_parse(text);
        kroVariant got = kroVariantDeStringify(text);
        EXPECT_EQ(got == nullptr, expected == nullptr) << text;
        if (got && expected)
        {
            EXPECT_STREQ(kroVariantStringify(got), kroVariantStringify(expected)) << text;
        }
        kroVariantFree(got);
        json_object_put(expected);
    }
}

// Strings made from big texts are kept as their JSON: they read, convert and
// serialise as json-c's own strings do, on both sides of the size from which
// they are kept so, also inside containers and handed over whole.
TEST(Values, BigStringsMadeFromTextReadAsTheirBytes)
{
    const std::string piece = "12 Gr\u00fc\u00dfe \u2713 \U0001D11E \"q\" a/b \\ \t\r\n\x01\x1f\x7f ";
    for (const size_t size : {size_t(64 << 10) - 1, size_t(64 << 10), size_t(64 << 10) + 1, size_t(3 << 20) + 7})
    {
        std::string text;
        while (text.size() < size)
            text += piece;
        text.resize(size);
        // A text cut within a character is still taken as its bytes.
        const std::string json = testjson::Json(text);
        kroVariant v = kroVariantNewString(text.c_str());
        EXPECT_TRUE(kroVariantIsString(v));
        EXPECT_TRUE(kroVariantStringify(v) == json) << size;
        EXPECT_TRUE(kroVariantGetString(v) == text) << size;
        EXPECT_EQ(kroVariantGetStringView(v).size(), size);
        EXPECT_TRUE(kroVariantGetBoolean(v));
        EXPECT_EQ(kroVariantGetInt(v), 12);
        EXPECT_EQ(kroVariantGetDouble(v), 12.0);
        // Written again after a read, the same.
        EXPECT_TRUE(kroVariantStringify(v) == json) << size;
        kroVariant a = kroVariantNewArray();
        kroVariantArrayAdd(a, v);
        kroVariantArrayAdd(a, kroVariantNewString(text.c_str()));
        EXPECT_TRUE(Text(Obj({{"k", a}})) == "{ \"k\": [ " + json + ", " + json + " ] }") << size;
        std::string into = "old";
        kroVariantStringifyInto(kroVariantNewString(text.c_str()), into);
        EXPECT_TRUE(into == json) << size;
    }
    // A big text's memory is kept when its value is freed, for the next.
    const std::string big(1 << 20, 'b');
    kroVariant first = kroVariantNewString(big.c_str());
    const void* memory = kroVariantStringify(first);
    kroVariantFree(first);
    kroVariant second = kroVariantNewString(big.c_str());
    EXPECT_EQ(static_cast<const void*>(kroVariantStringify(second)), memory);
    kroVariantFree(second);
}
