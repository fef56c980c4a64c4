/*
 * Builds packages field by field, loads them back and compares each field and payload with what
 * was put in. What to expect depends on the record version of the form or the package, so the
 * tests walk through the versions and check later fields against their defaults. Payloads come
 * back as a pointer and a length, which Take turns into a string for comparison. Forms and
 * encrypted strings are also driven directly, without a package around them. The last tests run
 * the writer as a separate process, then load its output or check that it failed.
 */
#include "package_fixture.h"
#include "testutil.h"

#include "system/sysfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace
{
// The same values are given for each version; what an older record has no room for must come back
// as the default. Most values differ from the defaults and from their neighbours, so a skipped or
// shifted row shows up in a comparison.
pw::Form FullForm(int version)
{
    pw::Form f;
    f.version = version;
    f.name = "main";
    f.centre = 1;
    f.x = 11;
    f.y = -12;
    f.sizeUnit = 1;
    f.width = 640;
    f.height = 480;
    f.kind = 2;
    f.border = 5;
    f.maximizeBox = 1;
    // A zero between two ones, so that swapping this box with a neighbour is noticed.
    f.minimizeBox = 0;
    f.closeBox = 1;
    f.state = 2;
    f.scaleContent = 1;
    f.keepAspect = 1;
    f.visible = 1;
    f.onTop = 1;
    f.alpha = 200;
    f.fadeInterval = 30;
    f.fadeOut = 4;
    f.swf = Swf(10, 40);
    f.mask = pw::Bmp(2, 2, 0x102030);
    f.colour = 0x00332211;
    // Zero is the telling value here: a record without this row loads as true, so a false result
    // proves that the row was read.
    f.hideCaption = 0;
    f.leftMouseMode = 2;
    f.middleMouseMode = 3;
    f.rightMouseMode = 1;
    // The last letter takes two bytes in UTF-8, so the title also checks the conversion to wide
    // characters.
    f.title = "Titl\xC3\xA9";
    f.positionUnit = 1;
    f.wmodeDirect = 1;
    f.swfVersion = 10;
    return f;
}
} // namespace

TEST(PackageForm, EveryRecordVersion)
{
    TempDir dir;
    for (int v = 1; v <= 15; ++v)
    {
        SCOPED_TRACE("form version " + std::to_string(v));
        pw::Package p;
        // The second form starts where the reader stopped in the first. Reading too few or too
        // many bytes for some version would spoil its name, which is checked below.
        p.forms = {FullForm(v), FullForm(v)};
        p.forms[1].name = "second";
        auto pkg = LoadPackage(dir, p);
        ASSERT_TRUE(pkg);
        ASSERT_EQ(pkg->m_forms.size(), 2u);
        const CPackageForm& f = *pkg->m_forms[0];
        // Rows every version holds.
        EXPECT_EQ(f.m_name, L"main");
        EXPECT_EQ(pkg->m_forms[1]->m_name, L"second");
        EXPECT_TRUE(f.m_centre);
        EXPECT_EQ(f.m_x, 11);
        EXPECT_EQ(f.m_y, -12);
        EXPECT_EQ(f.m_sizeUnit, 1);
        EXPECT_EQ(f.m_width, 640);
        EXPECT_EQ(f.m_height, 480);
        EXPECT_EQ(f.m_kind, 2);
        EXPECT_EQ(f.m_border, 5);
        EXPECT_TRUE(f.m_maximizeBox);
        EXPECT_FALSE(f.m_minimizeBox);
        EXPECT_TRUE(f.m_closeBox);
        EXPECT_EQ(f.m_state, 2);
        EXPECT_TRUE(f.m_scaleContent && f.m_keepAspect && f.m_visible && f.m_onTop);
        EXPECT_EQ(f.m_alpha, 200);
        EXPECT_EQ(f.m_fadeInterval, 30);
        EXPECT_EQ(f.m_fadeOut, 4);
        uint8_t* data = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(f.UnpackSWFToRam(data, length));
        EXPECT_EQ(Take(data, length), Swf(10, 40));
        // Records before version 12 leave m_swfVersion at 0, yet 10 is expected for them too, so
        // the answer has to come from the movie itself.
        EXPECT_EQ(f.GetSWFVersion(), 10);

        // Rows that arrived with later versions, else their defaults.
        EXPECT_EQ(f.m_pMask != nullptr, v >= 2);
        if (v >= 2)
        {
            ASSERT_TRUE(f.UnpackMaskToRam(data, length));
            EXPECT_EQ(Take(data, length), pw::Bmp(2, 2, 0x102030));
        }
        else
            EXPECT_FALSE(f.UnpackMaskToRam(data, length));
        EXPECT_EQ(f.m_colour, v >= 3 ? 0x00332211u : 0u);
        // The default is true, the opposite of the stored 0: versions 1 to 3 give true, and 4
        // onwards give false.
        EXPECT_EQ(f.m_hideCaption, v < 4);
        EXPECT_EQ(f.m_leftMouseMode, v >= 5 ? 2 : 0);
        EXPECT_EQ(f.m_middleMouseMode, v >= 5 ? 3 : 0);
        EXPECT_EQ(f.m_rightMouseMode, v >= 5 ? 1 : 0);
        // Records before version 6 have no title and get the same fallback text as an empty one.
        EXPECT_EQ(f.m_title, v >= 6 ? Wide("Titl\xC3\xA9") : std::wstring(L"form"));
        EXPECT_EQ(f.m_positionUnit, v >= 7 ? 1 : 0);
        // FullForm sets no protection, so no version may produce a key.
        EXPECT_EQ(f.m_pKey, nullptr);
        EXPECT_EQ(f.m_swfVersion, v >= 12 ? 10 : 0);
        EXPECT_EQ(f.m_wmodeDirect, v >= 14);
    }
}

// Forms whose fields are present but hold nothing usable still load; each falls back on its own
// and leaves the others in the package intact.
TEST(PackageForm, TitleAndMovieEdges)
{
    TempDir dir;
    pw::Package p;
    pw::Form emptyTitle = FullForm(14);
    emptyTitle.title = "";
    pw::Form nulTitle = FullForm(14);
    // The explicit length keeps the leading NUL and the x after it. The title ends at the NUL, so
    // it counts as empty.
    nulTitle.title = std::string("\0x", 2);
    pw::Form tiny = FullForm(14);
    // Three bytes are the signature without the version byte that follows it. The movie unpacks as
    // it is, but its version reads as 0 even though the record's swfVersion field says 10.
    tiny.swf = "FWS";
    pw::Form none = FullForm(14);
    none.swf = "";
    p.forms = {emptyTitle, nulTitle, tiny, none};
    auto pkg = LoadPackage(dir, p);
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg->m_forms[0]->m_title, L"form");
    EXPECT_EQ(pkg->m_forms[1]->m_title, L"form");

    uint8_t* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(pkg->m_forms[2]->UnpackSWFToRam(data, length));
    EXPECT_EQ(Take(data, length), "FWS");
    EXPECT_EQ(pkg->m_forms[2]->GetSWFVersion(), 0);
    // An empty movie is a failure to unpack, not a success with length 0.
    EXPECT_FALSE(pkg->m_forms[3]->UnpackSWFToRam(data, length));
    EXPECT_EQ(pkg->m_forms[3]->GetSWFVersion(), 0);
}

TEST(PackageForm, PackSWFFromFile)
{
    TempDir dir;
    const std::string movie = Swf(9, 300);
    WriteFileBytes(dir.file("m.swf"), movie);
    CPackageForm form;
    ASSERT_TRUE(form.PackSWF(Wide(dir.file("m.swf"))));
    // m_pSWF holds the scrambled bytes, so it must differ from the file. Code that needs the movie
    // has to go through UnpackSWFToRam or ReadSWFPart.
    EXPECT_NE(std::string(reinterpret_cast<char*>(form.m_pSWF), form.m_swfLength), movie);
    uint8_t* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(form.UnpackSWFToRam(data, length));
    EXPECT_EQ(Take(data, length), movie);
    EXPECT_EQ(form.GetSWFVersion(), 9);
    // Stored like a packaged movie: the writer's scrambling gives the same bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(form.m_pSWF), form.m_swfLength),
              pw::Scrambled(pw::Kind::Swf, movie));
    // A failed pack also drops the movie packed before it, so the form never keeps a stale one.
    EXPECT_FALSE(form.PackSWF(Wide(dir.file("missing.swf"))));
    EXPECT_EQ(form.m_pSWF, nullptr);
}

// The stream to the plug-in reads the movie in chunks, unscrambled from any
// offset; the pieces put together are the whole movie.
TEST(PackageForm, MovieReadInParts)
{
    TempDir dir;
    const std::string movie = Swf(10, 5000);
    WriteFileBytes(dir.file("m.swf"), movie);
    CPackageForm form;
    ASSERT_TRUE(form.PackSWF(Wide(dir.file("m.swf"))));
    ASSERT_TRUE(form.CanReadSWFInParts());
    const int32_t n = form.m_swfLength;
    // Pieces of 7 and 257 make the start drift over odd offsets, 256 keeps it aligned, and n takes
    // the movie in one call.
    for (int32_t piece : {1, 7, 256, 257, 1000, n})
    {
        std::string whole(static_cast<size_t>(n), '\0');
        // The minimum trims the last piece, since a count that runs past the end is refused rather
        // than shortened.
        for (int32_t at = 0; at < n; at += piece)
            ASSERT_TRUE(form.ReadSWFPart(at, std::min(piece, n - at), reinterpret_cast<uint8_t*>(&whole[at])));
        EXPECT_EQ(whole, movie) << "pieces of " << piece;
    }
    uint8_t byte = 0;
    // Reading nothing exactly at the end is valid, unlike reading one byte there.
    EXPECT_TRUE(form.ReadSWFPart(n, 0, &byte));
    // A negative start, one byte too many, a start at the end, a negative count, and a sum that
    // overflows int32: n - 1 + 0x7fffffff would turn negative and slip past a plain offset + count
    // <= n check. The buffer is a single byte, so each must be refused before anything is written.
    for (auto [offset, count] : std::vector<std::pair<int32_t, int32_t>>{{-1, 1}, {0, n + 1}, {n, 1}, {1, -1}, {n - 1, 0x7fffffff}})
        EXPECT_FALSE(form.ReadSWFPart(offset, count, &byte)) << offset << " " << count;

    // A protected movie is unpacked whole, never in parts.
    form.m_pKey = new uint8_t[1]{0};
    // One byte of key is enough to count as protected; its content is not looked at before the
    // refusal.
    form.m_keyLength = 1;
    EXPECT_FALSE(form.CanReadSWFInParts());
    EXPECT_FALSE(form.ReadSWFPart(0, 1, &byte));
    // With no movie at all there is nothing to read in parts either.
    CPackageForm empty;
    EXPECT_FALSE(empty.CanReadSWFInParts());
}

// The package loads in each case, since the mask is not inflated until UnpackMaskToRam. The
// declared length is the room offered to zlib: the image takes 70 bytes, so 20 is too small and
// fails, while 90 is enough and yields 70.
TEST(PackageForm, MaskThatDoesNotInflate)
{
    TempDir dir;
    struct Case
    {
        const char* what;
        // When absent, the writer's own compressed image is stored, so only the declared length is
        // wrong.
        std::optional<std::string> stored;
        std::optional<int32_t> raw;
        bool ok;
        // Compared only when ok is true.
        size_t length;
    } cases[] = {
        {"corrupt zlib", std::string("\x78\x9C garbage"), 70, false, 0},
        {"declared shorter than the image", std::nullopt, 20, false, 0},
        {"declared longer than the image", std::nullopt, 90, true, 70},
        {"declared 0", std::nullopt, 0, false, 0},
        {"declared huge", std::nullopt, 0x7FFFFFFF, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pw::Package p;
        pw::Form f = FullForm(14);
        f.maskStored = c.stored;
        f.maskRawLength = c.raw;
        p.forms = {f};
        auto pkg = LoadPackage(dir, p);
        ASSERT_TRUE(pkg);
        uint8_t* data = nullptr;
        // Starts at -1 so that a success which forgot to set the length cannot pass.
        int32_t length = -1;
        EXPECT_EQ(pkg->m_forms[0]->UnpackMaskToRam(data, length), c.ok);
        if (c.ok)
        {
            // Handed out with the length zlib produced.
            EXPECT_EQ(static_cast<size_t>(length), c.length);
            EXPECT_EQ(Take(data, length), pw::Bmp(2, 2, 0x102030));
        }
    }
}

TEST(Package, EveryPackageVersion)
{
    TempDir dir;
    // Version 16 is one above the last that adds a field here, and must load just like 15.
    for (int v = 1; v <= 16; ++v)
    {
        SCOPED_TRACE("package version " + std::to_string(v));
        pw::Package p;
        p.version = v;
        p.outputMode = 2;
        p.showSplash = 1;
        p.splashTimeout = 1500;
        p.forms = {FullForm(14)};
        // The literal is split because the E would otherwise be taken as part of the hex escape.
        // The length of 6 keeps the NUL and the byte after it, which a C string would lose.
        p.binaries = {"bin-one", std::string("\x7F" "ELF\0\1", 6)};
        // One value is stored encrypted and one plain; GetString must give the text back for both.
        p.secureVars = {{"api", {1, "s\xC3\xA9kret", {}}}, {"plain", {0, "stored plain", {}}}};
        p.files = {{"readme.txt", "hello"}, {"data.bin", std::string(1000, '\x01')}};
        p.unusedStrings = {{1, "x", {}}, {0, "y", {}}};
        p.askPassword = 1;
        p.splash = pw::Bmp(3, 2, 0xFF0000);
        p.password = "open sesame";
        p.globalVars = {{"g", {1, "global value", {}}}};
        // Versions before 15 do not hold this field and default to true, so a stored 0 shows
        // whether it was read.
        p.disableSystemProxy = 0;
        // The loader stops after the last field its version knows and must not reject the file for
        // what follows.
        p.trailing = "extra bytes after the last field";
        auto pkg = LoadPackage(dir, p);
        ASSERT_TRUE(pkg);

        EXPECT_EQ(pkg->m_outputMode, 2);
        EXPECT_TRUE(pkg->m_showSplash);
        EXPECT_EQ(pkg->m_splashTimeout, 1500);
        ASSERT_EQ(pkg->m_forms.size(), 1u);
        EXPECT_EQ(pkg->m_forms[0]->m_name, L"main");

        // Sections join at the end as the version grows. Each check from here on expects the
        // stored content from its first version and an empty value below it.
        ASSERT_EQ(pkg->m_binaries.size(), v >= 2 ? 2u : 0u);
        if (v >= 2)
        {
            uint8_t* data = nullptr;
            int32_t length = 0;
            // The second entry is unpacked because it is found only if the first was read to its
            // exact end.
            ASSERT_TRUE(pkg->m_binaries[1]->UnPackDataAndDecrypt(data, length));
            EXPECT_EQ(Take(data, length), std::string("\x7F" "ELF\0\1", 6));
        }
        EXPECT_EQ(pkg->m_secureVars.size(), v >= 3 ? 2u : 0u);
        if (v >= 3)
        {
            ASSERT_NE(pkg->FindSecureVar(L"api"), nullptr);
            EXPECT_EQ(pkg->FindSecureVar(L"api")->GetString(), Wide("s\xC3\xA9kret"));
            ASSERT_NE(pkg->FindSecureVar(L"plain"), nullptr);
            EXPECT_EQ(pkg->FindSecureVar(L"plain")->GetString(), L"stored plain");
        }
        EXPECT_EQ(pkg->m_files.size(), v >= 4 ? 2u : 0u);
        if (v >= 4)
        {
            ASSERT_NE(pkg->FindFile(L"readme.txt"), nullptr);
            uint8_t* data = nullptr;
            int32_t length = 0;
            ASSERT_TRUE(pkg->FindFile(L"readme.txt")->UnPackDataAndDecrypt(data, length));
            EXPECT_EQ(Take(data, length), "hello");
        }
        EXPECT_EQ(pkg->m_askPassword, v >= 5);
        EXPECT_EQ(pkg->m_pSplash != nullptr, v >= 6);
        uint8_t* splash = nullptr;
        int32_t splashLength = 0;
        // Below version 6 the call must fail even though showSplash is set, because that flag is
        // stored in every version and the image is not.
        EXPECT_EQ(pkg->UnpackSplashToRam(splash, splashLength), v >= 6);
        if (v >= 6)
        {
            EXPECT_EQ(Take(splash, splashLength), pw::Bmp(3, 2, 0xFF0000));
        }
        EXPECT_EQ(pkg->m_password, v >= 7 ? std::wstring(L"open sesame") : std::wstring());
        EXPECT_EQ(pkg->m_globalVars.size(), v >= 9 ? 1u : 0u);
        if (v >= 9)
        {
            EXPECT_EQ(pkg->m_globalVars.at(L"g")->GetString(), L"global value");
        }
        EXPECT_EQ(pkg->m_disableSystemProxy, v < 15);
    }
}

// Records are kept by name, so a later one replaces an earlier one with the same name, whatever
// their types. Three secure variables with two names leave two entries, and k reads as second.
TEST(Package, DuplicateNamesAndCaseSensitiveLookups)
{
    TempDir dir;
    pw::Package p;
    p.secureVars = {{"k", {1, "first", {}}}, {"K2", {1, "other", {}}}, {"k", {0, "second", {}}}};
    p.files = {{"a.txt", "one"}, {"A.TXT", "upper"}, {"a.txt", "two"}};
    p.globalVars = {{"g", {1, "old", {}}}, {"g", {1, "new", {}}}};
    auto pkg = LoadPackage(dir, p);
    ASSERT_TRUE(pkg);
    ASSERT_NE(pkg->FindSecureVar(L"k"), nullptr);
    EXPECT_EQ(pkg->FindSecureVar(L"k")->GetString(), L"second");
    EXPECT_EQ(pkg->FindSecureVar(L"K"), nullptr);
    // Names are compared exactly: neither a trailing space nor a change of case finds the entry.
    EXPECT_EQ(pkg->FindSecureVar(L"k "), nullptr);
    EXPECT_EQ(pkg->FindSecureVar(L"k2"), nullptr);
    EXPECT_EQ(pkg->m_secureVars.size(), 2u);

    uint8_t* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(pkg->FindFile(L"a.txt")->UnPackDataAndDecrypt(data, length));
    EXPECT_EQ(Take(data, length), "two");
    ASSERT_TRUE(pkg->FindFile(L"A.TXT")->UnPackDataAndDecrypt(data, length));
    EXPECT_EQ(Take(data, length), "upper");
    // A third spelling, with only the first letter in upper case, matches neither stored file.
    EXPECT_EQ(pkg->FindFile(L"A.txt"), nullptr);
    EXPECT_EQ(pkg->m_globalVars.at(L"g")->GetString(), L"new");
}

TEST(Package, StoredScalarsAndEdges)
{
    TempDir dir;
    struct Case
    {
        int32_t stored;
        bool value;
    } bools[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    // Only a stored 1 is true. Testing for non-zero instead would turn 2 and -1 into true and
    // break these cases.
    for (const auto& c : bools)
    {
        pw::Package p;
        p.showSplash = c.stored;
        p.askPassword = c.stored;
        p.disableSystemProxy = c.stored;
        auto pkg = LoadPackage(dir, p);
        ASSERT_TRUE(pkg);
        EXPECT_EQ(pkg->m_showSplash, c.value) << c.stored;
        EXPECT_EQ(pkg->m_askPassword, c.value) << c.stored;
        EXPECT_EQ(pkg->m_disableSystemProxy, c.value) << c.stored;
    }

    // A form count of -5 reads no forms; splash asked for but not stored.
    pw::Package p;
    p.forms = {FullForm(14)};
    p.showSplash = 1;
    pw::Layout layout;
    // Writing p once fills layout with the offset of each length field, which is how the form
    // count is found.
    std::string bytes = pw::Write(p, &layout);
    for (auto& [what, offset] : layout.lengths)
        if (what == "forms.count")
        {
            pw::Package q = p;
            // The forms have to go as well. With -5 read as none, their bytes would otherwise be
            // taken for the sections that follow.
            q.forms.clear();
            q.patches = {{offset, -5}};
            auto pkg = LoadPackage(dir, q);
            ASSERT_TRUE(pkg);
            EXPECT_TRUE(pkg->m_forms.empty());
            uint8_t* data = nullptr;
            int32_t length = 0;
            // showSplash is still 1 here, so the flag alone must not make the unpacking succeed.
            EXPECT_FALSE(pkg->UnpackSplashToRam(data, length));
        }

    // A version-1 package: only the header and the forms.
    pw::Package v1;
    v1.version = 1;
    // A form carries its own record version, independent of the package's, so versions 1 and 3 can
    // sit side by side in a version-1 package.
    v1.forms = {FullForm(1), FullForm(3)};
    auto pkg = LoadPackage(dir, v1);
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg->m_forms.size(), 2u);
    EXPECT_TRUE(pkg->m_disableSystemProxy);
    EXPECT_EQ(pkg->m_pSplash, nullptr);

    CPackage missing;
    EXPECT_FALSE(missing.Load(Wide(dir.file("no-such-file"))));
    // Both overloads report a missing file by returning false.
    EXPECT_FALSE(missing.Load(0, Wide(dir.file("no-such-file"))));
}

// Each character is encrypted as four bytes and padding is always added, up to the next multiple
// of 8. So abc is 12 bytes and gives 16, while abcd is already 16 and gives 24. The two share
// their first block because they begin with the same two characters and the vector is fixed.
TEST(EncryptedString, GoldenCipherTexts)
{
    // Blowfish-CBC, zero vector, key from the SHA-384 digest of the pass phrase.
    struct Case
    {
        std::string text;
        const char* cipher;
    } cases[] = {
        {"abc", "D780EA17878A474F82C227B16CE81AF1"},
        {"abcd", "D780EA17878A474F133FB9185AF33D2EAA45E6A72EE1F363"},
        {"\xC3\xA9\xF0\x9F\x98\x80", "E4B6926B5F5184D176193F77B063DB1A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        CEncryptedString s;
        s.SetString(Wide(c.text));
        EXPECT_EQ(ToHex(s.m_pCipher, s.m_cipherLength), c.cipher);
        EXPECT_EQ(s.GetString(), Wide(c.text));
        // The writer's OpenSSL Blowfish agrees.
        EXPECT_EQ(ToHex(pw::CipherOf(c.text)), c.cipher);
    }
}

// Stored code points that no text holds, which the writer's loose UTF-8
// cannot all reach: each reads as U+FFFD between its neighbours.
TEST(EncryptedString, CodePointsNoTextHoldsReadAsReplacement)
{
    // Goes through SetString and back, so the bad value is really encrypted and the replacement is
    // seen in what GetString returns.
    auto read = [](uint32_t cp)
    {
        CEncryptedString s;
        s.SetString(std::wstring(L"a") + static_cast<wchar_t>(cp) + L"b");
        return s.GetString();
    };
    // The edges of the surrogate range, the first value past U+10FFFF, and values with the top bit
    // set, which are negative in a signed wchar_t. The expected literal is split so that the b is
    // not read as another hex digit.
    for (uint32_t cp : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(read(cp), L"a\xFFFD" L"b") << std::hex << cp;
    // The nearest valid values on either side of those ranges must come through unchanged, as must
    // U+FFFD itself.
    for (uint32_t cp : {0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu})
        EXPECT_EQ(read(cp), std::wstring(L"a") + static_cast<wchar_t>(cp) + L"b") << std::hex << cp;
}

TEST(EncryptedString, RecordKinds)
{
    TempDir dir;
    // Reads one record from a file that holds nothing else, so a length that promises too much
    // runs into the end of the file.
    auto read = [&](const std::string& bytes, CEncryptedString& s)
    {
        WriteFileBytes(dir.file("s"), bytes);
        CSysFile f;
        EXPECT_TRUE(f.Open(Wide(dir.file("s")), L"rb"));
        return s.Read(f);
    };
    // Copies the integer's bytes as they lie in memory, which matches the stored order on a
    // little-endian machine.
    auto int32 = [](int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
    // Type 1 carries cipher text; 0 and 7 carry plain text that is encrypted while being read,
    // hence 16 bytes for three characters and 24 for four. A zero or negative length is an empty
    // value, not an error. Twelve bytes of cipher are kept but cannot be decrypted, so the text is
    // empty. A record fails when the file ends too early.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool ok;
        std::wstring text;
        int32_t cipherLength;
    } cases[] = {
        {"type 1", int32(1) + int32(16) + FromHex("D780EA17878A474F82C227B16CE81AF1"), true, L"abc", 16},
        {"type 1 empty", int32(1) + int32(0), true, L"", 0},
        {"type 1 negative", int32(1) + int32(-4), true, L"", 0},
        {"type 1 not a multiple of 8", int32(1) + int32(12) + std::string(12, 'x'), true, L"", 12},
        {"type 1 short", int32(1) + int32(16) + "abc", false, L"", 0},
        {"type 0, three characters", int32(0) + pw::StringField("abc"), true, L"abc", 16},
        {"type 7, four characters", int32(7) + pw::StringField("abcd"), true, L"abcd", 24},
        {"type 0 empty", int32(0) + int32(0), true, L"", 0},
        {"type 0 short", int32(0) + int32(9) + "ab", false, L"", 0},
        {"no type", "ab", false, L"", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CEncryptedString s;
        EXPECT_EQ(read(c.bytes, s), c.ok);
        // After a failed read, the content of the string is left unspecified by this test.
        if (c.ok)
        {
            EXPECT_EQ(s.m_cipherLength, c.cipherLength);
            EXPECT_EQ(s.GetString(), c.text);
        }
    }

    CEncryptedString s;
    s.SetString(L"keep");
    const std::string before = ToHex(s.m_pCipher, s.m_cipherLength);
    // Setting an empty text is ignored: the old cipher and its text stay, so this cannot be used
    // to clear a value.
    s.SetString(L"");
    EXPECT_EQ(ToHex(s.m_pCipher, s.m_cipherLength), before);
    EXPECT_EQ(s.GetString(), L"keep");
}

namespace
{
// Returns the status from std::system, where 0 means that the tool ran and succeeded. The
// description is written into dir, next to the files it names, such as main.swf.
int RunWriter(const TempDir& dir, const std::string& json, const std::string& out)
{
    WriteFileBytes(dir.file("package.json"), json);
    const std::string tool = KRO_PACKAGE_WRITER_TOOL;
    // Single quotes let the shell accept spaces in the paths, but no path may itself contain a
    // single quote. Error output goes to a file that the tests can read back.
    const std::string cmd = "'" + tool + "' '" + dir.file("package.json") + "' '" + out + "' 2>'" +
                            dir.file("stderr") + "'";
    return std::system(cmd.c_str());
}
} // namespace

// Covers the forms a description may take: payloads as file, hex, base64 or text, flags as
// booleans or numbers, and variables as a list or as a name-to-value object.
TEST(PackageWriterTool, JsonDescriptionToPackage)
{
    TempDir dir;
    WriteFileBytes(dir.file("main.swf"), Swf(10, 64));
    const std::string json = R"({
      "version": 15, "showSplash": true, "splashTimeout": 1200,
      "splash": {"hex": "424D00"}, "password": "pw", "askPassword": 1,
      "disableSystemProxy": false,
      "forms": [
        {"name": "main", "title": "Demo", "width": 320, "height": 240, "swf": {"file": "main.swf"}},
        {"name": "locked", "swf": {"file": "main.swf"}, "protect": true, "swfVersion": 10},
        {"name": "odd", "version": 3, "centre": 2, "swf": {"base64": "RldTCQ=="}}
      ],
      "binaries": [{"text": "module"}],
      "secureVars": [{"name": "key", "value": "v1"}, {"name": "key", "value": "v2", "type": 0}],
      "globalVars": {"g": "global"},
      "files": [{"name": "notes.txt", "data": "hello"}]
    })";
    // A failure prints the tool's own message from the stderr file.
    ASSERT_EQ(RunWriter(dir, json, dir.file("kro.dat")), 0) << ReadFileBytes(dir.file("stderr"));
    auto pkg = std::make_unique<CPackage>();
    ASSERT_TRUE(pkg->Load(Wide(dir.file("kro.dat"))));
    ASSERT_EQ(pkg->m_forms.size(), 3u);
    EXPECT_EQ(pkg->m_forms[0]->m_title, L"Demo");
    EXPECT_EQ(pkg->m_forms[0]->m_width, 320);
    EXPECT_FALSE(pkg->m_forms[2]->m_centre); // stored as 2
    // The second form is protected, yet both must unpack to the same movie, so the protection is
    // undone on the way out.
    for (int i : {0, 1})
    {
        uint8_t* data = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(pkg->m_forms[i]->UnpackSWFToRam(data, length));
        EXPECT_EQ(Take(data, length), Swf(10, 64));
    }
    EXPECT_NE(pkg->m_forms[1]->m_pKey, nullptr);
    EXPECT_EQ(pkg->m_forms[2]->GetSWFVersion(), 9);
    // The name appears twice in the description; the tool keeps both records in order and the
    // loader lets the later one win.
    EXPECT_EQ(pkg->FindSecureVar(L"key")->GetString(), L"v2");
    EXPECT_EQ(pkg->m_globalVars.at(L"g")->GetString(), L"global");
    EXPECT_EQ(pkg->m_password, L"pw");
    EXPECT_TRUE(pkg->m_askPassword);
    EXPECT_FALSE(pkg->m_disableSystemProxy);
    EXPECT_EQ(pkg->m_splashTimeout, 1200);
    uint8_t* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(pkg->UnpackSplashToRam(data, length));
    // The s suffix keeps the final NUL, so all three bytes are compared.
    EXPECT_EQ(Take(data, length), "BM\0"s);
    ASSERT_TRUE(pkg->FindFile(L"notes.txt")->UnPackDataAndDecrypt(data, length));
    EXPECT_EQ(Take(data, length), "hello");
}

TEST(PackageWriterTool, BadDescriptionsFail)
{
    TempDir dir;
    // In order: broken JSON, a misspelt key, a string where a number belongs, a file that does not
    // exist, an odd number of hex digits, and a key that cannot be parsed. Unknown keys are
    // errors, so a typo cannot silently leave a field at its default.
    const char* cases[] = {
        "{ not json",
        R"({"forms": [{"nmae": "typo"}]})",
        R"({"version": "15"})",
        R"({"forms": [{"swf": {"file": "missing.swf"}}]})",
        R"({"binaries": [{"hex": "ABC"}]})",
        R"({"forms": [{"swf": "x", "protect": true, "keyPem": "not a key"}]})",
    };
    for (const char* json : cases)
    {
        SCOPED_TRACE(json);
        EXPECT_NE(RunWriter(dir, json, dir.file("out.dat")), 0);
        // The shell empties the stderr file at the start of each run, so this text belongs to the
        // current case and not to an earlier one.
        EXPECT_FALSE(ReadFileBytes(dir.file("stderr")).empty());
    }
}
