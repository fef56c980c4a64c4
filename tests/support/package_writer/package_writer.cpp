/*
 * Turns a Package into the bytes of a package file and builds the scrambled, compressed and
 * encrypted parts it holds. Write appends the fields in format order to an Out buffer, calling
 * WriteForm and WriteNamed for the nested lists, and the version numbers decide which fields
 * exist. Out can also note the offset of length fields in a Layout. Patches and truncation act on
 * the finished bytes, after the normal layout is complete. Errors travel as exceptions from Fail,
 * and WriteFile converts them to a false result with a message.
 */
#include "package_writer.h"

#include "kro_package_settings.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kroPackageWriter
{
namespace
{
using namespace kroPackageSettings;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Blowfish lives in OpenSSL's legacy provider; a library context of our own
// keeps it away from the rest of the process.
OSSL_LIB_CTX* Legacy()
{
    // Built once, on first use, and kept for the life of the process; the language makes this
    // initialisation thread-safe. If the lambda throws, the next call tries again.
    static OSSL_LIB_CTX* ctx = []
    {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        // The default provider is named too, because loading a provider explicitly stops OpenSSL
        // from falling back to the default one by itself.
        if (!c || !OSSL_PROVIDER_load(c, "legacy") || !OSSL_PROVIDER_load(c, "default"))
            Fail("OpenSSL legacy provider not available");
        return c;
    }();
    return ctx;
}

// Standard (big-endian) Blowfish over whole blocks.
std::string Blowfish(const char* name, const std::string& key, const std::string& data, bool decrypt)
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(Legacy(), name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The update call may write up to a block more than its input, so there is spare room, which
    // is cut off at the end.
    std::string out(data.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    const unsigned char iv[8] = {};
    // The order matters: the cipher is chosen first, then the key length, and the key last,
    // because Blowfish takes keys of varying length and would otherwise read its default length.
    // The -1 keeps the direction set in the first call. With padding off, data has to be a
    // multiple of 8 bytes, or the final step fails.
    const bool ok =
        cipher && ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, decrypt ? 0 : 1) &&
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) > 0 &&
        EVP_CipherInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                          iv, -1) &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) &&
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                         reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) &&
        EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    if (!ok)
        Fail(std::string("Blowfish failed: ") + name);
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// Reverses the bytes of each 32-bit word, so 01 02 03 04 becomes 04 03 02 01. Running it twice
// restores the data, and a remainder of under four bytes is left alone.
void SwapHalves(std::string& data)
{
    for (size_t at = 0; at + 4 <= data.size(); at += 4)
    {
        std::swap(data[at], data[at + 3]);
        std::swap(data[at + 1], data[at + 2]);
    }
}

std::string Base64Of(const std::string& bytes)
{
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. The returned count leaves that NUL out, so the resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Supplies the per-kind term of the XOR sequence in Scrambled. There is no default case, which
// lets the compiler warn when a new Kind is not handled; the final return covers values outside
// the enumeration.
uint8_t AddOf(Kind kind)
{
    switch (kind)
    {
    case Kind::Binary:
        return kScrambleBinary;
    case Kind::Swf:
        return kScrambleSwf;
    case Kind::Mask:
        return kScrambleMask;
    case Kind::Splash:
        return kScrambleSplash;
    case Kind::Key:
        return kScrambleKey;
    }
    return 0;
}

struct KeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key ReadPem(const std::string& pem)
{
    // The BIO reads straight from pem's memory without copying it, so pem has to stay alive until
    // BIO_free.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // With no callback, a non-null last argument is taken as the pass phrase itself. This keeps
    // OpenSSL from prompting at the terminal for an encrypted key.
    Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>("")));
    BIO_free(bio);
    if (!key)
        Fail("not a readable PEM private key");
    return key;
}

std::string Compressed(const std::string& raw)
{
    // compressBound gives the worst-case size. compress2 then replaces n with the real one, and
    // the buffer is cut to it.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::string out(n, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        Fail("compress failed");
    out.resize(n);
    return out;
}

// A growing byte buffer with writers for the format's field types. If a Layout is given, the
// length fields written through Length and String are recorded there by label and offset, so that
// a caller can find them for a patch. The Layout is borrowed and may be null.
class Out
{
public:
    explicit Out(Layout* layout) : m_layout(layout) {}

    // Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    // Shifting the unsigned copy keeps negative values well defined.
    void Int(int32_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            m_bytes += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    void UInt(uint32_t v) { Int(static_cast<int32_t>(v)); }
    void Length(const std::string& what, int32_t v)
    {
        // Recorded before the write, so the offset is that of the first byte of the length itself.
        if (m_layout)
            m_layout->lengths.emplace_back(what, m_bytes.size());
        Int(v);
    }
    void Raw(const std::string& bytes) { m_bytes += bytes; }
    void String(const std::string& what, const std::string& utf8)
    {
        if (m_layout)
            m_layout->lengths.emplace_back(what, m_bytes.size());
        m_bytes += StringField(utf8);
    }
    // int32 N then the bytes.
    void Blob(const std::string& what, const std::string& bytes)
    {
        Length(what, static_cast<int32_t>(bytes.size()));
        Raw(bytes);
    }
    // int32 C, int32 R, then the C bytes.
    void Image(const std::string& what, Kind kind, const std::string& raw,
               const std::optional<std::string>& stored, const std::optional<int32_t>& rawLength)
    {
        // Stored bytes replace the compression step but are still scrambled below. Empty raw data
        // stays empty, because zlib would turn it into a short stream that is not empty.
        std::string z = stored ? *stored : (raw.empty() ? std::string() : Compressed(raw));
        Length(what, static_cast<int32_t>(z.size()));
        // The raw length follows raw, even when stored bytes are given, unless rawLength overrides
        // it. This allows a length that disagrees with the data.
        Length(what + ".raw", rawLength ? *rawLength : static_cast<int32_t>(z.empty() ? 0 : raw.size()));
        Raw(Scrambled(kind, z));
    }
    void Encrypted(const std::string& what, const EncryptedString& s)
    {
        Int(s.type);
        // Type 1 is written as a cipher blob, any other type as an ordinary string field, and then
        // a given cipher is ignored. Empty text gives an empty blob, since CipherOf would return a
        // full 8-byte block for it.
        if (s.type == 1)
            Blob(what, s.cipher ? *s.cipher : (s.text.empty() ? std::string() : CipherOf(s.text)));
        else
            String(what, s.text);
    }

    std::string m_bytes;

private:
    Layout* m_layout;
};

// The sequence of writes is the format: a field moved or left out shifts all that follow it. The
// version tests run in ascending order and add up, so a version 5 form carries the fields of 2, 3,
// 4 and 5 and stops there.
void WriteForm(Out& o, const Form& f, const std::string& at)
{
    const int32_t v = f.version;
    o.Int(v);
    o.String(at + ".name", f.name);
    o.Int(f.centre);
    for (int32_t n : {f.x, f.y, f.sizeUnit, f.width, f.height, f.kind, f.border})
        o.Int(n);
    for (int32_t n : {f.maximizeBox, f.minimizeBox, f.closeBox, f.state, f.scaleContent,
                      f.keepAspect, f.visible, f.onTop})
        o.Int(n);
    // Positions without a counterpart in Form get fixed values, here and further down, so that the
    // later fields land where a reader expects them.
    o.Int(0);
    o.Int(0);
    o.Int(f.alpha);
    o.Int(f.fadeInterval);
    o.Int(0);
    o.Int(f.fadeOut);
    o.String(at + ".unused", "");
    o.Int(0);
    o.Int(0);

    std::string key;
    std::string stored;
    if (f.protect)
    {
        // One PEM text serves both the encryption and the key field below, because ProtectMovie
        // cuts its Blowfish key out of that very text. Without a given key a new one is made, so
        // the output differs from run to run.
        key = f.keyPem.empty() ? NewRsaKeyPem() : f.keyPem;
        stored = ProtectMovie(f.swf, key, f.protectOptions);
    }
    else
        stored = Scrambled(Kind::Swf, f.swf);
    // The overrides come after protection and replace its result, so movie and key can be made to
    // disagree. storedSwf is written without scrambling, while keyText is still scrambled in the
    // key field.
    if (f.storedSwf)
        stored = *f.storedSwf;
    if (f.keyText)
        key = *f.keyText;
    o.Blob(at + ".swf", stored);

    if (v >= 2)
        o.Image(at + ".mask", Kind::Mask, f.mask, f.maskStored, f.maskRawLength);
    if (v >= 3)
        o.UInt(f.colour);
    if (v >= 4)
        o.Int(f.hideCaption);
    if (v >= 5)
        for (int32_t n : {f.leftMouseMode, f.middleMouseMode, f.rightMouseMode})
            o.Int(n);
    if (v >= 6)
        o.String(at + ".title", f.title);
    if (v >= 7)
        o.Int(f.positionUnit);
    if (v >= 8)
    {
        o.Blob(at + ".unusedBlob1", "r8");
        o.Blob(at + ".unusedBlob2", "");
    }
    if (v >= 9)
    {
        o.Int(1);
        o.UInt(0xFFFFFFFF);
    }
    if (v >= 10)
    {
        o.Int(7);
        o.Int(-7);
    }
    if (v >= 11)
        o.Blob(at + ".key", Scrambled(Kind::Key, key));
    if (v >= 12)
    {
        int32_t version = 0;
        // An explicit version wins. Otherwise it is the fourth byte of the plain movie, where the
        // SWF header keeps it: "FWS" followed by 09 gives 9. A movie shorter than four bytes gives
        // 0.
        if (f.swfVersion)
            version = *f.swfVersion;
        else if (f.swf.size() >= 4)
            version = static_cast<uint8_t>(f.swf[3]);
        o.Int(version);
    }
    if (v >= 14)
        o.Int(f.wmodeDirect);
}

void WriteNamed(Out& o, const std::vector<NamedString>& list, const std::string& what)
{
    o.Length(what + ".count", static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
    {
        const std::string at = what + "[" + std::to_string(i) + "]";
        o.String(at + ".name", list[i].name);
        o.Encrypted(at + ".value", list[i].value);
    }
}
} // namespace

// XORs byte i with the low byte of n + add + kScrambleStep * i. As the length does not change, a
// second call with the same kind restores the input. The length is part of the sequence, so a blob
// has to be scrambled whole, not in pieces.
std::string Scrambled(Kind kind, std::string bytes)
{
    const uint8_t add = AddOf(kind);
    const auto n = static_cast<uint32_t>(bytes.size());
    for (uint32_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^
                                     static_cast<uint8_t>((n + add + kScrambleStep * i) & 0xFF));
    return bytes;
}

// Writes the length, then the text with an XOR that treats full 512-byte blocks and the tail
// differently. In a full block one byte changes; in the tail all do. For 1030 bytes there are 2
// blocks and a tail of 6: bytes 0 and 513 change, then bytes 1024 to 1029. Text under 512 bytes is
// all tail.
std::string StringField(const std::string& utf8)
{
    std::string b = utf8;
    const auto L = static_cast<int64_t>(b.size());
    const int64_t blocks = L / 512, tail = L % 512;
    // The step is 513, not 512, so the position drifts one byte further per block and can pass the
    // end: at 262656 bytes, block 512 would touch byte 262656. The test below skips that.
    for (int64_t i = 0; i < blocks; ++i)
        if (513 * i < L)
            b[513 * i] = static_cast<char>(static_cast<uint8_t>(b[513 * i]) ^
                                           static_cast<uint8_t>((kScrambleString + kScrambleStep * i) & 0xFF));
    for (int64_t j = 0; j < tail; ++j)
    {
        const int64_t at = 512 * blocks + j;
        b[at] = static_cast<char>(static_cast<uint8_t>(b[at]) ^
                                  static_cast<uint8_t>((tail + kScrambleString + kScrambleStep * j) & 0xFF));
    }
    Out o(nullptr);
    o.Int(static_cast<int32_t>(L));
    return o.m_bytes + b;
}

// Encrypts the text as zero-terminated UTF-32, low byte first, with Blowfish in CBC mode. The key
// is made of the lower-case hex digits of the pass phrase's SHA-384 digest, not of the digest
// bytes.
std::string CipherOf(const std::string& utf8)
{
    // UTF-8 to code points (the texts given here are well-formed).
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < utf8.size();)
    {
        const auto c = static_cast<uint8_t>(utf8[i]);
        // The lead byte gives the sequence length, and 0x7F >> n masks its payload bits. For é, C3
        // A9, n is 2: C3 & 1F is 3, and (3 << 6) | 29 is E9.
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        cps.push_back(cp);
        i += n;
    }
    // Room for the code points and a zero terminator, rounded up to whole 8-byte blocks, as
    // padding is off. Two code points need 12 bytes and get 16.
    std::string block((4 * (cps.size() + 1) + 7) / 8 * 8, '\0');
    for (size_t k = 0; k < cps.size(); ++k)
        for (int b = 0; b < 4; ++b)
            block[4 * k + b] = static_cast<char>((cps[k] >> (8 * b)) & 0xFF);

    unsigned char digest[48];
    unsigned int digestLength = 0;
    if (!EVP_Digest(kPassPhrase, std::strlen(kPassPhrase), digest, &digestLength, EVP_sha384(), nullptr))
        Fail("SHA-384 failed");
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < digestLength; ++i)
    {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    // Blowfish takes at most 72 key bytes; the rest of the digits never matter.
    return Blowfish("BF-CBC", hex.substr(0, 72), block, false);
}

// Runs standard Blowfish on byte-swapped words and swaps the result back, which equals a Blowfish
// that loads its words low byte first. Both directions need the same swaps. The data has to be a
// multiple of 8 bytes.
std::string HostOrderBlowfish(const std::string& key, std::string data, bool decrypt)
{
    SwapHalves(data);
    std::string out = Blowfish("BF-ECB", key, data, decrypt);
    SwapHalves(out);
    return out;
}

std::string NewRsaKeyPem(int bits, const char* passPhrase)
{
    Key key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!key)
        Fail("RSA key generation failed");
    BIO* bio = BIO_new(BIO_s_mem());
    const EVP_CIPHER* enc = passPhrase ? EVP_aes_128_cbc() : nullptr;
    const int ok = PEM_write_bio_PrivateKey_traditional(
        bio, key.get(), enc, reinterpret_cast<unsigned char*>(const_cast<char*>(passPhrase)),
        passPhrase ? static_cast<int>(std::strlen(passPhrase)) : 0, nullptr, nullptr);
    char* p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    // The pointer refers to memory inside the BIO, so the text is copied before the BIO is freed.
    // A failed write becomes an empty string, reported after the clean-up.
    std::string pem = ok ? std::string(p, static_cast<size_t>(n)) : std::string();
    BIO_free(bio);
    if (pem.empty())
        Fail("PEM writing failed");
    return pem;
}

// Encodes the movie as Base64 and encrypts it piece by piece, each piece giving one chunk of the
// RSA key's size. With a 2048-bit key a chunk is 256 bytes and a piece 214, so 300 characters make
// two chunks, 512 bytes. The chunk size has to be a multiple of 8 for the Blowfish pieces. An
// empty movie gives empty output.
std::string ProtectMovie(const std::string& swf, const std::string& pem, const ProtectOptions& options)
{
    Key key = ReadPem(pem);
    const int chunk = EVP_PKEY_get_size(key.get());
    // OAEP with its default SHA-1 takes 42 bytes of each RSA block, two 20-byte hashes and 2 more.
    // The check below also guarantees that the loop advances and that the PEM text reaches the end
    // of the Blowfish key.
    const int piece = chunk - 42;
    if (piece <= 0 || pem.size() < 80)
        Fail("key too small for a protected movie");
    const std::string blowfishKey = pem.substr(48, 32);
    const std::string text = Base64Of(swf);

    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0)
        Fail("RSA set-up failed");

    std::string out;
    for (size_t at = 0, i = 0; at < text.size(); at += piece, ++i)
    {
        const std::string p = text.substr(at, piece);
        // Pieces 0, 48, 96 and so on use RSA, the others Blowfish. An index in blowfishAt can turn
        // an RSA piece into a Blowfish one, never the reverse.
        bool rsa = i % 48 == 0;
        for (int b : options.blowfishAt)
            if (static_cast<size_t>(b) == i)
                rsa = false;
        if (rsa)
        {
            std::string c(chunk, '\0');
            size_t n = c.size();
            if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(c.data()), &n,
                                 reinterpret_cast<const unsigned char*>(p.data()), p.size()) <= 0)
                Fail("RSA encryption failed");
            out += c.substr(0, n);
        }
        else
        {
            std::string block = p;
            // A full piece is 42 bytes short of a chunk and the last one may be shorter still, so
            // the filler makes up the rest. RSA pieces need none, as OAEP keeps the length.
            block.resize(chunk, options.filler);
            out += HostOrderBlowfish(blowfishKey, block);
        }
    }
    return out;
}

std::string Bmp(int width, int height, uint32_t rgb)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 3 takes 9 bytes and is stored in
    // 12. The 54 below is the 14-byte file header plus the 40-byte info header.
    const int row = (width * 3 + 3) / 4 * 4;
    const int image = row * height;
    Out o(nullptr);
    o.Raw("BM");
    o.Int(54 + image);
    o.Int(0);
    o.Int(54);
    o.Int(40);
    o.Int(width);
    o.Int(height);
    o.Raw(std::string("\x01\x00\x18\x00", 4)); // one plane, 24 bits
    o.Int(0);
    o.Int(image);
    o.Int(2835);
    o.Int(2835);
    o.Int(0);
    o.Int(0);
    for (int y = 0; y < height; ++y)
    {
        std::string line(row, '\0');
        for (int x = 0; x < width; ++x)
        {
            // Pixels are stored blue, green, red, so 0x112233 becomes 33 22 11. All rows are
            // equal, so the bottom-up row order of BMP makes no difference.
            line[3 * x] = static_cast<char>(rgb & 0xFF);
            line[3 * x + 1] = static_cast<char>((rgb >> 8) & 0xFF);
            line[3 * x + 2] = static_cast<char>((rgb >> 16) & 0xFF);
        }
        o.Raw(line);
    }
    return o.m_bytes;
}

// Emits the package header, the forms and then the sections that the package version allows, in
// ascending order. The form versions are independent of it. layout may be null; offsets recorded
// in it are taken before patching and truncation.
std::string Write(const Package& p, Layout* layout)
{
    Out o(layout);
    const int32_t v = p.version;
    o.Int(v);
    o.Int(p.outputMode);
    o.String("unused1", "");
    o.String("unused2", "");
    o.Int(0);
    o.Int(0);
    o.Int(p.showSplash);
    o.String("unused3", "");
    o.Int(0);
    o.Int(0);
    o.Int(p.splashTimeout);
    o.Length("forms.count", static_cast<int32_t>(p.forms.size()));
    for (size_t i = 0; i < p.forms.size(); ++i)
        WriteForm(o, p.forms[i], "forms[" + std::to_string(i) + "]");
    if (v >= 2)
    {
        o.Length("binaries.count", static_cast<int32_t>(p.binaries.size()));
        for (size_t i = 0; i < p.binaries.size(); ++i)
        {
            o.Int(0);
            o.Blob("binaries[" + std::to_string(i) + "]", Scrambled(Kind::Binary, p.binaries[i]));
        }
    }
    if (v >= 3)
        WriteNamed(o, p.secureVars, "secureVars");
    if (v >= 4)
    {
        o.Length("files.count", static_cast<int32_t>(p.files.size()));
        for (size_t i = 0; i < p.files.size(); ++i)
        {
            const std::string at = "files[" + std::to_string(i) + "]";
            o.String(at + ".name", p.files[i].name);
            o.Int(0);
            o.Blob(at + ".data", Scrambled(Kind::Binary, p.files[i].data));
        }
    }
    if (v >= 5)
    {
        o.Length("unusedStrings.count", static_cast<int32_t>(p.unusedStrings.size()));
        for (size_t i = 0; i < p.unusedStrings.size(); ++i)
            o.Encrypted("unusedStrings[" + std::to_string(i) + "]", p.unusedStrings[i]);
        for (int i = 0; i < 4; ++i)
            o.Int(i);
        o.Int(1);
        o.String("unused5", "");
        o.Int(p.askPassword);
        o.Int(0);
    }
    if (v >= 6)
        o.Image("splash", Kind::Splash, p.splash, p.splashStored, p.splashRawLength);
    if (v >= 7)
        o.String("password", p.password);
    if (v >= 8)
    {
        // The length covers just the three raw bytes, not the integer between them. The sections
        // for versions 12 and 14 have the same shape.
        o.Length("unused8", 3);
        o.Int(99);
        o.Raw("r24");
    }
    if (v >= 9)
        WriteNamed(o, p.globalVars, "globalVars");
    if (v >= 10)
        for (int i = 0; i < 7; ++i)
            o.String("unused10[" + std::to_string(i) + "]", i == 3 ? "seven" : "");
    if (v >= 11)
        o.Int(1);
    for (int threshold : {12, 14})
        if (v >= threshold)
        {
            o.Length("unused" + std::to_string(threshold), 2);
            o.Int(5);
            o.Raw("ab");
        }
    if (v >= 15)
        o.Int(p.disableSystemProxy);
    o.Raw(p.trailing);

    // The buffer is moved out, so o must not be written to after this point. The trailing bytes
    // are already in it and can be patched too.
    std::string bytes = std::move(o.m_bytes);
    // Patches apply in list order, so a later one wins where they overlap. They never lengthen the
    // package: at offset 8 of 10 bytes, just the two low bytes are written.
    for (const auto& [offset, value] : p.patches)
        for (int i = 0; i < 4 && offset + i < bytes.size(); ++i)
            bytes[offset + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    // Truncation comes last and only shortens, so a patch beyond the cut is lost with it.
    if (p.truncateTo && *p.truncateTo < bytes.size())
        bytes.resize(*p.truncateTo);
    return bytes;
}

bool WriteFile(const Package& package, const std::string& path, std::string& error)
{
    std::string bytes;
    // The bytes are built before the file is opened, so a package that cannot be built leaves an
    // existing file untouched.
    try
    {
        bytes = Write(package);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered data, so the test comes after it to catch a late write error as
    // well. A failed open also shows up here.
    out.close();
    if (!out)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
} // namespace kroPackageWriter
