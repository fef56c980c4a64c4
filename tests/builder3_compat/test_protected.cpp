/*
 * Checks that a protected movie stored in a package unpacks to its original bytes, and that
 * damaged chunks or unsuitable keys are refused. A test typically takes a form from Protected, may
 * replace its stored bytes or key, and passes it to Unpack, which loads a one-form package and
 * decodes the movie. The RSA key from Pem is shared, so chunks made by Chunks match the form's key
 * unless a test swaps one of the two. The last test leaves packages aside and compares the
 * Blowfish code with OpenSSL's directly.
 */
#include "package_fixture.h"

#include "builder_package/blowfish.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace
{
// One key for the whole suite: generating RSA keys is slow.
const std::string& Pem()
{
    static const std::string pem = pw::NewRsaKeyPem(1024);
    return pem;
}

pw::Form Protected(const std::string& swf)
{
    pw::Form f;
    f.name = "locked";
    f.swf = swf;
    f.protect = true;
    f.keyPem = Pem();
    // Differs from the 6 and 9 the tests pass to Swf, so StoredVersionWins can tell this value
    // from the movie's own.
    f.swfVersion = 10;
    return f;
}

// Loads a one-form package and unpacks its movie; nullopt when unpacking fails.
std::optional<std::string> Unpack(const TempDir& dir, const pw::Form& form, int32_t* storedLength = nullptr)
{
    pw::Package p;
    p.forms = {form};
    auto pkg = LoadPackage(dir, p);
    // A package that fails to load also gives nullopt, but it is recorded as a failure here, so a
    // test that expects nullopt cannot pass for that reason.
    EXPECT_TRUE(pkg);
    if (!pkg)
        return std::nullopt;
    // Written before unpacking, so the caller gets the stored length even when decoding fails.
    if (storedLength)
        *storedLength = pkg->m_forms[0]->m_swfLength;
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (!pkg->m_forms[0]->UnpackSWFToRam(data, length))
        return std::nullopt;
    return Take(data, length);
}

std::string Chunks(const std::string& swf, const pw::ProtectOptions& options = {})
{
    return pw::ProtectMovie(swf, Pem(), options);
}
} // namespace

TEST(ProtectedMovie, RoundTripsAndChunkCounts)
{
    TempDir dir;
    // Base64 lengths 8, 84, 88, 172 and 4132: up to 86 characters fit one RSA chunk; chunk 48 is RSA again.
    struct Case
    {
        size_t length;
        int32_t chunks;
    } cases[] = {{5, 1}, {63, 1}, {64, 2}, {129, 2}, {3099, 49}};
    // A chunk carries up to 86 characters, so 63 bytes (84 characters) need one chunk and 64 bytes
    // (88) need two. 129 bytes give 172 characters, which fill two chunks exactly; 3099 bytes give
    // 4132 = 48 * 86 + 4, so chunk 48 holds only four.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        const std::string swf = Swf(9, c.length);
        int32_t stored = 0;
        auto out = Unpack(dir, Protected(swf), &stored);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, swf);
        // A chunk takes 128 bytes however little it carries: the 5-byte movie is stored as 128
        // bytes, the 3099-byte one as 6272.
        EXPECT_EQ(stored, 128 * c.chunks);
    }
}

TEST(ProtectedMovie, StoredVersionWins)
{
    TempDir dir;
    pw::Package p;
    p.forms = {Protected(Swf(6, 129))};
    auto pkg = LoadPackage(dir, p);
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg->m_forms[0]->GetSWFVersion(), 10);
}

TEST(ProtectedMovie, ChunkFaults)
{
    TempDir dir;
    const std::string swf = Swf(9, 3099);
    const std::string good = Chunks(swf);
    // Works on a copy of the good chunks, so each damaged movie differs from them by a single bit.
    auto flip = [&](size_t at)
    {
        std::string s = good;
        s[at] ^= 0x01;
        return s;
    };
    pw::ProtectOptions blowfish48;
    blowfish48.blowfishAt = {48};
    struct Case
    {
        const char* what;
        std::string stored;
        bool ok;
    } cases[] = {
        {"tampered RSA chunk 0", flip(5), false},
        {"tampered RSA chunk 48", flip(48 * 128 + 100), false},
        {"chunk 48 in Blowfish", Chunks(swf, blowfish48), false},
        {"trailing partial chunk ignored", good + std::string(17, 'x'), true},
        {"stored shorter than one chunk", good.substr(0, 100), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pw::Form f = Protected(swf);
        f.storedSwf = c.stored;
        auto out = Unpack(dir, f);
        EXPECT_EQ(out.has_value(), c.ok);
        if (c.ok && out)
        {
            EXPECT_EQ(*out, swf);
        }
    }
    // A tampered Blowfish chunk carries no check: it decodes, to other bytes.
    pw::Form f = Protected(swf);
    // Byte 393 lies in chunk 3, one of the Blowfish chunks between the RSA chunks 0 and 48.
    f.storedSwf = flip(3 * 128 + 9);
    auto out = Unpack(dir, f);
    ASSERT_TRUE(out);
    EXPECT_NE(*out, swf);
}

TEST(ProtectedMovie, KeysThatAreRefused)
{
    TempDir dir;
    const std::string swf = Swf(9, 129);

    // The same key, encrypted with a pass phrase: refused at once, no prompt.
    const std::string chunks = Chunks(swf);
    // Starts from the suite's own key, so the encryption is the only thing that can get it
    // refused. The BIO reads Pem's string in place without copying it.
    BIO* in = BIO_new_mem_buf(Pem().data(), static_cast<int>(Pem().size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_NE(key, nullptr);
    BIO* out = BIO_new(BIO_s_mem());
    ASSERT_TRUE(PEM_write_bio_PrivateKey_traditional(out, key, EVP_aes_128_cbc(),
                                                     (unsigned char*)"pw", 2, nullptr, nullptr));
    // p will point into the BIO's own buffer, so the text must be copied out before BIO_free. The
    // same holds for q below.
    char* p = nullptr;
    const long encryptedLength = BIO_get_mem_data(out, &p);
    const std::string encrypted(p, static_cast<size_t>(encryptedLength));
    BIO_free(out);
    EVP_PKEY_free(key);

    // A well-formed private key of the wrong type: it parses as PEM, so the refusal has to come
    // from the key not being RSA.
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    BIO* ecOut = BIO_new(BIO_s_mem());
    ASSERT_TRUE(PEM_write_bio_PrivateKey(ecOut, ec, nullptr, nullptr, 0, nullptr, nullptr));
    char* q = nullptr;
    const long ecLength = BIO_get_mem_data(ecOut, &q);
    const std::string ecPem(q, static_cast<size_t>(ecLength));
    BIO_free(ecOut);
    EVP_PKEY_free(ec);

    struct Case
    {
        const char* what;
        std::string keyText;
    } cases[] = {
        {"not PEM", "just some text that is long enough to reach character eighty of the key..."},
        {"encrypted PEM", encrypted},
        {"not RSA", ecPem},
        {"cut-off PEM", Pem().substr(0, 60)},
        {"PEM of another key", pw::NewRsaKeyPem(1024)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pw::Form f = Protected(swf);
        f.storedSwf = chunks;
        // The chunks still belong to the suite's key; only the key text that goes with them
        // changes from case to case.
        f.keyText = c.keyText;
        EXPECT_FALSE(Unpack(dir, f));
    }
}

TEST(ProtectedMovie, ModulusSizes)
{
    TempDir dir;
    // 1028 bits: 129-byte chunks. One RSA chunk decodes; a Blowfish chunk of
    // 129 bytes cannot be deciphered and fails the movie.
    const std::string odd = pw::NewRsaKeyPem(1028);
    pw::Form small = Protected(Swf(9, 5));
    small.keyPem = odd;
    auto out = Unpack(dir, small);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, Swf(9, 5));

    pw::Form two = Protected(Swf(9, 5));
    two.keyPem = odd;
    // The movie's 8 Base64 characters fit one chunk, and the added 129 bytes make a complete
    // second one, so it is not skipped as a trailing partial chunk. 129 is no multiple of
    // Blowfish's 8-byte block.
    two.storedSwf = pw::ProtectMovie(Swf(9, 5), odd, {}) + std::string(129, 'c');
    EXPECT_FALSE(Unpack(dir, two));

    // 2048 bits: 256-byte chunks, 214-byte pieces.
    pw::Form big = Protected(Swf(9, 700));
    big.keyPem = pw::NewRsaKeyPem(2048);
    int32_t stored = 0;
    out = Unpack(dir, big, &stored);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, Swf(9, 700));
    EXPECT_EQ(stored, 256 * 5); // 936 Base64 characters
}

TEST(ProtectedMovie, FillerAfterTheLastPiece)
{
    TempDir dir;
    // 132 bytes: 176 characters, the last piece (4 characters) in a Blowfish chunk.
    pw::Form f = Protected(Swf(9, 132));
    // 132 bytes encode without '=' padding, so nothing marks the end of the text, and 'A' is
    // itself a Base64 character. The filler may therefore decode to extra bytes, which is why only
    // the first 132 are compared.
    f.protectOptions.filler = 'A';
    auto out = Unpack(dir, f);
    ASSERT_TRUE(out);
    ASSERT_GE(out->size(), 132u);
    EXPECT_EQ(out->substr(0, 132), Swf(9, 132));
}

TEST(ProtectedMovie, HostOrderBlowfishMatchesOpenSSL)
{
    QEL::Encryption::Blowfish bf;
    const std::string key = Pem().substr(48, 32);
    bf.SetPassword(key.c_str());
    std::string data(64, '\0');
    // The multiplier is odd, so the 64 bytes are all different even after wrapping at 256, and
    // swapped bytes or blocks would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 37 + 1);
    const std::string expected = pw::HostOrderBlowfish(key, data);
    ASSERT_TRUE(bf.Encrypt(data.data(), 64));
    EXPECT_EQ(data, expected);
}
