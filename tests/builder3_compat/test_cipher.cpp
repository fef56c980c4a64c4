/*
 * Checks two Blowfish classes, Encryption and QEL::Encryption::Blowfish, against fixed answers and
 * against each other's rules. Typically a test keys an object, transforms a buffer in place,
 * compares its hex form, then undoes the step and expects the starting bytes again. The key stays
 * in the object between calls, so one keyed object serves both directions. Refused input is
 * checked by the return value and by the buffer keeping its bytes.
 */
#include "testutil.h"

#include "builder_package/blowfish.h"
#include "encryption/encryption.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct EcbVector
{
    std::string key; // raw key bytes
    std::string plain, cipher; // hex
};

// Published Blowfish test vectors (keys without a zero byte).
const EcbVector kEcbVectors[] = {
    {FromHex("FFFFFFFFFFFFFFFF"), "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {FromHex("1111111111111111"), "1111111111111111", "2466DD878B963C9D"},
    {FromHex("0123456789ABCDEF"), "1111111111111111", "61F9C3802281B096"},
    {FromHex("FEDCBA9876543210"), "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {FromHex("7CA110454A1A6E57"), "01A1D6D039776742", "59C68245EB05282B"},
    {"abcdefghijklmnopqrstuvwxyz", "424C4F5746495348", "324ED0FEF413A203"},
    {"Who is John Galt?", "FEDCBA9876543210", "CC91732B8022F684"},
};
} // namespace

TEST(Encryption, PublishedEcbVectors)
{
    for (const auto& v : kEcbVectors)
    {
        SCOPED_TRACE(v.plain + " -> " + v.cipher);
        Encryption e;
        // Open receives no length, so a key ends at its first zero byte; that is why the vectors
        // leave such keys out.
        ASSERT_TRUE(e.Open(v.key.c_str(), false));
        std::string block = FromHex(v.plain);
        ASSERT_EQ(e.sencrypt(Bytes(block), 8, "ecb", nullptr), 0);
        EXPECT_EQ(ToHex(block), v.cipher);
        ASSERT_EQ(e.sdecrypt(Bytes(block), 8, "ecb", nullptr), 0);
        EXPECT_EQ(ToHex(block), v.plain);
    }
}

TEST(Encryption, PublishedChainingModes)
{
    const std::string key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    const std::string iv = FromHex("FEDCBA9876543210");
    std::string plain("7654321 Now is the time for ");
    // The text is 28 bytes long; four zero bytes bring it to 32, since lengths must be multiples
    // of 8. The 24-byte cases use its first three blocks.
    plain.resize(32, '\0');
    struct Case
    {
        const char* mode;
        int32_t length;
        const char* cipher;
    } cases[] = {
        {"cbc", 32, "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
        {"cfb", 24, "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200"},
        {"ofb", 24, "E73214A2822139CA62B343CC5B65587310DD908D0C241B22"},
    };
    // The CFB and OFB answers share their first block, E73214A2822139CA, because both begin by
    // XORing the encrypted vector into the text. They part from the second block on, where CFB
    // feeds back ciphertext and OFB feeds back its key stream.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Encryption e;
        ASSERT_TRUE(e.Open(key.c_str(), false));
        std::string ivCopy = iv;
        std::string data = plain.substr(0, c.length);
        ASSERT_EQ(e.sencrypt(Bytes(data), c.length, c.mode, Bytes(ivCopy)), 0);
        EXPECT_EQ(ToHex(data), c.cipher);
        // The caller's vector must stay unchanged, or the decryption below would start from a
        // different one.
        EXPECT_EQ(ivCopy, iv);
        ASSERT_EQ(e.sdecrypt(Bytes(data), c.length, c.mode, Bytes(ivCopy)), 0);
        EXPECT_EQ(data, plain.substr(0, c.length));
        EXPECT_EQ(ivCopy, iv);
    }
}

TEST(Encryption, HashedKeyGolden)
{
    // Key: the SHA-384 hex digest of the phrase (only its first 72 digits reach the schedule).
    Encryption hashed;
    // The digest has 96 hex digits, while the key schedule mixes in 18 words of 4 bytes, which
    // uses up 72 of them.
    ASSERT_TRUE(hashed.Open("Mystic rivers go.", true));
    std::string block(8, '\0');
    ASSERT_EQ(hashed.EncryptStrong(Bytes(block), 8), 0);
    EXPECT_EQ(ToHex(block), "729E7609A10C2A1C");

}

TEST(Encryption, OpenKeyLengths)
{
    // The range of 1 to 56 bytes holds for direct keys. With hashing the digest becomes the key,
    // so a phrase of 57 bytes opens, and so does one of length 0.
    struct Case
    {
        size_t length;
        bool hash;
        bool opens;
    } cases[] = {{0, false, false}, {1, false, true}, {56, false, true},
                 {57, false, false}, {57, true, true}, {0, true, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.length) + (c.hash ? " hashed" : " direct"));
        Encryption e;
        EXPECT_EQ(e.Open(std::string(c.length, 'k').c_str(), c.hash), c.opens);
    }
    Encryption e;
    // Null is not taken for an empty phrase: it is refused with hashing too.
    EXPECT_FALSE(e.Open(nullptr, false));
    EXPECT_FALSE(e.Open(nullptr, true));
}

TEST(Encryption, ReturnCodesLeaveBufferUntouched)
{
    Encryption e;
    ASSERT_TRUE(e.Open("key", false));
    const std::string original = "twelve bytes";
    struct Case
    {
        const char* what;
        bool nullData;
        int32_t length;
        const char* mode;
        int32_t code;
    } cases[] = {
        {"null data before bad length", true, 12, "cbc", -4},
        {"length not a multiple of 8", false, 12, "cbc", -1},
        {"negative length", false, -8, "cbc", -1},
        {"bad length before missing mode", false, 12, nullptr, -1},
        {"missing mode", false, 8, nullptr, -2},
        {"unknown mode", false, 8, "ctr", -3},
        {"empty mode", false, 8, "", -3},
        {"zero length", false, 0, "ofb", 0},
    };
    // Null data (-4) is reported before a bad length (-1), and a bad length before a missing mode
    // (-2). Both directions must give the same code.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string data = original;
        uint8_t* p = c.nullData ? nullptr : Bytes(data);
        EXPECT_EQ(e.sencrypt(p, c.length, c.mode, nullptr), c.code);
        EXPECT_EQ(e.sdecrypt(p, c.length, c.mode, nullptr), c.code);
        EXPECT_EQ(data, original);
    }
    std::string data = original;
    EXPECT_EQ(e.EncryptStrong(Bytes(data), 12), -1);
    EXPECT_EQ(data, original);
}

TEST(Encryption, ModeNamesIgnoreCaseAndStrongRoundTrips)
{
    Encryption e;
    ASSERT_TRUE(e.Open("Mystic rivers go.", true));
    std::string a(64, '\0'), b(64, '\0');
    for (int i = 0; i < 64; ++i)
        a[i] = b[i] = static_cast<char>(i * 7);
    const std::string plain = a;
    ASSERT_EQ(e.sencrypt(Bytes(a), 64, "cbc", nullptr), 0);
    ASSERT_EQ(e.sencrypt(Bytes(b), 64, "CbC", nullptr), 0);
    EXPECT_EQ(a, b);
    std::string c = plain;
    ASSERT_EQ(e.EncryptStrong(Bytes(c), 64), 0);
    // EncryptStrong gives the same bytes as CBC mode with a null vector, so a change to either one
    // must keep them equal.
    EXPECT_EQ(c, a);
    ASSERT_EQ(e.DecryptStrong(Bytes(c), 64), 0);
    EXPECT_EQ(c, plain);
}

TEST(Encryption, CloseWipesAndReopenStartsAfresh)
{
    Encryption e;
    ASSERT_TRUE(e.Open("first", false));
    // Opening again without Close must drop the first key completely; the published answer below
    // would not come out if part of it stayed in the tables.
    ASSERT_TRUE(e.Open("Who is John Galt?", false));
    std::string block = FromHex("FEDCBA9876543210");
    e.encrypt(Bytes(block));
    EXPECT_EQ(ToHex(block), "CC91732B8022F684");

    e.Close();
    Encryption unkeyed; // initial tables only
    std::string x = FromHex("0011223344556677"), y = x;
    e.encrypt(Bytes(x));
    unkeyed.encrypt(Bytes(y));
    EXPECT_EQ(x, y);
}

TEST(Encryption, WordFunctionsAreTheBigEndianBlock)
{
    Encryption e;
    ASSERT_TRUE(e.Open("abcdefghijklmnopqrstuvwxyz", false));
    // This is the sixth vector above as two words: bytes 42 4C 4F 57 become 0x424C4F57, first byte
    // highest, and the answer 324ED0FEF413A203 splits the same way.
    uint32_t l = 0x424C4F57, r = 0x46495348; // "BLOWFISH"
    e.wencrypt(l, r);
    EXPECT_EQ(l, 0x324ED0FEu);
    EXPECT_EQ(r, 0xF413A203u);
    e.wdecrypt(l, r);
    EXPECT_EQ(l, 0x424C4F57u);
    EXPECT_EQ(r, 0x46495348u);
}

TEST(HostOrderBlowfish, KnownAnswerAndRoundTrip)
{
    QEL::Encryption::Blowfish bf;
    bf.SetPassword("abcdefghijklmnopqrstuvwxyz");
    std::string block = "BLOWFISH";
    ASSERT_TRUE(bf.Encrypt(Bytes(block), 8));
    // Key and text are those of the sixth published vector, yet the answer is not
    // 324ED0FEF413A203. The two classes therefore cannot read each other's data.
    EXPECT_EQ(ToHex(block), "824D920D004D7EE3");
    ASSERT_TRUE(bf.Decrypt(Bytes(block), 8));
    EXPECT_EQ(block, "BLOWFISH");

    // Longer than the 56 bytes a direct Encryption key may have: still keys.
    QEL::Encryption::Blowfish longKey;
    longKey.SetPassword(std::string(80, 'p').c_str());
    std::string data(16, 'd');
    ASSERT_TRUE(longKey.Encrypt(Bytes(data), 16));
    EXPECT_NE(data, std::string(16, 'd'));
}

TEST(HostOrderBlowfish, RefusesBadBuffersAndEmptyPasswordIsUnkeyed)
{
    QEL::Encryption::Blowfish bf;
    bf.SetPassword("key");
    std::string data = "twelve bytes";
    EXPECT_FALSE(bf.Encrypt(Bytes(data), 12));
    EXPECT_FALSE(bf.Decrypt(Bytes(data), 12));
    EXPECT_EQ(data, "twelve bytes");
    EXPECT_FALSE(bf.Encrypt(nullptr, 8));
    // Zero length is refused here, whereas sencrypt answers 0 for it.
    EXPECT_FALSE(bf.Encrypt(Bytes(data), 0));

    // The object b gets no password and shows the starting tables; leftovers of the earlier key in
    // a would make the two blocks differ.
    QEL::Encryption::Blowfish a, b;
    a.SetPassword("key");
    a.SetPassword(""); // back to the initial tables
    std::string x = "12345678", y = x;
    a.Encrypt(Bytes(x), 8);
    b.Encrypt(Bytes(y), 8);
    EXPECT_EQ(x, y);
}
