// kro.Encryption against OpenSSL's Blowfish.
#include "harness.h"

#include "base64.h"
#include "commandcentre.h"
#include "modules/encryption/enc.h"
#include "modules/encryption/kroencryption.h"
#include "vornform.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// A form without a native window (wxFrame's destructor needs GTK: never destroyed).
class HeadlessForm : public VornForm
{
public:
    // The form is made on the heap and handed out as a reference, so neither the end of a scope
    // nor static destruction can run the frame's destructor.
    static HeadlessForm& Make(unsigned id) { return *new HeadlessForm(id); }

private:
    // Private, so that Make is the way to get a form; a stack or static object, whose destructor
    // would run, does not compile outside the class.
    explicit HeadlessForm(unsigned id) { m_formId = id; }
};

// Blowfish of OpenSSL (legacy provider): ECB or CBC with a zero vector, no padding.
std::string OpenSslBlowfish(const std::string& key, const std::string& data, bool cbc, bool decrypt = false)
{
    // Blowfish lives in OpenSSL's legacy provider, which has to be loaded by name. The
    // function-local static loads it on the first call and keeps it for the rest of the process.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading one provider explicitly switches off the automatic loading of the default one, so
    // that is loaded here as well.
    static OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)base;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cbc ? "BF-CBC" : "BF-ECB", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const unsigned char iv[8] = {0};
    // Room for one block and more beyond the input, which covers what the update and final calls
    // may write.
    std::string out(data.size() + 16, '\0');
    int n = 0, m = 0;
    // The order matters. The first init fixes cipher and direction, then the key length is set,
    // and the second init hands over the key, which is read at that length; -1 keeps the
    // direction. With padding off, data that is not a multiple of 8 bytes makes the final call
    // fail. The && chain stops at the first failure, so a null cipher or context is not used.
    bool ok = cipher && ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, decrypt ? 0 : 1) &&
              EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                cbc ? iv : nullptr, -1) &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) &&
              EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                               reinterpret_cast<const unsigned char*>(data.data()), int(data.size())) &&
              EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    // Both free functions accept null, so they run after a failed fetch or allocation too.
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns a string.
    EXPECT_TRUE(ok) << "OpenSSL Blowfish unavailable";
    out.resize(size_t(n + m));
    return out;
}

// The plain bytes of a text: its UTF-8, one NUL, zeros to a multiple of 8.
std::string PaddedText(const std::string& utf8)
{
    // The char is appended as a real byte of the string, which a C literal holding just a NUL
    // would not do.
    std::string p = utf8 + '\0';
    // Rounds up to whole blocks: "hello" gives 5 + 1 = 6 bytes and becomes 8, while "abcdefgh"
    // gives 9 and becomes 16.
    p.resize((p.size() + 7) / 8 * 8, '\0');
    return p;
}

// A JSON string as the replies write it ("/" escaped too).
std::string Quoted(const std::string& s)
{
    // Control characters are not escaped, so callers pass text without them or write the JSON by
    // hand.
    std::string out = "\"";
    for (char c : s)
    {
        // Base64 text may hold "/", so without this escape an expected value could differ from a
        // correct reply.
        if (c == '"' || c == '\\' || c == '/')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Runs each test with a fresh harness, form 0 registered and one encryption object, made for
// object 7 of that form. The helpers put object id 0 into their calls, which is why SetUp insists
// on getting that id. TMPDIR points to an empty folder during the test, and TearDown demands that
// it is empty again.
class EncryptionModule : public ::testing::Test
{
protected:
    CommandHarness h{{kroEncryption::GetModule()}};
    TempDir tmp;
    std::string oldTmp;

    void SetUp() override
    {
        // Static, so all tests of the process share one form and just one is left undestroyed.
        static HeadlessForm& form = HeadlessForm::Make(0);
        CommandCentre::GetSingleton().AddForm(0, &form);
        fs::create_directory(tmp.file("systmp"));
        const char* t = std::getenv("TMPDIR");
        // Copied before setenv, which may invalidate the pointer getenv returned. An unset and an
        // empty TMPDIR both end up as "" here, and both are unset again in TearDown.
        oldTmp = t ? t : "";
        // The module's temporary files go here, where the tests count them.
        setenv("TMPDIR", tmp.file("systmp").c_str(), 1);
        // The helpers have id 0 written into their calls; another id would make the rest of the
        // test pointless, hence ASSERT.
        ASSERT_EQ(h.Call("[\"kro.Encryption.create\"]", 0, 7), "0");
    }
    void TearDown() override
    {
        // Checked here because tmp is a member and still exists during TearDown; its destructor
        // comes later.
        EXPECT_TRUE(fs::is_empty(tmp.file("systmp"))) << "a temporary file was left behind";
        if (oldTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp.c_str(), 1);
        CommandCentre::GetSingleton().RemoveForm(0);
    }

    // Returns the reply as raw JSON text: a quoted Base64 string on success, the bare word null on
    // failure. Callers therefore compare with Quoted(...) or "null".
    std::string EncryptString(const std::string& key, const std::string& text, int form = 0)
    {
        return h.Call("[\"kro.Encryption.encryptString\",0," + Quoted(key) + "," + Quoted(text) + "]", form);
    }
    std::string DecryptString(const std::string& key, const std::string& text, int form = 0)
    {
        return h.Call("[\"kro.Encryption.decryptString\",0," + Quoted(key) + "," + Quoted(text) + "]", form);
    }
    // The operation name is spliced into the command, so one helper serves encryptFile and
    // decryptFile. The reply is the text "true" or "false".
    std::string File(const char* op, const std::string& key, const std::string& from, const std::string& to,
                     int form = 0)
    {
        return h.Call(std::string("[\"kro.Encryption.") + op + "\",0," + Quoted(key) + "," + Quoted(from) +
                          "," + Quoted(to) + "]",
                      form);
    }
};
} // namespace

TEST_F(EncryptionModule, TextsMatchOpenSslBlowfishCbcAndComeBack)
{
    struct Case
    {
        std::string key, text;
        // Follows from the padding: 1000 letters and the NUL are 1001 bytes, padded to 1008, and
        // 1008 / 3 * 4 = 1344. "Grüße" has 7 bytes in UTF-8, so it fills one block and gives 12.
        size_t length; // Base64 characters
    } cases[] = {
        {"secret", "hello", 12},
        {"secret", "abcdefg", 12}, // 7 bytes and the NUL fill one block
        {"secret", "abcdefgh", 24},
        {"k", "Grüße", 12},
        {std::string(56, 'x'), "hi", 12},
        {"schlüssel", "日本語のテキスト、そして 🎉", 64},
        {"secret", std::string(1000, 'a'), 1344},
    };
    for (auto& c : cases)
    {
        // The expected text is computed by OpenSSL alone, so an error the module makes alike in
        // both directions cannot cancel itself out.
        const std::string expected = Base64::encode(OpenSslBlowfish(c.key, PaddedText(c.text), true));
        const std::string got = EncryptString(c.key, c.text);
        EXPECT_EQ(got, Quoted(expected)) << c.key << " / " << c.text;
        EXPECT_EQ(expected.size(), c.length) << c.text;
        // Deciphers OpenSSL's text and not the module's own, which keeps this check independent of
        // the encryption above.
        EXPECT_EQ(DecryptString(c.key, expected), Quoted(c.text)) << c.text;
    }
    // Equal plain blocks of a text do not show (CBC).
    const std::string twice = Base64::decode(EncryptString("secret", "ABCDEFGHABCDEFGH").substr(1, 32));
    // Both blocks come from the same eight plain letters. CBC mixes the first cipher block into
    // the second, so they have to differ; ECB would make them equal.
    EXPECT_NE(twice.substr(0, 8), twice.substr(8, 8));
    // The text ends at its first NUL.
    EXPECT_EQ(h.Call("[\"kro.Encryption.encryptString\",0,\"secret\",\"ab\\u0000cd\"]"),
              EncryptString("secret", "ab"));
}

// Walks through calls the module must answer with null: wrong argument counts, an unknown object
// or form, empty or oversized keys, empty texts and malformed Base64. After that it tries wrong
// keys and altered texts, where the answer may be null or other text.
TEST_F(EncryptionModule, BadKeysTextsAndCallsGiveNull)
{
    const std::string good = Base64::encode(OpenSslBlowfish("secret", PaddedText("hello"), true));
    // Deciphers to bytes that are not UTF-8.
    const std::string notUtf8 = Base64::encode(OpenSslBlowfish("secret", PaddedText("ok \xff\xfe"), true));
    std::string flipped = good;
    // Picks another letter of the Base64 alphabet, so the text stays well formed and decodes to 8
    // different bytes. The change is thus met by the cipher and not by the Base64 check.
    flipped[2] = flipped[2] == 'A' ? 'B' : 'A';
    struct Case
    {
        std::string call;
        // Form the call comes from. Form 0 is the one registered in SetUp, so 5 stands for a form
        // that is not open.
        int form;
    } cases[] = {
        {"[\"kro.Encryption.encryptString\",0,\"secret\"]", 0},
        {"[\"kro.Encryption.encryptString\",0,\"secret\",\"hello\",1]", 0},
        {"[\"kro.Encryption.encryptString\",3,\"secret\",\"hello\"]", 0},
        {"[\"kro.Encryption.encryptString\",0,\"secret\",\"hello\"]", 5}, // no such form open
        {"[\"kro.Encryption.decryptString\",0,\"secret\"," + Quoted(good) + "]", 5},
        {"[\"kro.Encryption.encryptString\",0,\"\",\"hello\"]", 0},
        {"[\"kro.Encryption.encryptString\",0,\"secret\",\"\"]", 0},
        {"[\"kro.Encryption.encryptString\",0,null,\"hello\"]", 0},
        {"[\"kro.Encryption.encryptString\",0," + Quoted(std::string(57, 'x')) + ",\"hi\"]", 0},
        {"[\"kro.Encryption.decryptString\",0," + Quoted(std::string(57, 'x')) + "," + Quoted(good) + "]", 0},
        {"[\"kro.Encryption.decryptString\",0,\"secret\",\"\"]", 0},
        {"[\"kro.Encryption.decryptString\",0,\"secret\",\"abcde\"]", 0},  // not whole groups
        {"[\"kro.Encryption.decryptString\",0,\"secret\",\"ab*dabcd\"]", 0}, // outside the alphabet
        {"[\"kro.Encryption.decryptString\",0,\"secret\"," + Quoted(good.substr(0, 4) + " " + good.substr(5)) + "]", 0},
        {"[\"kro.Encryption.decryptString\",0,\"secret\"," + Quoted(good.substr(0, 6) + "=" + good.substr(7)) + "]", 0},
        {"[\"kro.Encryption.decryptString\",0,\"secret\",\"" + good + "\\n\"]", 0},
        {"[\"kro.Encryption.decryptString\",0,\"secret\",\"abcd\"]", 0}, // 3 bytes, not a block
        {"[\"kro.Encryption.decryptString\",0,\"secret\",\"====\"]", 0},
        {"[\"kro.Encryption.decryptString\",0,\"secret\"," + Quoted(notUtf8) + "]", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(h.Call(c.call, c.form), "null") << c.call;
    // A wrong key or a changed text never gives the text back.
    for (const std::string& text : {good, flipped})
        for (const std::string& key : {std::string("Secret"), std::string("secret")})
        {
            // The right key with the unchanged text is the one pair of the four that does give the
            // text back.
            if (text == good && key == "secret")
                continue;
            const std::string got = DecryptString(key, text);
            // Asks for no particular reply: a block deciphered wrongly is arbitrary bytes, which
            // are mostly refused but may happen to be valid text.
            EXPECT_NE(got, "\"hello\"") << key << " " << text;
        }
    // create takes no arguments; with one it answers -1 in place of an id.
    EXPECT_EQ(h.Call("[\"kro.Encryption.create\",1]"), "-1");
    EXPECT_TRUE(h.Events().empty());
}

// Checks the file format byte by byte against one built here: 4 bytes of length, low byte first, 4
// zero bytes, then the data in ECB blocks padded with zeros. Files get no closing NUL, unlike
// texts, since the header tells where the data ends.
TEST_F(EncryptionModule, FilesAreALengthHeaderAndBlowfishBlocksEachByItself)
{
    struct Case
    {
        std::string name, data;
    } cases[] = {
        {"ten", "0123456789"},
        {"empty", ""},
        {"equal", "ABCDEFGHABCDEFGH"},
        {"utf8", "Grüße, Welt"},
        // Crosses the module's read chunks, with a short last block.
        {"large", std::string(200003, '\0')},
    };
    // Fills the large case with varied bytes, so that blocks lost, repeated or swapped at a chunk
    // border would show. For i = 1 the value is 7919 >> 3 = 989, whose low byte is 0xdd. Index 4
    // must stay the "large" row when cases are added.
    for (size_t i = 0; i < cases[4].data.size(); ++i)
        cases[4].data[i] = char((i * 7919) >> 3);
    for (auto& c : cases)
    {
        const std::string plain = tmp.file(c.name), enc = tmp.file(c.name + ".enc"), back = tmp.file(c.name + ".out");
        WriteFileBytes(plain, c.data);
        ASSERT_EQ(File("encryptFile", "secret", plain, enc), "true") << c.name;
        std::string padded = c.data;
        // 10 bytes become 16, and 0 bytes stay 0, so an empty file has no block at all.
        padded.resize((padded.size() + 7) / 8 * 8, '\0');
        const uint32_t n = uint32_t(c.data.size());
        // Lowest byte first: 200003 is 0x30d43 and gives 43 0d 03 00. The braces build a string of
        // exactly these eight chars, NULs included.
        const std::string header{char(n), char(n >> 8), char(n >> 16), char(n >> 24), 0, 0, 0, 0};
        const std::string expected = header + (padded.empty() ? "" : OpenSslBlowfish("secret", padded, false));
        // EXPECT_TRUE on a comparison keeps a mismatch from printing 200 KB of binary data.
        EXPECT_TRUE(ReadFileBytes(enc) == expected) << c.name;
        EXPECT_EQ(File("decryptFile", "secret", enc, back), "true") << c.name;
        EXPECT_TRUE(ReadFileBytes(back) == c.data) << c.name;
    }
    const std::string eq = ReadFileBytes(tmp.file("equal.enc"));
    // Bytes 8 to 15 and 16 to 23 are the two cipher blocks after the header. Equal plain blocks
    // give equal cipher blocks because each is enciphered without regard to its neighbours.
    EXPECT_EQ(eq.substr(8, 8), eq.substr(16, 8));
    EXPECT_EQ(ReadFileBytes(tmp.file("empty.enc")), std::string(8, '\0'));
    // The length 8 is given because the literal holds NULs, at the first of which a plain
    // conversion would stop.
    EXPECT_EQ(ReadFileBytes(tmp.file("ten.enc")).substr(0, 8), std::string("\x0a\0\0\0\0\0\0\0", 8));

    // Source and destination may be one file.
    const std::string same = tmp.file("same");
    WriteFileBytes(same, "in place, over itself");
    EXPECT_EQ(File("encryptFile", "k", same, same), "true");
    // The text has 21 bytes, padded to 24, after a header of 8.
    EXPECT_EQ(fs::file_size(same), 8u + 24u);
    EXPECT_EQ(File("decryptFile", "k", same, same), "true");
    EXPECT_EQ(ReadFileBytes(same), "in place, over itself");
}

// Each case must answer false, leave "dest" as it was and leave nothing in the temporary folder.
// The damaged inputs are cut from one correct file of 24 bytes: 8 of header and 16 for the ten
// data bytes.
TEST_F(EncryptionModule, FailedFileOperationsLeaveTheDestinationAndNoTemporaryFile)
{
    const std::string plain = tmp.file("p"), enc = tmp.file("p.enc");
    WriteFileBytes(plain, "0123456789");
    ASSERT_EQ(File("encryptFile", "secret", plain, enc), "true");
    const std::string good = ReadFileBytes(enc);
    // 23 bytes: the last block is incomplete.
    WriteFileBytes(tmp.file("short"), good.substr(0, good.size() - 1));
    // 25 bytes: more than the length in the header accounts for.
    WriteFileBytes(tmp.file("long"), good + "x");
    // Ends inside the 8-byte header.
    WriteFileBytes(tmp.file("header"), good.substr(0, 6));
    // The header claims 2^32 - 1 bytes.
    WriteFileBytes(tmp.file("claim"), std::string("\xff\xff\xff\xff\0\0\0\0", 8) + good.substr(8));

    const std::string dest = tmp.file("dest");
    WriteFileBytes(dest, "untouched");
    struct stat before;
    // Taken before the calls, so that even a rewrite with the same contents would show in the
    // modification time.
    ASSERT_EQ(stat(dest.c_str(), &before), 0);
    struct Case
    {
        const char* op;
        std::string key, from, to;
    } cases[] = {
        {"decryptFile", "secret", tmp.file("short"), dest},
        {"decryptFile", "secret", tmp.file("long"), dest},
        {"decryptFile", "secret", tmp.file("header"), dest},
        {"decryptFile", "secret", tmp.file("claim"), dest},
        {"decryptFile", "secret", tmp.file("missing"), dest},
        {"encryptFile", "secret", tmp.file("missing"), dest},
        {"encryptFile", "", plain, dest},
        {"encryptFile", std::string(57, 'k'), plain, dest},
        {"decryptFile", std::string(57, 'k'), enc, dest},
        {"encryptFile", "secret", "", dest},
        {"encryptFile", "secret", plain, ""},
        {"encryptFile", "secret", tmp.path(), dest}, // a folder is no file
        {"encryptFile", "secret", plain, tmp.file("no/such/folder")},
        {"decryptFile", "secret", enc, tmp.file("no/such/folder")},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(File(c.op, c.key, c.from, c.to), "false") << c.op << " " << c.from << " -> " << c.to;
        // Looked at after each case and not just in TearDown, so that a leftover is reported with
        // the call that made it.
        EXPECT_TRUE(fs::is_empty(tmp.file("systmp"))) << c.op << " " << c.from;
    }
    struct stat after;
    ASSERT_EQ(stat(dest.c_str(), &after), 0);
    EXPECT_EQ(ReadFileBytes(dest), "untouched");
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // 56 bytes of key still work.
    EXPECT_EQ(File("encryptFile", std::string(56, 'k'), plain, tmp.file("k56")), "true");
    // A form that is not open.
    EXPECT_EQ(File("encryptFile", "secret", plain, tmp.file("x"), 4), "false");
    // The source and key are good here, so a file would appear if the call were carried out
    // despite the unknown form.
    EXPECT_FALSE(fs::exists(tmp.file("x")));
}

TEST_F(EncryptionModule, FileTooLargeForTheHeaderIsRefused)
{
    // Sparse: 4 GiB and one byte, costing no disk.
    const std::string big = tmp.file("big");
    // The comma expression first creates the empty file, which truncate then extends to 4294967297
    // bytes; the 4-byte length field ends at 4294967295. off_t(1) makes the shift happen in a
    // 64-bit type, where an int would overflow.
    ASSERT_EQ(truncate((WriteFileBytes(big, ""), big.c_str()), (off_t(1) << 32) + 1), 0);
    EXPECT_EQ(File("encryptFile", "secret", big, tmp.file("big.enc")), "false");
    EXPECT_FALSE(fs::exists(tmp.file("big.enc")));
}

// Events go to the form and object that created the encryption object, here 0 and 9, and not to
// object 3, which makes the calls. One call succeeds, one fails, and three must stay silent.
TEST_F(EncryptionModule, AsynchronousFileCallsReportToTheCreatingObject)
{
    const std::string plain = tmp.file("p");
    WriteFileBytes(plain, "abc");
    // SetUp already took id 0, so this object gets 1, the id used in the calls below.
    ASSERT_EQ(h.Call("[\"kro.Encryption.create\"]", 0, 9), "1");
    h.CallAsyncHere("[\"kro.Encryption.encryptFile\",1,\"secret\"," + Quoted(plain) + "," +
                        Quoted(tmp.file("p.enc")) + "]",
                    0, 3);
    // The plain file has 3 bytes, fewer than a header, so deciphering it fails and gives the
    // expected onIOError.
    h.CallAsyncHere("[\"kro.Encryption.decryptFile\",1,\"secret\"," + Quoted(plain) + "," +
                        Quoted(tmp.file("p.out")) + "]",
                    0, 3);
    // Text commands send no event when called asynchronously; the exact count below would reveal
    // one.
    h.CallAsyncHere("[\"kro.Encryption.encryptString\",1,\"secret\",\"x\"]", 0, 3);
    // Unknown object or closed form: nothing at all.
    h.CallAsyncHere("[\"kro.Encryption.encryptFile\",8,\"secret\"," + Quoted(plain) + ",\"/tmp/x\"]", 0, 3);
    h.CallAsyncHere("[\"kro.Encryption.encryptFile\",1,\"secret\"," + Quoted(plain) + ",\"/tmp/x\"]", 6, 3);
    ASSERT_TRUE(h.WaitForEvent("onIOError"));
    const auto events = h.Events();
    // Two events for five calls shows that the other three sent none. ASSERT guards the indexing
    // that follows.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "onComplete");
    EXPECT_EQ(events[1].name, "onIOError");
    for (auto& e : events)
    {
        EXPECT_EQ(e.formId, 0);
        EXPECT_EQ(e.objectId, 9);
        EXPECT_EQ(e.value, "{ }");
    }
    // Synchronous calls send nothing.
    h.ClearEvents();
    EXPECT_EQ(File("encryptFile", "secret", plain, tmp.file("p2.enc")), "true");
    EXPECT_EQ(File("decryptFile", "secret", plain, tmp.file("p2.out")), "false");
    PumpEventsOnce();
    EXPECT_TRUE(h.Events().empty());
}

// Text must come in whole groups of four from the standard alphabet, with "=" at the very end
// alone. Line breaks, spaces and the "-" and "_" of the URL alphabet are refused. "+/+/" is 62,
// 63, 62, 63 in six-bit values and joins to fb ff bf.
TEST(StrictBase64, RefusesWhatTheLenientDecoderWouldAccept)
{
    struct Case
    {
        std::string text;
        bool ok;
        std::string bytes;
    } cases[] = {
        {"", true, ""},           {"TQ==", true, "M"},     {"TWE=", true, "Ma"}, {"TWFu", true, "Man"},
        {"TQ=", false, ""},       {"TQ", false, ""},       {"T===", false, ""},  {"=TWE", false, ""},
        {"TW=u", false, ""},      {"TWFu\n", false, ""},   {"TW-u", false, ""},  {"TW_u", false, ""},
        {"TWFu TWFu", false, ""}, {"+/+/", true, "\xfb\xff\xbf"},
    };
    for (auto& c : cases)
    {
        std::string bytes;
        EXPECT_EQ(Enc::DecodeBase64Strict(c.text, bytes), c.ok) << c.text;
        // What the output holds after a refusal is left open.
        if (c.ok)
        {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}
