// The stand-in Flash Player: a real plug-in of the host's interface that
// takes a movie stream, draws the movie's background, serves the six
// scripting methods, runs the plain-text script a movie carries and writes
// what happens to a transcript. README.md in this folder fixes the grammar.
#include "platform/npapi/npapi.h"

#include <cairo.h>
#include <glib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The host finds the entry points by name in the loaded library, so they need C names and must
// stay visible even when the rest is built hidden.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// A copy of the host's whole function table, made in NP_Initialize. The calls into the host go
// through it, so nothing here may run before that function has succeeded.
NPNetscapeFuncs g_browser;
bool g_haveBrowser = false;
FILE* g_out = nullptr; // the transcript; standard error when null

// Each form's own transcript goes to this folder when it is set.
std::string g_formFolder;
// Benchmarks ask how long each call spent in the host.
bool g_callTimes = false;
// Microseconds spent in the last evaluate. Each Evaluate overwrites it and ReportReply prints it,
// so a step has to report its reply before it evaluates anything else.
gint64 g_lastCallUs = 0;
// Replies and values longer than this are told by their length and hash
// (0: always whole), so that a benchmark's many big answers stay small.
size_t g_valueLimit = 0;
struct Standin;
// The instance whose call is running; its lines go to its own transcript too.
Standin* g_current = nullptr;
void FormLine(Standin* s, const std::string& text);

// Makes an instance the current one for the length of a scope. It restores the previous one, not
// null, because calls nest: while a step evaluates in the host, the host may call back into this
// instance or another. A null instance is allowed and sends the lines to the shared transcript
// only.
struct Current
{
    Standin* previous;
    explicit Current(Standin* s) : previous(g_current) { g_current = s; }
    ~Current() { g_current = previous; }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
};

// ---------------------------------------------------------------- text helpers

void WriteLine(FILE* out, const std::string& text)
{
    // The flush after each line matters because Fault ends in abort(), which need not write out
    // buffered text. As fputs takes a C string, a line ends at its first NUL.
    fputs(text.c_str(), out);
    fputc('\n', out);
    fflush(out);
}

void Line(const std::string& text)
{
    WriteLine(g_out ? g_out : stderr, text);
    if (g_current && !g_formFolder.empty())
        FormLine(g_current, text);
}

// Append mode lets a path be opened again and continued. An empty path, or a file that cannot be
// opened, leaves g_out null, and Line then writes to standard error. The "transcript" step calls
// this too, and it switches the shared transcript for all instances.
void OpenTranscript(const std::string& path)
{
    if (g_out)
        fclose(g_out);
    g_out = path.empty() ? nullptr : fopen(path.c_str(), "a");
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s)
    {
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20)
            {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
            else
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// One line of text without line breaks, so a fact stays on its line.
std::string OneLine(std::string s)
{
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// At most `most` bytes of the text, as UTF-8 that cairo takes: bytes that
// are not UTF-8 become U+FFFD first, and the cut falls before a character.
std::string ShownText(const std::string& text, size_t most)
{
    // Repair comes before the length test because a bad byte can grow into the three bytes of
    // U+FFFD. The returned text is GLib's allocation, so it is copied and freed with g_free.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    if (out.size() > most)
    {
        // out is longer than most here, so out[end] is a valid index. For the three bytes of "aé"
        // and a limit of 2, out[2] is the second byte of "é", so end steps back to 1 and only "a"
        // is kept.
        size_t end = most;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80)
            --end;
        out.resize(end);
    }
    return out;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const std::string& in)
{
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
    // Three bytes give four characters; the one or two left over are padded below: "M" gives TQ==
    // and "Ma" gives TWE=.
    for (; i + 2 < in.size(); i += 3)
    {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
        for (int k = 18; k >= 0; k -= 6)
            out += kAlphabet[(v >> k) & 63];
    }
    if (i + 1 == in.size())
    {
        uint32_t v = uint8_t(in[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    }
    else if (i + 2 == in.size())
    {
        uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Each byte's value in the alphabet, or -1 for every byte outside it.
struct Base64Table
{
    int8_t value[256];
    Base64Table()
    {
        // Filling with -1 works bytewise because each entry is a single byte. Base64Decode holds
        // the one table as a static, so it is built on first use.
        memset(value, -1, sizeof value);
        for (int i = 0; i < 64; ++i)
            value[uint8_t(kAlphabet[i])] = int8_t(i);
    }
};

// Bytes outside the alphabet (padding, blanks, anything else) are skipped.
std::string Base64Decode(const std::string& in)
{
    static const Base64Table table;
    std::string out;
    out.reserve(in.size() / 4 * 3 + 3);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in)
    {
        const int v = table.value[uint8_t(c)];
        if (v < 0)
            continue;
        // Old bits fall off the top of acc without harm, since only the lowest bits are still to
        // be read. For "TQ==", T is 19 and Q is 16: acc is 1232 with 12 bits, and 1232 >> 4 is 77,
        // the letter M. The four bits left over are dropped.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

std::string Hex(const unsigned char* digest, unsigned len)
{
    std::string hex;
    char buf[3];
    for (unsigned i = 0; i < len; ++i)
    {
        snprintf(buf, sizeof buf, "%02x", digest[i]);
        hex += buf;
    }
    return hex;
}

// For data that is held whole, such as replies, files and answers to requests. A movie comes in
// pieces and uses a running context, which HexDigest finishes.
std::string Sha256(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    return Hex(digest, len);
}

// Finishing a context ends it, so this may be called once for each stream. The transcript shows
// "-" wherever there is no hash to tell.
std::string HexDigest(EVP_MD_CTX* ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &len) != 1)
        return "-";
    return Hex(digest, len);
}

// Text between <string> and </string> of a whole reply; false otherwise.
bool StringReply(const std::string& reply, std::string& inner)
{
    const std::string open = "<string>", close = "</string>";
    // The length test must come first: in a text shorter than both tags together they could
    // overlap, and the length given to substr would wrap round. With 8 and 9 characters of tags,
    // "<string>QQ==</string>" of 21 leaves an inner text of 4. On failure inner is left as it was.
    if (reply.size() < open.size() + close.size() || reply.compare(0, open.size(), open) != 0 ||
        reply.compare(reply.size() - close.size(), close.size(), close) != 0)
        return false;
    inner = reply.substr(open.size(), reply.size() - open.size() - close.size());
    return true;
}

// ---------------------------------------------------------------- SWF reading

struct Movie
{
    // The defaults describe a movie that could not be read: version 0, no size, a white background
    // and no steps. Handshake tests for version 0, so it has to keep that meaning.
    int version = 0;
    int width = 0, height = 0;
    uint8_t r = 255, g = 255, b = 255;
    std::vector<std::string> script; // steps, without the first line
};

// Reads a movie as its bytes arrive and keeps only what it needs (header,
// stage, background, script), so that the movie itself is never held. The
// result is what reading the whole file at once gives: anything short or odd
// ends the reading, and a compressed body that fails to inflate counts for
// nothing beyond the version.
class MovieReader
{
public:
    MovieReader() = default;
    // Only a successful inflateInit leaves something to release; m_inflating records that.
    ~MovieReader()
    {
        if (m_inflating)
            inflateEnd(&m_z);
    }
    // zlib's inner state belongs to m_z and points back at it, so a copied reader would release
    // the same state twice.
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // Takes the file in pieces of any size. The first eight bytes (signature, version, length) are
    // gathered one at a time, since a piece may end among them. The eighth runs Start, which
    // decides whether the rest of this same piece is inflated, read as it is or ignored.
    void Feed(const char* data, size_t n)
    {
        while (n && m_head.size() < 8)
        {
            m_head += *data++;
            --n;
            if (m_head.size() == 8)
                Start();
        }
        if (!n || m_stopped)
            return;
        if (m_compressed)
            Inflate(data, n);
        else
            Body(data, n);
    }

    // Tells what is known so far. Fewer than eight bytes or a wrong signature give the defaults; a
    // failed inflate or an incomplete stage gives the version alone. Tags read before an inflate
    // error are already in m_found, so the failure has to be tested here to keep them out of the
    // result.
    Movie Finish()
    {
        Movie m;
        if (m_head.size() < 8 || m_badSignature)
            return m;
        m.version = uint8_t(m_head[3]);
        if (m_inflateFailed || !m_stageKnown)
            return m;
        m.width = m_found.width;
        m.height = m_found.height;
        m.r = m_found.r;
        m.g = m_found.g;
        m.b = m_found.b;
        m.script = m_found.script;
        return m;
    }

private:
    // The states of Body. Stage comes once, then TagHead alternates with TagBody for the tags that
    // are kept and Skip for the others, until End. Skip only counts bytes down; Stage, TagHead and
    // TagBody gather theirs in m_pending.
    enum class Part
    {
        Stage,
        TagHead,
        TagBody,
        Skip,
        End
    };

    void Start()
    {
        if (m_head.compare(0, 3, "FWS") != 0 && m_head.compare(0, 3, "CWS") != 0)
        {
            m_badSignature = m_stopped = true;
            return;
        }
        if (m_head[0] != 'C')
            return;
        m_compressed = true;
        // The length is stored lowest byte first and counts the whole unpacked file, these eight
        // bytes included: 00 01 00 00 is 256, so at most 248 bytes are inflated. The top byte is
        // widened first so that its shift by 24 cannot reach an int's sign bit.
        const uint32_t length = uint8_t(m_head[4]) | uint8_t(m_head[5]) << 8 | uint8_t(m_head[6]) << 16 |
                                uint32_t(uint8_t(m_head[7])) << 24;
        if (length < 8 || length > (64u << 20) || inflateInit(&m_z) != Z_OK)
        {
            m_inflateFailed = m_stopped = true;
            return;
        }
        m_inflating = true;
        m_inflateLeft = length - 8;
    }

    // Inflates at most the declared length; once that is out, the input is still
    // read for the stream's check, as a single inflate of the whole body does.
    void Inflate(const char* data, size_t n)
    {
        char out[65536];
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_z.avail_in = static_cast<uInt>(n);
        while (true)
        {
            // The output is capped by what is left of the declared length, so room shrinks near
            // the end and becomes 0 once all of it is out.
            const size_t room = std::min(sizeof out, m_inflateLeft);
            m_z.next_out = reinterpret_cast<Bytef*>(out);
            m_z.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            const size_t made = room - m_z.avail_out;
            m_inflateLeft -= made;
            // The bytes made are passed on before the return code is looked at, because the call
            // that ends the stream can also deliver its last data. If the code turns out to be an
            // error, Finish withholds what was read from them.
            Body(out, made);
            if (rc != Z_OK && rc != Z_BUF_ERROR)
            {
                m_inflateFailed = rc != Z_STREAM_END;
                m_stopped = true;
                return;
            }
            // This test must come before the one for Z_BUF_ERROR. inflate also gives that code
            // when it has simply run out of input, and only with input left over does it mean that
            // the output is full.
            if (m_z.avail_in == 0)
                return; // wants more input
            if (rc == Z_BUF_ERROR)
            {
                m_stopped = true; // full, with more data past the declared length
                return;
            }
        }
    }

    // Each pass either skips bytes or fills m_pending up to what the current part wants, so a
    // rectangle, tag head or tag body split over several pieces is put together again. One piece
    // may also complete many parts.
    void Body(const char* data, size_t n)
    {
        while (n && m_part != Part::End)
        {
            if (m_part == Part::Skip)
            {
                const size_t k = std::min<size_t>(n, m_left);
                data += k;
                n -= k;
                m_left -= k;
                if (!m_left)
                    m_part = Part::TagHead;
                continue;
            }
            const size_t want = Wanted();
            const size_t k = std::min(n, want - m_pending.size());
            m_pending.append(data, k);
            data += k;
            n -= k;
            // Asked again because the bytes just added may have raised the need. A tag head wants
            // 2 bytes at first; if they announce a long tag it wants 6, and the loop goes on
            // gathering.
            if (m_pending.size() == Wanted())
                Complete();
        }
    }

    // Bytes the current part needs in all (it may grow once its first bytes are in).
    size_t Wanted() const
    {
        switch (m_part)
        {
        case Part::Stage:
            // The first byte's top five bits give the field size. With 15-bit fields the rectangle
            // takes 5 + 60 = 65 bits, rounded up to 9 bytes, and the 4 bytes of frame rate and
            // frame count make 13.
            return m_pending.empty() ? 1 : (5 + 4 * (uint8_t(m_pending[0]) >> 3) + 7) / 8 + 4;
        case Part::TagHead:
            return m_pending.size() >= 2 && (uint8_t(m_pending[0]) & 63) == 63 ? 6 : 2;
        default:
            // For TagBody this is the full length of the body. Unlike in Skip, m_left is not
            // counted down while the body is gathered, and the comparison in Body relies on that.
            return m_left;
        }
    }

    void Complete()
    {
        if (m_part == Part::Stage)
        {
            if (m_pending.size() == 1 && Wanted() > 1)
                return;
            ReadStage();
            m_stageKnown = true;
            m_pending.clear();
            m_part = Part::TagHead;
            return;
        }
        if (m_part == Part::TagHead)
        {
            if (m_pending.size() == 2 && Wanted() > 2)
                return;
            // The low six bits are the length and the rest is the tag code. Bytes 43 02 in hex
            // make 0x0243, which is code 9 with length 3, a background colour. A length of 63
            // means that the real one follows in four more bytes.
            const uint16_t head = uint8_t(m_pending[0]) | uint8_t(m_pending[1]) << 8;
            m_code = head >> 6;
            m_left = head & 63;
            if (m_left == 63)
                m_left = uint8_t(m_pending[2]) | uint8_t(m_pending[3]) << 8 | uint8_t(m_pending[4]) << 16 |
                         uint32_t(uint8_t(m_pending[5])) << 24;
            m_pending.clear();
            // Code 0 ends the movie. Only the background (9) and the metadata (77) are gathered,
            // and metadata only until a script has been found; every other body is skipped without
            // being stored.
            if (m_code == 0)
                m_part = Part::End;
            else if (m_code == 9 || (m_code == 77 && m_found.script.empty()))
                m_part = Part::TagBody;
            else
                m_part = m_left ? Part::Skip : Part::TagHead;
            // An empty body has no bytes that would complete it, so it is closed here and not left
            // open until the next byte comes.
            if (m_part == Part::TagBody && !m_left)
                Tag();
            return;
        }
        Tag(); // a whole tag body
    }

    void ReadStage()
    {
        // RECT: 5 bits of field size, then four signed fields.
        const unsigned nbits = uint8_t(m_pending[0]) >> 3;
        // Bits are numbered from the highest bit of the first byte, and fields cross byte borders
        // freely.
        auto bit = [&](size_t n) { return (uint8_t(m_pending[n / 8]) >> (7 - n % 8)) & 1; };
        int32_t field[4];
        size_t pos = 5;
        for (int f = 0; f < 4; ++f)
        {
            int32_t v = 0;
            for (unsigned k = 0; k < nbits; ++k)
                v = (v << 1) | bit(pos++);
            // A set top bit marks a negative field: five bits 11111 read as 31, and 31 - 32 gives
            // -1. The test of nbits avoids a shift by -1 for a rectangle with empty fields.
            if (nbits && (v >> (nbits - 1)) & 1)
                v -= int32_t(1u << nbits);
            field[f] = v;
        }
        // The fields are left, right, top and bottom in twentieths of a pixel: a right edge of
        // 11000 with a left edge of 0 gives a width of 550.
        m_found.width = (field[1] - field[0]) / 20;
        m_found.height = (field[3] - field[2]) / 20;
    }

    void Tag()
    {
        // A body of under three bytes is ignored. A later background tag replaces an earlier one.
        if (m_code == 9 && m_pending.size() >= 3)
        {
            m_found.r = uint8_t(m_pending[0]);
            m_found.g = uint8_t(m_pending[1]);
            m_found.b = uint8_t(m_pending[2]);
        }
        if (m_code == 77 && m_found.script.empty())
        {
            std::string text = m_pending;
            size_t nul = text.find('\0');
            if (nul != std::string::npos)
                text.resize(nul);
            std::istringstream lines(text);
            std::string line;
            // Metadata whose first line does not start with the marker is no script. The step list
            // then stays empty, and so the next metadata tag is still tried. Empty lines are
            // dropped, and a trailing carriage return is cut off.
            if (std::getline(lines, line) && line.rfind("#standin-script", 0) == 0)
                while (std::getline(lines, line))
                {
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    if (!line.empty())
                        m_found.script.push_back(line);
                }
        }
        m_pending.clear();
        m_part = Part::TagHead;
    }

    std::string m_head;
    bool m_badSignature = false;
    bool m_compressed = false;
    bool m_stopped = false;
    bool m_inflating = false;
    bool m_inflateFailed = false;
    size_t m_inflateLeft = 0;
    z_stream m_z{};
    Part m_part = Part::Stage;
    std::string m_pending; // the stage rectangle, a tag head, or a tag body we keep
    bool m_stageKnown = false;
    uint32_t m_code = 0;
    size_t m_left = 0; // bytes of the current tag body not yet seen
    Movie m_found;
};

Movie ReadMovie(const std::string& file)
{
    MovieReader reader;
    reader.Feed(file.data(), file.size());
    return reader.Finish();
}

// ---------------------------------------------------------------- instance

struct Standin;

// header has to stay the first member, since the functions below cast between NPObject and
// ScriptObject. owner is null until NPP_New sets it and again after NPP_Destroy, because the host
// may hold the object longer than the instance lives. Calls that find it null are reported as
// faults.
struct ScriptObject
{
    NPObject header;
    Standin* owner;
};

// What is kept for one of the host's streams. NPP_NewStream makes it and puts it in the stream's
// pdata, NPP_Write fills it, and NPP_DestroyStream tells about it and deletes it.
struct Stream
{
    std::string url;
    bool isMovie = false;
    std::string bytes;    // an answer to one of our requests, whole
    MovieReader reader;   // the movie, read as it comes and never kept
    EVP_MD_CTX* hash = nullptr; // of the movie, only when a test asks for it
    size_t length = 0;
    // The writes not yet told, as runs of equal writes each where the last ended.
    struct Run
    {
        int64_t offset;
        int32_t length;
        int64_t count;
    };
    // Three writes of 100 bytes at 0, 100 and 200 make the single run {0, 100, 3}. A write of 50
    // at 300 then starts {300, 50, 1}, and the line reads 0+100x3,300+50x1.
    std::vector<Run> runs;
    ~Stream()
    {
        if (hash)
            EVP_MD_CTX_free(hash);
    }
};

// Tests that check the movie's bytes ask for its hash; it is not free for a large movie.
bool HashMovies()
{
    const char* e = getenv("STANDIN_HASH_MOVIES");
    return e && *e && strcmp(e, "0") != 0;
}

// One line for a stream's writes: "<offset>+<length>x<count>" runs joined by commas.
void TellWrites(Stream* st)
{
    if (st->runs.empty())
        return;
    std::string text = "writes " + st->url + " ";
    for (size_t i = 0; i < st->runs.size(); ++i)
    {
        const Stream::Run& r = st->runs[i];
        text += (i ? "," : "") + std::to_string(r.offset) + "+" + std::to_string(r.length) + "x" +
                std::to_string(r.count);
    }
    // Cleared so that no write is told twice: NPP_StreamAsFile may tell the runs before
    // NPP_DestroyStream does.
    st->runs.clear();
    Line(text);
}

// Instances the host destroyed: any later call for one of them, or a
// destroy while the instance is inside a call into the host (it would come
// back into freed memory), is the host's fault, written down and fatal.
std::vector<NPP> g_destroyed;

[[noreturn]] void Fault(const std::string& what)
{
    Line("fault " + what);
    abort();
}

// Compares the pointer only and never looks behind it, since the memory of a destroyed instance
// may be gone. It therefore has to come before the first use of npp in each function.
void MustBeLive(NPP npp, const char* call)
{
    if (std::find(g_destroyed.begin(), g_destroyed.end(), npp) != g_destroyed.end())
        Fault(std::string(call) + " after destroy");
}

// All the state of one plug-in instance, owned through npp->pdata from NPP_New to NPP_Destroy. The
// script's position lives here and not on the stack, because RunSteps returns to the main loop at
// every pause and picks up again from these fields.
struct Standin
{
    NPP npp = nullptr;
    ScriptObject* object = nullptr;
    Movie movie;
    std::string movieUrl;
    bool haveMovie = false;
    bool coreAnimation = false;
    NPLayer layer{};
    std::map<std::string, std::string> variables;
    std::vector<Stream*> streams; // open ones, whose writes are told when the instance ends

    // Script state.
    int formId = 0;
    std::vector<std::string> steps;
    // Index of the step to run next. Handshake may replace the whole list of steps, which works
    // because no step has run by then.
    size_t next = 0;
    bool started = false;
    bool stopped = false;
    guint source = 0;
    // Events are kept in the order they came, so one that arrives before the script reaches its
    // wait is not lost.
    std::deque<std::string> unconsumed; // event names not yet taken by a wait
    // Empty when no wait is pending. The deadline below is in microseconds of the monotonic clock.
    std::string waitingFor;
    gint64 waitDeadline = 0;
    int repeats = 0; // of the callwhile step under way
    std::deque<std::string> shown; // the last call results, drawn under the label
    uint32_t width = 0, height = 0; // of the window, from NPP_SetWindow
    int inHost = 0; // calls into the host under way, which must not see this instance destroyed

    // Form steps.
    int16_t keyAnswer = 1;     // what key events are answered
    std::string menuLabels;    // a context menu for the next right-button press

    // URL steps.
    uint16_t streamType = NP_NORMAL; // asked for in NPP_NewStream of our requests' answers

    // The form's own transcript, opened once the handshake told the form;
    // the lines before it wait here.
    FILE* own = nullptr;
    std::vector<std::string> early;
};

void OpenOwn(Standin* s, const std::string& name);

void FormLine(Standin* s, const std::string& text)
{
    // The lines wait in early until a file is open. OpenOwn empties early whether or not the file
    // opens, so the list cannot grow far beyond a thousand lines.
    if (s->own)
        WriteLine(s->own, text);
    else
        s->early.push_back(text);
    // A movie without a script never asks for its form; its drawing goes on.
    if (s->early.size() > 1000)
        OpenOwn(s, "form-unknown");
}

// Opens the instance's own transcript (appended) and writes what came before.
void OpenOwn(Standin* s, const std::string& name)
{
    // The first name given stays: an instance already writing to form-unknown does not move to
    // another file when its form is learned later.
    if (g_formFolder.empty() || s->own)
        return;
    s->own = fopen((g_formFolder + "/" + name + ".transcript").c_str(), "a");
    if (!s->own)
    {
        s->early.clear();
        return;
    }
    for (const std::string& line : s->early)
        WriteLine(s->own, line);
    s->early.clear();
}

// Invoke walks this table with a fixed count of 6, so that bound has to change together with the
// list.
const char* const kMethods[] = {"CallFunction", "GotoFrame", "TGotoLabel", "GetVariable", "SetVariable", "LoadMovie"};

// The host gives the same identifier for the same name, which is why the callers can compare
// identifiers with a plain ==.
NPIdentifier MethodId(const char* name) { return g_browser.getstringidentifier(name); }

void SetString(NPVariant* v, const std::string& s)
{
    // The host frees the string itself, so the memory must come from its own allocator. The
    // closing NUL is not counted in UTF8Length. If there is no memory, the result becomes null.
    char* copy = static_cast<char*>(g_browser.memalloc(static_cast<uint32_t>(s.size() + 1)));
    if (!copy)
    {
        v->type = NPVariantType_Null;
        return;
    }
    memcpy(copy, s.data(), s.size());
    copy[s.size()] = '\0';
    v->type = NPVariantType_String;
    v->value.stringValue.UTF8Characters = copy;
    v->value.stringValue.UTF8Length = static_cast<uint32_t>(s.size());
}

// Writes one argument as JSON text for the transcript. Strings are taken by their stated length,
// as they need not end in a NUL. Doubles get six decimals, so 1.5 is told as 1.500000.
std::string ArgText(const NPVariant& v)
{
    switch (v.type)
    {
    case NPVariantType_String:
        return JsonString(std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length));
    case NPVariantType_Int32: return std::to_string(v.value.intValue);
    case NPVariantType_Double: return std::to_string(v.value.doubleValue);
    case NPVariantType_Bool: return v.value.boolValue ? "true" : "false";
    case NPVariantType_Object: return "\"<object>\"";
    default: return "null";
    }
}

std::string Str(const NPVariant& v)
{
    return v.type == NPVariantType_String
               ? std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length)
               : std::string();
}

// "<string>a</string><string>b</string>" arguments of an invoke request.
std::vector<std::string> InvokeStrings(const std::string& xml)
{
    std::vector<std::string> out;
    size_t p = 0;
    while ((p = xml.find("<string>", p)) != std::string::npos)
    {
        // 8 and 9 are the lengths of the opening and the closing tag. An opening tag without a
        // closing one ends the search and keeps the strings found so far. The texts are returned
        // as they stand, with no XML entities resolved.
        p += 8;
        size_t e = xml.find("</string>", p);
        if (e == std::string::npos)
            break;
        out.push_back(xml.substr(p, e - p));
        p = e + 9;
    }
    return out;
}

std::string InvokeName(const std::string& xml)
{
    const std::string key = "<invoke name=\"";
    size_t p = xml.find(key);
    if (p == std::string::npos)
        return std::string();
    p += key.size();
    size_t e = xml.find('"', p);
    return e == std::string::npos ? std::string() : xml.substr(p, e - p);
}

// Answers one scripting call, where false tells the host that it failed. Apart from CallFunction,
// a known method is written down before its arguments are checked, so a refused call shows in the
// transcript as well.
bool Invoke(Standin* s, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result)
{
    int method = -1;
    for (int i = 0; i < 6; ++i)
        if (name == MethodId(kMethods[i]))
            method = i;
    if (method < 0)
        return false;
    std::string list = "[";
    for (uint32_t i = 0; i < count; ++i)
        list += (i ? "," : "") + ArgText(args[i]);
    list += "]";
    result->type = NPVariantType_Void;
    const std::string m = kMethods[method];
    // Testing the index first makes a missing argument count as one of the wrong type.
    auto isString = [&](uint32_t i) { return i < count && args[i].type == NPVariantType_String; };
    auto isInt = [&](uint32_t i) { return i < count && args[i].type == NPVariantType_Int32; };

    if (m == "CallFunction")
    {
        if (!isString(0))
            return false;
        std::string xml = Str(args[0]);
        std::string function = InvokeName(xml);
        std::vector<std::string> strings = InvokeStrings(xml);
        // An event from the host: its name, a second text and Base64 data. The name is queued for
        // a later wait step, and the data is told decoded on one line. With any other number of
        // strings the call is told as a plain invoke.
        if (function == "QelOnAsyncEvent" && strings.size() == 3)
        {
            Line("event " + strings[0] + " " + strings[1] + " " + OneLine(Base64Decode(strings[2])));
            s->unconsumed.push_back(strings[0]);
        }
        else
            Line("invoke CallFunction " + list);
        SetString(result, "<string>" + function + "</string>");
        return true;
    }
    Line("invoke " + m + " " + list);
    if (m == "GetVariable")
    {
        if (!isString(0))
            return false;
        // An unknown variable is a success with a null result, not a failure. SetVariable below is
        // what fills the map.
        auto it = s->variables.find(Str(args[0]));
        if (it == s->variables.end())
            result->type = NPVariantType_Null;
        else
            SetString(result, it->second);
        return true;
    }
    if (m == "SetVariable")
    {
        if (!isString(0) || !isString(1))
            return false;
        s->variables[Str(args[0])] = Str(args[1]);
        return true;
    }
    if (m == "TGotoLabel")
        return isString(0) && isString(1);
    if (m == "GotoFrame")
        return isInt(0);
    // LoadMovie(level, url)
    return isInt(0) && isString(1);
}

NPObject* ObjAllocate(NPP, NPClass*)
{
    // The braces zero the whole object, so owner is null until NPP_New fills it in. ObjDeallocate
    // is the matching delete.
    auto* o = new ScriptObject{};
    return &o->header;
}
void ObjDeallocate(NPObject* o) { delete reinterpret_cast<ScriptObject*>(o); }
void ObjInvalidate(NPObject*) {}
bool ObjHasMethod(NPObject* o, NPIdentifier name)
{
    if (!reinterpret_cast<ScriptObject*>(o)->owner)
        Fault("hasMethod after destroy");
    for (const char* m : kMethods)
        if (name == MethodId(m))
            return true;
    return false;
}
bool ObjInvoke(NPObject* o, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result)
{
    Standin* s = reinterpret_cast<ScriptObject*>(o)->owner;
    if (!s)
        Fault("invoke after destroy");
    Current current(s);
    return Invoke(s, name, args, count, result);
}
bool ObjFalse3(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }
bool ObjHasProperty(NPObject*, NPIdentifier) { return false; }
bool ObjGetProperty(NPObject*, NPIdentifier, NPVariant*) { return false; }
bool ObjSetProperty(NPObject*, NPIdentifier, const NPVariant*) { return false; }
bool ObjRemoveProperty(NPObject*, NPIdentifier) { return false; }
bool ObjEnumerate(NPObject*, NPIdentifier**, uint32_t*) { return false; }

// The entries are matched by position, so they must follow the order of NPClass. ObjFalse3 stands
// in two places, the default call and the constructor, which have the same signature.
NPClass g_class = {NP_CLASS_STRUCT_VERSION, ObjAllocate, ObjDeallocate, ObjInvalidate, ObjHasMethod, ObjInvoke,
                   ObjFalse3, ObjHasProperty, ObjGetProperty, ObjSetProperty, ObjRemoveProperty, ObjEnumerate,
                   ObjFalse3};

// ---------------------------------------------------------------- drawing

void Paint(Standin* s, cairo_t* cr, double w, double h)
{
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source_rgb(cr, s->movie.r / 255.0, s->movie.g / 255.0, s->movie.b / 255.0);
    cairo_fill(cr);
    // Label in a colour that stands out from the background.
    const bool dark = s->movie.r + s->movie.g + s->movie.b < 384;
    // Dark means a sum below 384, an average under 128 for each channel. White adds up to 765 and
    // gets black text; a background of 1, 2, 3 adds up to 6 and gets white.
    cairo_set_source_rgb(cr, dark ? 1 : 0, dark ? 1 : 0, dark ? 1 : 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, 8, 20);
    std::string label = "stand-in player: SWF " + std::to_string(s->movie.version) + " " +
                        std::to_string(s->movie.width) + "x" + std::to_string(s->movie.height);
    cairo_show_text(cr, label.c_str());
    double y = 40;
    // ReportReply keeps at most eight results, so these lines run from y = 40 to 40 + 7 * 16 =
    // 152.
    for (const std::string& result : s->shown)
    {
        cairo_move_to(cr, 8, y);
        cairo_show_text(cr, result.c_str());
        y += 16;
    }
    cairo_restore(cr);
    char buf[64];
    snprintf(buf, sizeof buf, "draw %.0f %.0f", w, h);
    Line(buf);
}

// The way to Paint under the Core Animation model; under Core Graphics, NPP_HandleEvent gets
// there. The host calls this directly, so it has to set the current instance itself.
void LayerDraw(NPLayer* layer, cairo_t* cr, double w, double h)
{
    auto* s = static_cast<Standin*>(layer->owner);
    Current current(s);
    Paint(s, cr, w, h);
}

std::string Text(const NPNSString* s) { return s && s->utf8 ? std::string(s->utf8, s->length) : std::string(); }

// ---------------------------------------------------------------- script steps

std::string CallScript(bool async, int formId, int objectId, const std::string& json)
{
    // The JSON travels as Base64 because that alphabet has no quote or backslash that could break
    // the script's string. If the call throws, the script's value is the text "<undefined/>",
    // which StringReply does not accept as a string reply.
    return std::string("try { __flash__toXML(QelOnCommand(") + (async ? "true" : "false") + "," +
           std::to_string(formId) + "," + std::to_string(objectId) + ",\"" + Base64Encode(json) +
           "\")) ; } catch (e) { \"<undefined/>\"; }";
}

// Evaluates through the host and answers the raw reply text.
std::string Evaluate(Standin* s, const std::string& script)
{
    NPString text{script.c_str(), static_cast<uint32_t>(script.size())};
    NPVariant result{};
    result.type = NPVariantType_Void;
    NPObject* window = nullptr;
    g_browser.getvalue(s->npp, NPNVWindowNPObject, &window);
    std::string reply;
    // While evaluate runs, the host may call back into this instance. The counter lets NPP_Destroy
    // catch a destroy in that time, which would free s before the lines below use it again.
    ++s->inHost;
    const gint64 start = g_get_monotonic_time();
    const bool evaluated = g_browser.evaluate(s->npp, window, &text, &result);
    g_lastCallUs = g_get_monotonic_time() - start;
    --s->inHost;
    if (evaluated)
    {
        // The text is copied before the variant is released. When evaluate fails, the reply stays
        // empty and no value is read from it.
        reply = Str(result);
        g_browser.releasevariantvalue(&result);
    }
    // The window object came with a reference of ours, which has to be given back after each call.
    if (window)
        g_browser.releaseobject(window);
    return reply;
}

// The command a call step names: the first element of its JSON array, when
// that is a plain string.
std::string CallName(const std::string& json)
{
    size_t at = json.find_first_not_of(" \t");
    if (at == std::string::npos || json[at] != '[')
        return {};
    at = json.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || json[at] != '"')
        return {};
    const size_t end = json.find('"', at + 1);
    if (end == std::string::npos)
        return {};
    const std::string name = json.substr(at + 1, end - at - 1);
    // The quote found above may be an escaped one, as in ["a\"b"], where the name would stop at
    // a\. A name with a backslash is therefore dropped as a whole.
    return name.find('\\') == std::string::npos ? name : std::string();
}

// call: the command the step called, drawn before its result so that the
// window tells which call each value answers.
void ReportReply(Standin* s, const std::string& reply, const std::string& call = {})
{
    const auto big = [](const std::string& text) { return g_valueLimit && text.size() > g_valueLimit; };
    if (big(reply))
        Line("replydigest " + std::to_string(reply.size()) + " " + Sha256(reply));
    else
        Line("reply " + OneLine(reply));
    std::string inner;
    if (StringReply(reply, inner) && !inner.empty())
    {
        const std::string value = Base64Decode(inner);
        if (big(value))
            Line("valuedigest " + std::to_string(value.size()) + " " + Sha256(value));
        else
            Line("value " + OneLine(value));
        // The command is shown in full, while the value is cut to 80 bytes. Both are made valid
        // UTF-8, as cairo requires of the text it draws.
        s->shown.push_back(ShownText(call.empty() ? std::string() : call + " \u2192 ", std::string::npos) +
                           OneLine(ShownText(value, 80)));
        if (s->shown.size() > 8)
            s->shown.pop_front();
        // The new result shows at once, not only at the next paint the host has reason for.
        if (s->width && s->height)
        {
            // The order is top, left, bottom, right, so the height comes before the width. The
            // fields have 16 bits, and without the limit a width of 65536 would turn into 0.
            NPRect all{0, 0, static_cast<uint16_t>(std::min<uint32_t>(s->height, 0xffff)),
                       static_cast<uint16_t>(std::min<uint32_t>(s->width, 0xffff))};
            g_browser.invalidaterect(s->npp, &all);
        }
    }
    if (g_callTimes)
        Line("took " + std::to_string(g_lastCallUs));
}

int ReadInt(const std::string& s, int fallback)
{
    // strtol sets errno only on failure, so it has to be cleared first. Text after the number is
    // ignored: "12abc" gives 12. Text without a leading number, or a number out of range for a
    // long, gives the fallback.
    errno = 0;
    char* end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    return (end == s.c_str() || errno) ? fallback : static_cast<int>(v);
}

// First word and the rest of a step.
void Split(const std::string& text, std::string& word, std::string& rest)
{
    // Only the first space separates, so the rest keeps its own spaces. That lets a step end in
    // free text such as JSON or a path.
    size_t sp = text.find(' ');
    word = text.substr(0, sp);
    rest = sp == std::string::npos ? std::string() : text.substr(sp + 1);
}

gboolean RunSteps(gpointer data);

void Schedule(Standin* s, guint ms)
{
    // An instance has at most one timeout pending, and a new one replaces it. NPP_Destroy relies
    // on this when it removes just the one source.
    if (s->source)
        g_source_remove(s->source);
    s->source = g_timeout_add(ms, RunSteps, s);
}

// The handshake: learn the form id (and, under the loader, the movie file).
void Handshake(Standin* s)
{
    std::string inner;
    // The form is not known yet, so this call goes out with form 0 and object -1.
    std::string reply = Evaluate(s, CallScript(false, 0, -1, "[\"kro.init\"]"));
    std::string decoded = StringReply(reply, inner) ? Base64Decode(inner) : std::string();
    Line("init " + OneLine(decoded));
    // The answer is either an object with a formId or a bare number. From
    // {"formId":3,"swfName":"a"} ReadInt gets the text after the colon and stops at the comma,
    // which gives 3.
    size_t key = decoded.find("\"formId\"");
    if (key != std::string::npos)
    {
        size_t colon = decoded.find(':', key);
        if (colon != std::string::npos)
            s->formId = ReadInt(decoded.substr(colon + 1), 0);
    }
    else
        s->formId = ReadInt(decoded, 0);
    OpenOwn(s, "form" + std::to_string(s->formId));

    // A movie of version 9 or later plays its own script, and so does one that could not be read.
    // Only an older movie goes on to the file named in the answer.
    if (s->movie.version >= 9 || s->movie.version == 0)
        return;
    // Under the loader: play the file the handshake names, as level 0.
    std::string path;
    size_t name = decoded.find("\"swfName\"");
    if (name != std::string::npos)
    {
        size_t q1 = decoded.find('"', decoded.find(':', name) + 1);
        size_t q2 = q1 == std::string::npos ? q1 : decoded.find('"', q1 + 1);
        if (q2 != std::string::npos)
            path = decoded.substr(q1 + 1, q2 - q1 - 1);
        // JSON escapes of "/" in the path.
        std::string clean;
        // Only the escape \/ is undone, so a\/b.swf becomes a/b.swf. Any other backslash stays in
        // the path.
        for (size_t i = 0; i < path.size(); ++i)
            if (!(path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '/'))
                clean += path[i];
        path = clean;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        Line("level0 0 - " + path);
        return;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Line("level0 " + std::to_string(bytes.size()) + " " + (HashMovies() ? Sha256(bytes) : "-") + " " + path);
    Movie level0 = ReadMovie(bytes);
    // The steps are replaced before the first one runs. Only the script and the background are
    // taken over, so the label in the window still tells the version and size of the movie the
    // host loaded.
    s->steps = level0.script;
    s->movie.r = level0.r;
    s->movie.g = level0.g;
    s->movie.b = level0.b;
}

// ---------------------------------------------------------------- form steps
// Context menu, point conversion, keys and files: what a player does with
// its view and with its own data files.

void MenuChosen(void* data, int32_t index)
{
    Current current(static_cast<Standin*>(data));
    Line("menuchoice " + std::to_string(index));
}

void PopUpMenu(Standin* s)
{
    std::vector<std::string> labels;
    std::string rest = s->menuLabels;
    // Cleared before the menu opens, so one contextmenu step serves one press, even if another
    // press comes in while the menu is up.
    s->menuLabels.clear();
    for (size_t bar; (bar = rest.find('|')) != std::string::npos; rest.erase(0, bar + 1))
        labels.push_back(rest.substr(0, bar));
    labels.push_back(rest);
    // The pointers are taken only once labels is complete: adding another label could move the
    // strings and leave earlier pointers dangling.
    std::vector<const char*> texts;
    for (const std::string& l : labels)
        texts.push_back(l.c_str());
    // The menu and its texts live in this function's frame, so the host must be done with them
    // when popupcontextmenu returns.
    NPMenu menu{static_cast<uint32_t>(texts.size()), texts.data(), MenuChosen, s};
    ++s->inHost;
    NPError rc = g_browser.popupcontextmenu(s->npp, &menu);
    --s->inHost;
    Line("popup " + std::to_string(rc));
}

void ConvertPoint(Standin* s, const std::string& rest)
{
    std::istringstream in(rest);
    double x = 0, y = 0;
    int from = 0, to = 0;
    in >> x >> y >> from >> to;
    double dx = 0, dy = 0;
    NPBool ok = g_browser.convertpoint(s->npp, x, y, static_cast<NPCoordinateSpace>(from), &dx, &dy,
                                       static_cast<NPCoordinateSpace>(to));
    char buf[160];
    // When the host refuses, zeros are printed and whatever it left in dx and dy is not used.
    snprintf(buf, sizeof buf, "point %d %d %d %g %g", from, to, ok ? 1 : 0, ok ? dx : 0.0, ok ? dy : 0.0);
    Line(buf);
}

// mkdir for each missing folder above path, then fopen; the bytes written or -1.
long WriteFile(const std::string& path, const std::string& bytes)
{
    // The search starts at index 1, so a leading "/" is not taken for a folder to make. For
    // /a/b/c.txt it makes /a and then /a/b. A folder that already exists is no error.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    const size_t n = fwrite(bytes.data(), 1, bytes.size(), f);
    // The result of fclose counts too, because buffered bytes may fail to reach the disk only
    // then.
    return fclose(f) == 0 && n == bytes.size() ? static_cast<long>(n) : -1;
}

// open and read; false when the file cannot be opened.
bool ReadFile(const std::string& path, std::string& bytes)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<size_t>(n));
    close(fd);
    // 0 means that the end was reached. After a read error the result is false even though bytes
    // may hold the first part.
    return n == 0;
}

// True when word is one of these steps.
bool FormStep(Standin* s, const std::string& word, const std::string& rest)
{
    // The answer is kept for all later key events until another keyanswer step changes it.
    // contextmenu likewise only stores its text; NPP_HandleEvent opens the menu at the next
    // fitting press.
    if (word == "keyanswer")
        s->keyAnswer = static_cast<int16_t>(ReadInt(rest, 1));
    else if (word == "contextmenu")
        s->menuLabels = rest;
    else if (word == "convert")
        ConvertPoint(s, rest);
    else if (word == "writefile")
    {
        std::string b64, path;
        Split(rest, b64, path);
        Line("wrote " + std::to_string(WriteFile(path, Base64Decode(b64))) + " " + path);
    }
    else if (word == "readfile")
    {
        std::string bytes;
        if (ReadFile(rest, bytes))
            Line("file " + std::to_string(bytes.size()) + " " + Sha256(bytes) + " " + rest);
        else
            Line("file -1 - " + rest);
    }
    else
        return false;
    return true;
}

gboolean RunSteps(gpointer data)
{
    auto* s = static_cast<Standin*>(data);
    Current current(s);
    // This timeout ends when the function returns, so its id must be forgotten first. Otherwise
    // Schedule would try to remove the source that is now running.
    s->source = 0;
    if (s->stopped)
        return G_SOURCE_REMOVE;
    if (!s->started)
    {
        s->started = true;
        Handshake(s);
    }
    // A pending wait: done when its event came, else poll until the deadline.
    if (!s->waitingFor.empty())
    {
        // Only the oldest event of that name is taken. Others of the same name stay for later
        // waits.
        for (auto it = s->unconsumed.begin(); it != s->unconsumed.end(); ++it)
            if (*it == s->waitingFor)
            {
                s->unconsumed.erase(it);
                s->waitingFor.clear();
                break;
            }
        if (!s->waitingFor.empty())
        {
            if (g_get_monotonic_time() < s->waitDeadline)
            {
                // The wait polls and does not block, because the host needs its main loop to run
                // before the event can come at all.
                Schedule(s, 5);
                return G_SOURCE_REMOVE;
            }
            // A wait that runs out is only written down; the script goes on with the next step.
            Line("timeout " + s->waitingFor);
            s->waitingFor.clear();
        }
    }
    while (s->next < s->steps.size() && !s->stopped)
    {
        std::string word, rest;
        // next moves on before the step runs, so a step that returns to the main loop is not run
        // again. callwhile steps back by one when it wants a repeat.
        Split(s->steps[s->next++], word, rest);
        if (word == "transcript")
            OpenTranscript(rest);
        else if (word == "call")
            ReportReply(s, Evaluate(s, CallScript(false, s->formId, 0, rest)), CallName(rest));
        else if (word == "callobj" || word == "callasync")
        {
            std::string id, json;
            Split(rest, id, json);
            ReportReply(s, Evaluate(s, CallScript(word == "callasync", s->formId, ReadInt(id, 0), json)),
                        CallName(json));
        }
        else if (word == "eval")
            ReportReply(s, Evaluate(s, rest));
        else if (word == "callwhile")
        {
            std::string value, tries, ms, json;
            Split(rest, value, json);
            Split(std::string(json), tries, json);
            Split(std::string(json), ms, json);
            const std::string reply = Evaluate(s, CallScript(false, s->formId, 0, json));
            ReportReply(s, reply, CallName(json));
            std::string inner;
            const std::string got = StringReply(reply, inner) ? Base64Decode(inner) : std::string();
            // tries counts the calls in all. With 3, the first two matching answers schedule
            // another call, and after the third, 3 < 3 fails and the script goes on. An answer
            // other than value ends the repeats at once.
            if (got == value && ++s->repeats < ReadInt(tries, 1))
            {
                --s->next; // the same step again
                Schedule(s, static_cast<guint>(std::max(0, ReadInt(ms, 0))));
                return G_SOURCE_REMOVE;
            }
            s->repeats = 0;
        }
        else if (word == "wait")
        {
            std::string name, ms;
            Split(rest, name, ms);
            s->waitingFor = name;
            // Milliseconds become microseconds. The number is widened first, since as an int the
            // product would overflow above 2147483 ms.
            s->waitDeadline = g_get_monotonic_time() + gint64(ReadInt(ms, 0)) * 1000;
            Schedule(s, 0);
            return G_SOURCE_REMOVE;
        }
        else if (word == "sleep")
        {
            // A negative time is raised to 0, because as an unsigned number it would become a very
            // long wait.
            Schedule(s, static_cast<guint>(std::max(0, ReadInt(rest, 0))));
            return G_SOURCE_REMOVE;
        }
        else if (word == "geturl")
        {
            // Passing s as the notify data gives the answer's stream a non-null notifyData.
            // NPP_NewStream uses that to tell it from the movie.
            NPError rc = g_browser.geturlnotify(s->npp, rest.c_str(), nullptr, s);
            Line("geturl " + std::to_string(rc) + " " + rest);
        }
        else if (word == "posturl")
        {
            std::string url, b64;
            Split(rest, url, b64);
            std::string buffer = Base64Decode(b64);
            NPError rc = g_browser.posturlnotify(s->npp, url.c_str(), nullptr, static_cast<uint32_t>(buffer.size()),
                                                 buffer.data(), false, s);
            Line("posturl " + std::to_string(rc) + " " + url);
        }
        else if (word == "streamtype")
            s->streamType = static_cast<uint16_t>(ReadInt(rest, NP_NORMAL));
        else if (word == "mark")
            Line("mark " + rest);
        else if (FormStep(s, word, rest))
            continue;
        else if (word == "quit")
        {
            // Set before the host is called, so that a timeout running during the calls below
            // returns without doing a step. The loop ends after this step too.
            s->stopped = true;
            int code = ReadInt(rest, 0);
            // exitWithCode names an Application object first: one of its own.
            std::string inner;
            const std::string made = Evaluate(s, CallScript(false, s->formId, 0, "[\"kro.Application.create\"]"));
            // The number of the new object goes into the next call as its first argument. If the
            // answer holds no number, -1 is sent.
            const int app = StringReply(made, inner) ? ReadInt(Base64Decode(inner), -1) : -1;
            Evaluate(s, CallScript(false, s->formId, 0,
                                   "[\"kro.Application.exitWithCode\"," + std::to_string(app) + "," +
                                       std::to_string(code) + "]"));
        }
        else
            Line("mark unknown step " + word);
    }
    return G_SOURCE_REMOVE;
}

void StartScript(Standin* s)
{
    // A movie of version 9 or later without steps does not even do the handshake. An older one
    // always goes on, because its steps may come from the file that the handshake names.
    if (s->movie.version >= 9 && s->steps.empty())
        return;
    // The script starts from the main loop, not here, because NPP_DestroyStream still has work to
    // do on the stream when it calls this.
    Schedule(s, 0);
}

// ---------------------------------------------------------------- plug-in functions

NPError NPP_New(NPMIMEType, NPP npp, uint16_t, int16_t argc, char* argn[], char* argv[], NPSavedData*)
{
    // The host may make a new instance where a destroyed one was.
    g_destroyed.erase(std::remove(g_destroyed.begin(), g_destroyed.end(), npp), g_destroyed.end());
    auto* s = new Standin;
    s->npp = npp;
    npp->pdata = s;
    Current current(s);
    std::string list = "[";
    bool transparent = false;
    for (int i = 0; i < argc; ++i)
    {
        list += (i ? "," : "") + std::string("[") + JsonString(argn[i] ? argn[i] : "") + "," +
                JsonString(argv[i] ? argv[i] : "") + "]";
        if (argn[i] && argv[i] && !strcmp(argn[i], "wmode") && !strcmp(argv[i], "transparent"))
            transparent = true;
    }
    Line("new " + list + "]");

    NPBool cocoa = false, cg = false, ca = false;
    g_browser.getvalue(npp, NPNVsupportsCocoaBool, &cocoa);
    g_browser.getvalue(npp, NPNVsupportsCoreGraphicsBool, &cg);
    g_browser.getvalue(npp, NPNVsupportsCoreAnimationBool, &ca);
    // These settings travel as numbers in the pointer argument itself, not as the address of a
    // variable.
    g_browser.setvalue(npp, NPPVpluginEventModel, reinterpret_cast<void*>(intptr_t(NPEventModelCocoa)));
    s->coreAnimation = ca;
    // Core Animation is chosen when the host offers it, and Core Graphics otherwise. coreAnimation
    // remembers the choice, so that NPP_GetValue hands out the layer only in the first case.
    g_browser.setvalue(npp, NPPVpluginDrawingModel,
                       reinterpret_cast<void*>(intptr_t(ca ? NPDrawingModelCoreAnimation : NPDrawingModelCoreGraphics)));
    if (transparent)
        g_browser.setvalue(npp, NPPVpluginTransparentBool, reinterpret_cast<void*>(intptr_t(1)));
    s->layer.owner = s;
    s->layer.draw = LayerDraw;
    // The host creates the object through ObjAllocate. The reference it returns is kept for the
    // life of the instance and released in NPP_Destroy.
    NPObject* o = g_browser.createobject(npp, &g_class);
    s->object = reinterpret_cast<ScriptObject*>(o);
    if (s->object)
        s->object->owner = s;
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP npp, NPSavedData**)
{
    MustBeLive(npp, "destroy");
    auto* s = static_cast<Standin*>(npp->pdata);
    if (!s)
        return NPERR_INVALID_INSTANCE_ERROR;
    // Evaluate or PopUpMenu is still on the stack and will use s again when the host returns.
    if (s->inHost)
    {
        Current current(s);
        Fault("destroy inside a call into the host");
    }
    g_destroyed.push_back(npp);
    // A timeout left behind would call RunSteps with a deleted instance.
    if (s->source)
        g_source_remove(s->source);
    if (s->object)
    {
        // The owner is cleared before the release because the host may hold further references. A
        // later call on the object then ends in a clear fault and does not reach freed memory.
        s->object->owner = nullptr;
        g_browser.releaseobject(&s->object->header);
    }
    {
        // The inner scope puts g_current back before s is deleted below, so no later line can go
        // to a deleted instance.
        Current current(s);
        for (Stream* st : s->streams)
            TellWrites(st);
        Line("destroy");
    }
    // An instance that never learned its form keeps its lines apart.
    if (!s->early.empty())
        OpenOwn(s, "form-unknown");
    if (s->own)
        fclose(s->own);
    delete s;
    npp->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP npp, NPWindow* w)
{
    MustBeLive(npp, "setwindow");
    if (!npp->pdata || !w)
        return NPERR_INVALID_PARAM;
    auto* s = static_cast<Standin*>(npp->pdata);
    Current current(s);
    // ReportReply needs the size to ask for a repaint. While either side is 0, it asks for none.
    s->width = w->width;
    s->height = w->height;
    char buf[96];
    snprintf(buf, sizeof buf, "setwindow %d %d %u %u", w->x, w->y, w->width, w->height);
    Line(buf);
    return NPERR_NO_ERROR;
}

NPError NPP_NewStream(NPP npp, NPMIMEType, NPStream* stream, NPBool, uint16_t* stype)
{
    MustBeLive(npp, "newstream");
    auto* s = static_cast<Standin*>(npp->pdata);
    if (!s)
        return NPERR_INVALID_INSTANCE_ERROR;
    auto* st = new Stream;
    st->url = stream->url ? stream->url : "";
    // The first stream that is not the answer to a request of ours is the movie.
    st->isMovie = !s->haveMovie && stream->notifyData == nullptr;
    if (st->isMovie)
    {
        // Set when the stream opens, not when it ends, so a second stream that starts while the
        // movie is loading is not taken for a movie as well.
        s->haveMovie = true;
        if (HashMovies())
        {
            st->hash = EVP_MD_CTX_new();
            // Without a working context the movie is still read, and its stream line shows "-" in
            // place of the hash.
            if (st->hash && EVP_DigestInit_ex(st->hash, EVP_sha256(), nullptr) != 1)
            {
                EVP_MD_CTX_free(st->hash);
                st->hash = nullptr;
            }
        }
    }
    s->streams.push_back(st);
    // The other stream functions find their data through this pointer, and NPP_DestroyStream
    // clears it.
    stream->pdata = st;
    *stype = st->isMovie ? static_cast<uint16_t>(NP_NORMAL) : s->streamType;
    return NPERR_NO_ERROR;
}

int32_t NPP_WriteReady(NPP npp, NPStream*)
{
    MustBeLive(npp, "writeready");
    // A test can set a small number here to make the host deliver in small writes. Otherwise the
    // answer is the largest 32-bit number.
    const char* env = getenv("STANDIN_WRITEREADY");
    return env ? ReadInt(env, 0x7fffffff) : 0x7fffffff;
}

int32_t NPP_Write(NPP npp, NPStream* stream, int32_t offset, int32_t len, void* buffer)
{
    MustBeLive(npp, "write");
    auto* st = static_cast<Stream*>(stream->pdata);
    if (!st || len < 0)
        return -1;
    // A write joins the last run only if it has the same length and starts exactly where that run
    // ends: {0, 100, 3} ends at 300. The product is taken in 64 bits because length times count
    // may pass the range of an int.
    if (!st->runs.empty() && st->runs.back().length == len &&
        st->runs.back().offset + int64_t(st->runs.back().length) * st->runs.back().count == offset)
        ++st->runs.back().count;
    else
        st->runs.push_back({offset, len, 1});
    const char* bytes = static_cast<const char*>(buffer);
    st->length += static_cast<size_t>(len);
    if (st->isMovie)
    {
        st->reader.Feed(bytes, static_cast<size_t>(len));
        if (st->hash)
            EVP_DigestUpdate(st->hash, bytes, static_cast<size_t>(len));
    }
    else
        st->bytes.append(bytes, static_cast<size_t>(len));
    // The whole piece is taken each time, so the host has nothing to send again. A negative answer
    // reports an error.
    return len;
}

NPError NPP_DestroyStream(NPP npp, NPStream* stream, NPReason reason)
{
    MustBeLive(npp, "destroystream");
    auto* s = static_cast<Standin*>(npp->pdata);
    auto* st = static_cast<Stream*>(stream->pdata);
    if (!st)
        return NPERR_GENERIC_ERROR;
    Current current(s);
    // Cleared first, so that a second call for the same stream finds null and gets an error, not a
    // deleted Stream.
    stream->pdata = nullptr;
    if (s)
        s->streams.erase(std::remove(s->streams.begin(), s->streams.end(), st), s->streams.end());
    TellWrites(st);
    std::string digest = "-";
    if (!st->isMovie)
        digest = Sha256(st->bytes);
    else if (st->hash)
        digest = HexDigest(st->hash);
    Line("stream " + st->url + " " + std::to_string(st->length) + " " + digest);
    // Only a movie that came to its end is read and started. After an error or a cancel the stream
    // line is written, but the instance keeps its default movie.
    if (s && st->isMovie && reason == NPRES_DONE)
    {
        s->movieUrl = st->url;
        s->movie = st->reader.Finish();
        s->steps = s->movie.script;
        StartScript(s);
    }
    delete st;
    return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP npp, NPStream* stream, const char* path)
{
    MustBeLive(npp, "asfile");
    Current current(npp ? static_cast<Standin*>(npp->pdata) : nullptr);
    // The writes come before the file, as they did.
    if (stream && stream->pdata)
        TellWrites(static_cast<Stream*>(stream->pdata));
    Line("asfile " + std::string(stream && stream->url ? stream->url : "") + " " + (path ? path : "-"));
}
void NPP_Print(NPP, NPPrint*) {}

int16_t NPP_HandleEvent(NPP npp, void* event)
{
    MustBeLive(npp, "event");
    auto* s = static_cast<Standin*>(npp->pdata);
    auto* e = static_cast<NPCocoaEvent*>(event);
    if (!s || !e)
        return 0;
    Current current(s);
    static const char* const mouseNames[] = {"down", "up", "moved", "entered", "exited", "dragged"};
    char buf[160];
    switch (e->type)
    {
    case NPCocoaEventDrawRect:
        if (e->data.draw.context)
            Paint(s, e->data.draw.context, e->data.draw.width, e->data.draw.height);
        return 1;
    case NPCocoaEventMouseDown:
    case NPCocoaEventMouseUp:
    case NPCocoaEventMouseMoved:
    case NPCocoaEventMouseEntered:
    case NPCocoaEventMouseExited:
    case NPCocoaEventMouseDragged:
        // The names are indexed by the distance from MouseDown, so the six mouse types must be
        // consecutive and in the order of mouseNames.
        snprintf(buf, sizeof buf, "mouse %s %.0f %.0f %d %d", mouseNames[e->type - NPCocoaEventMouseDown],
                 e->data.mouse.pluginX, e->data.mouse.pluginY, e->data.mouse.buttonNumber, e->data.mouse.clickCount);
        Line(buf);
        // Button 1 is the right one. The mouse line is written before the menu opens, so the press
        // stands before the popup line.
        if (e->type == NPCocoaEventMouseDown && e->data.mouse.buttonNumber == 1 && !s->menuLabels.empty())
            PopUpMenu(s);
        return 1;
    case NPCocoaEventKeyDown:
    case NPCocoaEventKeyUp:
        Line(std::string("key ") + (e->type == NPCocoaEventKeyDown ? "down " : "up ") +
             std::to_string(e->data.key.keyCode) + " " + OneLine(Text(e->data.key.characters)));
        return s->keyAnswer;
    case NPCocoaEventTextInput:
        Line("text " + OneLine(Text(e->data.text.text)));
        return 1;
    default:
        return 0;
    }
}

void NPP_URLNotify(NPP npp, const char* url, NPReason reason, void*)
{
    MustBeLive(npp, "urlnotify");
    Current current(npp ? static_cast<Standin*>(npp->pdata) : nullptr);
    Line("urlnotify " + std::string(url ? url : "") + " " + std::to_string(reason));
    // A wait for "urlnotify" takes it like an event.
    if (auto* s = static_cast<Standin*>(npp ? npp->pdata : nullptr))
        s->unconsumed.push_back("urlnotify");
}

NPError NPP_GetValue(NPP npp, NPPVariable variable, void* value)
{
    MustBeLive(npp, "getvalue");
    auto* s = static_cast<Standin*>(npp ? npp->pdata : nullptr);
    if (!s || !value)
        return NPERR_INVALID_PARAM;
    // The host receives its own reference to the object and has to release it. The reference kept
    // in s->object stays untouched.
    if (variable == NPPVpluginScriptableNPObject && s->object)
    {
        *static_cast<NPObject**>(value) = g_browser.retainobject(&s->object->header);
        return NPERR_NO_ERROR;
    }
    // The layer is a member of the instance and carries no reference count, so the host must not
    // use it after NPP_Destroy.
    if (variable == NPPVpluginCoreAnimationLayer && s->coreAnimation)
    {
        *static_cast<void**>(value) = &s->layer;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}

NPError NPP_SetValue(NPP npp, NPNVariable, void*)
{
    MustBeLive(npp, "setvalue");
    return NPERR_GENERIC_ERROR;
}
} // namespace

STANDIN_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser)
{
    // A shorter table would lack functions used here, and copying the full structure would read
    // past its end.
    if (!browser || browser->size < sizeof(NPNetscapeFuncs))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    g_browser = *browser;
    g_haveBrowser = true;
    const char* path = getenv("STANDIN_TRANSCRIPT");
    OpenTranscript(path ? path : "");
    const char* folder = getenv("STANDIN_FORM_TRANSCRIPTS");
    g_formFolder = folder ? folder : "";
    const char* times = getenv("STANDIN_CALL_TIMES");
    g_callTimes = times && *times && strcmp(times, "0") != 0;
    const char* limit = getenv("STANDIN_VALUE_LIMIT");
    // Text that is no number gives 0, which means no limit. These settings are read once here,
    // while STANDIN_HASH_MOVIES and STANDIN_WRITEREADY are looked up each time they are needed.
    g_valueLimit = limit ? strtoul(limit, nullptr, 10) : 0;
    return NPERR_NO_ERROR;
}

STANDIN_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* f)
{
    // NP_Initialize has to come first; after NP_Shutdown the table is refused again.
    if (!f || !g_haveBrowser)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // The host hands an empty table; anything else means a confused host.
    for (size_t i = 0; i < sizeof *f; ++i)
        if (reinterpret_cast<const unsigned char*>(f)[i] != 0)
            return NPERR_INVALID_FUNCTABLE_ERROR;
    f->size = sizeof *f;
    f->version = NP_VERSION_MINOR;
    f->newp = NPP_New;
    f->destroy = NPP_Destroy;
    f->setwindow = NPP_SetWindow;
    f->newstream = NPP_NewStream;
    f->destroystream = NPP_DestroyStream;
    f->asfile = NPP_StreamAsFile;
    f->writeready = NPP_WriteReady;
    f->write = NPP_Write;
    f->print = NPP_Print;
    f->event = NPP_HandleEvent;
    f->urlnotify = NPP_URLNotify;
    f->getvalue = NPP_GetValue;
    f->setvalue = NPP_SetValue;
    return NPERR_NO_ERROR;
}

STANDIN_EXPORT NPError NP_Shutdown(void)
{
    g_haveBrowser = false;
    // The empty path closes the shared transcript, and any later line goes to standard error.
    OpenTranscript("");
    return NPERR_NO_ERROR;
}

#ifndef STANDIN_WITHOUT_ENFORCE // a test build leaves it out, for the host to refuse
// Accepts the call and does nothing. It is there to be found by the host, which is meant to refuse
// a library without it.
STANDIN_EXPORT NPError Flash_EnforceLocalSecurity(void) { return NPERR_NO_ERROR; }
#endif

STANDIN_EXPORT NPError Flash_DisableLocalSecurity(void) { return NPERR_NO_ERROR; }
