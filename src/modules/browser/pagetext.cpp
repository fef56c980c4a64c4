#include "modules/browser/pagetext.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
// What one U+FFFD takes the place of, when the converter refuses a sequence.
enum class Refused
{
    Start,    // the longest start that could still have become a sequence
    Pair,     // a lead byte of the converter's and a non-ASCII byte after it
    HighPair, // the same, with every byte 0x81-0xFE a lead
    Unit,     // one 16-bit unit
};

// How an encoding is decoded where the web's table is not iconv's table of
// the same name. The web reads windows-1252 for ISO-8859-1 and ASCII, and
// Microsoft's code page 932 for Shift_JIS. Other names go to iconv as they are.
struct Charset
{
    const char* web;       // the name WebKit gives
    const char* converter; // iconv's name
    Refused refused;
    // Bytes the converter refuses that the web reads as the control
    // character of the same number.
    const char* asControls;
    // glibc's converter holds a letter back to join it with the marks after
    // it, which the web keeps apart: each byte is read on its own.
    bool bytewise;
    // The converter keeps a shift state that a flush would reset; what is
    // held back before a refused sequence then stays where it is.
    bool shifts;
};

const char kHoles1252[] = "\x81\x8d\x8f\x90\x9d";
const Charset kCharsets[] = {
    {"windows-1252", "CP1252", Refused::Start, kHoles1252, false, false},
    {"ISO-8859-1", "CP1252", Refused::Start, kHoles1252, false, false},
    {"US-ASCII", "CP1252", Refused::Start, kHoles1252, false, false},
    {"Shift_JIS", "CP932", Refused::Pair, "\x80", false, false},
    // The web's tables of these are the larger ones of their families.
    {"GBK", "GB18030", Refused::HighPair, "", false, false},
    {"Big5", "BIG5-HKSCS", Refused::HighPair, "", false, false},
    {"EUC-KR", "CP949", Refused::HighPair, "", false, false},
    // The same letters as ISO-8859-8, in logical order: a name iconv lacks.
    {"ISO-8859-8-I", "ISO-8859-8", Refused::Start, "", false, false},
    {"windows-1255", "CP1255", Refused::Start, "\x81\x8a\x8c\x8d\x8e\x8f\x90\x9a\x9c\x9d\x9e\x9f",
     true, false},
    {"windows-1258", "CP1258", Refused::Start, "\x81\x8a\x8d\x8e\x8f\x90\x9a\x9d\x9e", true, false},
    {"ISO-2022-JP", "ISO-2022-JP", Refused::Start, "", false, true},
    {"UTF-16LE", "UTF-16LE", Refused::Unit, "", false, false},
    {"UTF-16BE", "UTF-16BE", Refused::Unit, "", false, false},
};
const Charset kPlain = {"", "", Refused::Start, "", false, false};

// Names as iconv takes them, and no more: letters, digits and - _ . :
bool PlainName(const std::string& name)
{
    return !name.empty() && name.size() <= 64 &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                  "0123456789-_.:") == std::string::npos;
}

const Charset* Known(const std::string& name)
{
    for (const Charset& c : kCharsets)
        if (g_ascii_strcasecmp(c.web, name.c_str()) == 0)
            return &c;
    return nullptr;
}

constexpr char kReplacement[] = "\xef\xbf\xbd";
// Longer than any sequence of iconv's encodings: bounds the look at a refused one.
constexpr size_t kLongestSequence = 8;

void AppendControl(std::string& out, unsigned char byte)
{
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

// What stands for a refused sequence whose first byte is `first`; true when
// that is the byte's control character, which stands for the byte alone.
bool AppendRefused(std::string& out, unsigned char first, const Charset& rules)
{
    const bool control = first >= 0x80 && std::strchr(rules.asControls, static_cast<char>(first));
    if (control)
        AppendControl(out, first);
    else
        out += kReplacement;
    return control;
}

// Opens a converter to UTF-8, closing it when done.
class Converter
{
public:
    explicit Converter(const char* from) : m_cd(g_iconv_open("UTF-8", from)) {}
    ~Converter()
    {
        if (ok())
            g_iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<GIConv>(-1); }
    GIConv get() const { return m_cd; }

    // Writes out what the converter holds back, which returns it to its first state.
    void Flush(std::string& out)
    {
        char buffer[64];
        gchar* o = buffer;
        gsize oLeft = sizeof buffer;
        g_iconv(m_cd, nullptr, nullptr, &o, &oLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
    }
    // The bytes, from a fresh start and with what is held back, as text;
    // false when they are not whole characters.
    bool Whole(const char* bytes, size_t length, std::string& out)
    {
        char buffer[64];
        g_iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        gchar* in = const_cast<gchar*>(bytes);
        gsize inLeft = length;
        gchar* o = buffer;
        gsize oLeft = sizeof buffer;
        if (g_iconv(m_cd, &in, &inLeft, &o, &oLeft) == static_cast<gsize>(-1))
            return false;
        out.assign(buffer, static_cast<size_t>(o - buffer));
        Flush(out);
        return true;
    }
    // Whether the bytes, from a fresh start, are the beginning of a sequence
    // that more bytes could finish.
    bool Unfinished(const char* bytes, size_t length) { return FirstFails(bytes, length, EINVAL); }
    // Whether the converter refuses the first sequence of the bytes.
    bool Refuses(const char* bytes, size_t length)
    {
        return FirstFails(bytes, std::min(length, kLongestSequence), EILSEQ);
    }

private:
    bool FirstFails(const char* bytes, size_t length, int why)
    {
        g_iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char out[64];
        gchar* in = const_cast<gchar*>(bytes);
        gsize inLeft = length;
        gchar* o = out;
        gsize oLeft = sizeof out;
        return g_iconv(m_cd, &in, &inLeft, &o, &oLeft) == static_cast<gsize>(-1) && errno == why &&
               in == bytes;
    }

    GIConv m_cd;
};

// How many bytes from `at` (of `left`) make the sequence the converter refused.
size_t RefusedLength(Converter& fresh, const char* at, size_t left, Refused refused)
{
    if (refused == Refused::Unit)
        return left > 1 ? 2 : 1;
    // The web's double-byte decoders take the byte after a lead along
    // unless it is ASCII.
    const unsigned char first = static_cast<unsigned char>(at[0]);
    if (refused == Refused::Pair || refused == Refused::HighPair)
    {
        const bool lead =
            refused == Refused::HighPair ? first >= 0x81 && first <= 0xFE : fresh.Unfinished(at, 1);
        return lead && left > 1 && static_cast<unsigned char>(at[1]) >= 0x80 ? 2 : 1;
    }
    size_t length = 1;
    while (length < left && length < kLongestSequence && fresh.Unfinished(at, length + 1))
        ++length;
    return length;
}

// Which sequences a converter refuses from its first state, remembered for
// each byte it refuses on its own and, in the encodings of pairs and 16-bit
// units, for each pair of bytes: a page of refused sequences then costs no
// converter calls for each.
class Refusals
{
public:
    Refusals(Converter& fresh, const Charset& rules) : m_fresh(fresh), m_rules(rules) {}

    // How many bytes at `at` make a sequence the converter surely refuses
    // there; 0 when that takes a longer look.
    size_t At(const char* at, size_t left)
    {
        const unsigned char first = static_cast<unsigned char>(at[0]);
        if (m_alone[first] == kUnknown)
            m_alone[first] = m_fresh.Refuses(at, 1) ? kRefused : kNone;
        if (m_alone[first] == kRefused)
            return m_rules.refused == Refused::Unit || m_rules.refused == Refused::HighPair
                       ? RefusedLength(m_fresh, at, left, m_rules.refused)
                       : 1;
        // Sequences of other encodings may be longer than a pair.
        if (m_rules.refused == Refused::Start || left < 2)
            return 0;
        if (m_pairs.empty())
            m_pairs.assign(1u << 16, kUnknown);
        unsigned char& pair = m_pairs[first << 8 | static_cast<unsigned char>(at[1])];
        if (pair == kUnknown)
            pair = m_fresh.Refuses(at, 2)
                       ? static_cast<unsigned char>(RefusedLength(m_fresh, at, 2, m_rules.refused))
                       : kNone;
        return pair;
    }

private:
    static constexpr unsigned char kUnknown = 0xFF, kNone = 0, kRefused = 1;

    Converter& m_fresh;
    const Charset& m_rules;
    std::array<unsigned char, 256> m_alone = Unknowns(); // kRefused or kNone
    // The length of the refused sequence (1 or 2) or kNone; made with the
    // first pair looked at.
    std::vector<unsigned char> m_pairs;

    static std::array<unsigned char, 256> Unknowns()
    {
        std::array<unsigned char, 256> all;
        all.fill(kUnknown);
        return all;
    }
};

// A single-byte encoding read a byte at a time, each byte's text made once.
bool ConvertBytewise(const std::string& bytes, const char* from, const Charset& rules,
                     std::string& out)
{
    Converter one(from);
    if (!one.ok())
        return false;
    std::array<std::string, 256> texts;
    for (size_t b = 0; b < texts.size(); ++b)
    {
        const char byte = static_cast<char>(b);
        if (!one.Whole(&byte, 1, texts[b]))
            AppendRefused(texts[b], static_cast<unsigned char>(b), rules);
    }
    out.clear();
    out.reserve(bytes.size());
    for (unsigned char byte : bytes)
        out += texts[byte];
    return true;
}

// The bytes through iconv to UTF-8, one U+FFFD for each sequence it
// refuses; false when iconv does not know the encoding.
bool Convert(const std::string& bytes, const char* from, const Charset& rules, std::string& out)
{
    if (rules.bytewise)
        return ConvertBytewise(bytes, from, rules, out);
    Converter main(from), fresh(from);
    if (!main.ok() || !fresh.ok())
        return false;
    Refusals refusals(fresh, rules);
    // A letter the converter holds back goes out ahead of what stands for
    // the refused sequence after it.
    const auto flush = [&]
    {
        if (!rules.shifts)
            main.Flush(out);
    };
    out.clear();
    out.reserve(bytes.size());
    gchar* in = const_cast<gchar*>(bytes.data());
    gsize inLeft = bytes.size();
    const gchar* kept = nullptr; // where a replacement went out without a skip
    char buffer[8192];
    while (inLeft)
    {
        gchar* o = buffer;
        gsize oLeft = sizeof buffer;
        const gsize r = g_iconv(main.get(), &in, &inLeft, &o, &oLeft);
        const int error = errno;
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<gsize>(-1) || error == E2BIG)
            continue;
        if (error == EINVAL)
        {
            // An unfinished sequence at the end.
            main.Flush(out);
            out += kReplacement;
            return true;
        }
        // EILSEQ (or anything else the converter might answer): a refused
        // sequence at `in`, with the ones right after it that are as sure
        // read here, or with some of glibc's converters, one already taken
        // in; should the converter stop here once more, it is skipped.
        size_t skip = in != kept && inLeft ? refusals.At(in, inLeft) : 0;
        if (skip)
        {
            flush();
            do
            {
                if (AppendRefused(out, static_cast<unsigned char>(*in), rules))
                    skip = 1;
                in += skip;
                inLeft -= skip;
            } while (inLeft && (skip = refusals.At(in, inLeft)));
            continue;
        }
        if (in != kept && (!inLeft || !fresh.Refuses(in, inLeft)))
        {
            flush();
            out += kReplacement;
            kept = in;
            continue;
        }
        bool control = false;
        if (in != kept)
        {
            flush();
            control = AppendRefused(out, static_cast<unsigned char>(*in), rules);
        }
        skip = control ? 1 : std::min(RefusedLength(fresh, in, inLeft, rules.refused), inLeft);
        in += skip;
        inLeft -= skip;
    }
    // What the converter still holds back at the end.
    main.Flush(out);
    return true;
}

// The UTF-8 sequence at `at` as the web counts it where GLib found none:
// the lead byte and the continuation bytes that fit it. whole tells whether
// they make a whole sequence.
size_t Utf8Refused(const gchar* at, size_t left, bool& whole)
{
    const auto byte = [at](size_t i) { return static_cast<unsigned char>(at[i]); };
    const unsigned char lead = byte(0);
    unsigned char low = 0x80, high = 0xBF;
    size_t needed = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        needed = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        needed = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        needed = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    size_t length = 1;
    while (length < left && length <= needed && byte(length) >= low && byte(length) <= high)
    {
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    whole = lead < 0x80 || (needed && length == needed + 1);
    return length;
}

// UTF-8 through GLib's own check, one U+FFFD for each start of a sequence
// that could not become one (glibc's converter lets sequences past U+10FFFF
// through, and some of its others make them); refused tells whether any was.
std::string Utf8(const std::string& bytes, bool& refused)
{
    std::string out;
    refused = false;
    const gchar* at = bytes.data();
    const gchar* const end = at + bytes.size();
    while (at < end)
    {
        const gchar* valid = at;
        g_utf8_validate_len(at, static_cast<gsize>(end - at), &valid);
        out.append(at, static_cast<size_t>(valid - at));
        at = valid;
        if (at == end)
            break;
        if (*at == '\0') // a character, which GLib's check stops at
        {
            out += '\0';
            ++at;
            continue;
        }
        refused = true;
        // This one and the broken ones right after it; GLib looks again
        // from the next whole one.
        bool whole = false;
        size_t length = Utf8Refused(at, static_cast<size_t>(end - at), whole);
        for (;;)
        {
            out += kReplacement;
            at += length;
            if (at == end)
                break;
            length = Utf8Refused(at, static_cast<size_t>(end - at), whole);
            if (whole)
                break;
        }
    }
    return out;
}
} // namespace

namespace kroBrowser
{
std::string PageText(const std::string& bytes, const std::string& encoding)
{
    const Charset* known = Known(encoding);
    const Charset& rules = known ? *known : kPlain;
    const std::string converter = known ? known->converter : encoding;
    bool refused = false;
    if (g_ascii_strcasecmp(converter.c_str(), "UTF-8") == 0)
        return Utf8(bytes, refused);
    std::string text;
    if (!PlainName(converter) || !Convert(bytes, converter.c_str(), rules, text))
    {
        // The reading of pages that name no encoding WebKit has or iconv knows.
        const std::string utf8 = Utf8(bytes, refused);
        if (!refused)
            return utf8;
        Convert(bytes, "ISO-8859-1", kPlain, text);
    }
    return Utf8(text, refused);
}
} // namespace kroBrowser
