// kro.Zip against the real zip and unzip programs.
#include "harness.h"

#include "modules/zip/krozip.h"
#include "modules/zip/zipper.h"

#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace
{
// status is the exit code, or -1 when the command could not be started or did not exit normally.
struct Shell
{
    int status;
    std::string out;
};

// Error output is joined to the normal output so that a failed check can print it. In a chain such
// as "cd x && zip y" the redirection covers the last command alone.
Shell Sh(const std::string& command)
{
    Shell r{-1, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // Reads to the end before pclose; a child that still had output to write could otherwise block
    // on a full pipe or be cut off by its closing.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

// Enough for paths with spaces or UTF-8 letters. A single quote inside s would end the quoting
// early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Every file (size and hash of its bytes) and folder ("/") below root, by relative path.
std::map<std::string, std::string> Tree(const std::string& root)
{
    // A sorted map, so two trees compare equal whatever order the file system lists them in. Empty
    // folders count too, through their "/" entry.
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
    {
        // Relative names let a source folder and its unpacked copy be compared although their
        // roots differ.
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory())
            out[rel] = "/";
        else
        {
            const std::string bytes = ReadFileBytes(e.path().string());
            out[rel] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
        }
    }
    return out;
}

// Keeps the order of readdir and does not sort, because the archive is expected to hold its
// entries in just that order. The folder has to exist.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Writes an archive entry by entry with wx, for names that the zip tool would never store.
struct Entry
{
    std::string name; // a trailing "/" makes a folder entry
    std::string data;
};

// Names go in through wx as UTF-8. Data given to an entry whose name ends in "/" is not written.
void WriteArchive(const std::string& path, const std::vector<Entry>& entries)
{
    wxFileOutputStream file(path);
    wxZipOutputStream zip(file);
    for (auto& e : entries)
    {
        if (!e.name.empty() && e.name.back() == '/')
            zip.PutNextDirEntry(wxString::FromUTF8(e.name));
        else
        {
            zip.PutNextEntry(wxString::FromUTF8(e.name));
            zip.Write(e.data.data(), e.data.size());
        }
    }
    // Writes the central directory, without which the archive would have no list of its entries.
    // It needs the file stream still open, and that one is declared first and so outlives zip.
    zip.Close();
}

// An archive of stored entries with the name bytes exactly as given, as a
// Windows tool writes it: made on MS-DOS, the UTF-8 flag only when asked.
struct RawEntry
{
    std::string name; // raw bytes; a trailing "/" makes a folder entry
    std::string data;
    bool utf8Flag = false;
};

// The CRC-32 that zip uses, computed bit by bit. Starting from all ones and inverting at the end
// gives 0 for empty data, as folder entries need.
uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes)
    {
        crc ^= c;
        // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied just for a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends the lowest bytes of v, least significant first, as zip stores its numbers. 0x04034B50 in
// 4 bytes comes out as 50 4B 03 04, which begins with the letters "PK".
void Le(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// Builds two strings side by side: local holds a header, name and data per entry, central the
// directory record that points back to it. They are joined at the end, followed by the end record.
// Names must not be empty, since their last byte is read.
std::string RawArchive(const std::vector<RawEntry>& entries)
{
    std::string local, central;
    for (auto& e : entries)
    {
        // The offset has to be taken before this entry's header is appended. The first entry is at
        // 0; if it is "a/" without data, it takes 30 + 2 bytes and the next one starts at 32.
        const uint32_t offset = uint32_t(local.size()), crc = Crc32(e.data), size = uint32_t(e.data.size());
        // Bit 11 of the flags declares the name to be UTF-8.
        const uint32_t flags = e.utf8Flag ? 0x800 : 0;
        // version needed, flags, method (stored), DOS time and date, CRC, sizes, name length
        std::string common;
        Le(common, 20, 2);
        Le(common, flags, 2);
        Le(common, 0, 2);
        Le(common, 0x6000, 2);
        Le(common, 0x5A21, 2);
        Le(common, crc, 4);
        // The compressed and the uncompressed size are equal, because the data is stored as it is.
        Le(common, size, 4);
        Le(common, size, 4);
        Le(common, uint32_t(e.name.size()), 2);
        Le(local, 0x04034B50, 4);
        local += common;
        Le(local, 0, 2); // extra length
        local += e.name + e.data;
        Le(central, 0x02014B50, 4);
        Le(central, 20, 2); // made by MS-DOS, version 2.0
        central += common;
        Le(central, 0, 2);                                    // extra length
        Le(central, 0, 2);                                    // comment length
        Le(central, 0, 2);                                    // disk
        Le(central, 0, 2);                                    // internal attributes
        // The folder or the archive attribute of DOS, chosen by the same trailing "/" that marks a
        // folder in the name.
        Le(central, e.name.back() == '/' ? 0x10 : 0x20, 4); // DOS attributes
        Le(central, offset, 4);
        central += e.name;
    }
    std::string end;
    Le(end, 0x06054B50, 4);
    // Four zero bytes fill two fields of two bytes, both of them disk numbers.
    Le(end, 0, 4);
    // The count is written twice: entries on this disk and entries in total.
    Le(end, uint32_t(entries.size()), 2);
    Le(end, uint32_t(entries.size()), 2);
    Le(end, uint32_t(central.size()), 4);
    // The central directory starts right where the local part ends, so the size of local is also
    // its offset.
    Le(end, uint32_t(local.size()), 4);
    Le(end, 0, 2);
    return local + central + end;
}

// Repeatable noise: the same seed gives the same bytes, and they hardly compress. The bytes come
// from bit 16 upwards because the low bits of such a generator repeat after a short period. The
// unsigned overflow is intended.
std::string Binary(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        s[i] = char(seed >> 16);
    }
    return s;
}

// Each test gets its own harness and temporary folder, and SetUp creates object 0, which Zip and
// Unzip then address. Zip answers "true" or "false", Unzip "1" or "0".
class ZipModule : public ::testing::Test
{
protected:
    CommandHarness h{{kroZip::GetModule()}};
    TempDir tmp;

    // The paths are pasted into the JSON text unescaped, so they must hold no quote or backslash.
    std::string Zip(const std::string& archive, const std::string& folder)
    {
        return h.Call("[\"kro.Zip.zip\",0,\"" + archive + "\",\"" + folder + "\"]");
    }
    std::string Unzip(const std::string& archive, const std::string& folder)
    {
        return h.Call("[\"kro.Zip.unzip\",0,\"" + archive + "\",\"" + folder + "\"]");
    }
    void SetUp() override { ASSERT_EQ(h.Call("[\"kro.Zip.create\"]"), "0"); }
};
} // namespace

TEST_F(ZipModule, CommandsCheckIdsAndAnswerTheirTypes)
{
    fs::create_directory(tmp.file("in"));
    WriteFileBytes(tmp.file("in/a.txt"), "a");
    const std::string a = tmp.file("a.zip"), in = tmp.file("in");
    // The rows build on each other: the first creates object 1, which the last one uses, and the
    // fourth writes the archive that the last one unpacks. Id 7 was never created and gets the
    // failure answer of its command's type.
    struct Case
    {
        std::string call, answer;
    } cases[] = {
        {"[\"kro.Zip.create\"]", "1"},
        {"[\"kro.Zip.zip\",7,\"" + a + "\",\"" + in + "\"]", "false"},
        {"[\"kro.Zip.unzip\",7,\"" + a + "\",\"" + in + "\"]", "0"},
        {"[\"kro.Zip.zip\",0,\"" + a + "\",\"" + in + "\"]", "true"},
        {"[\"kro.Zip.unzip\",1,\"" + a + "\",\"" + tmp.path() + "\"]", "1"},
    };
    for (auto& c : cases)
        EXPECT_EQ(h.Call(c.call), c.answer) << c.call;
    // The file now lies directly in the temporary folder, next to "in": an archive holds the
    // contents of the folder, not the folder itself.
    EXPECT_EQ(ReadFileBytes(tmp.file("a.txt")), "a");
    // Asynchronous calls do the work and send nothing.
    fs::remove(a);
    h.CallAsyncHere("[\"kro.Zip.zip\",0,\"" + a + "\",\"" + in + "\"]");
    EXPECT_EQ(Sh("unzip -Z1 " + Quote(a)).out, "a.txt\n");
    EXPECT_TRUE(h.Events().empty());
}

TEST_F(ZipModule, ArchiveListsEntriesDepthFirstInListingOrderAndTheZipToolReadsIt)
{
    const std::string in = tmp.file("in");
    fs::create_directories(in + "/sub");
    WriteFileBytes(in + "/a.txt", "alpha\n");
    WriteFileBytes(in + "/.hidden", "");
    WriteFileBytes(in + "/sub/b.txt", Binary(70000, 3));
    // Files' own times must not be stored.
    Sh("touch -d 2001-02-03 " + Quote(in + "/a.txt") + " " + Quote(in + "/sub/b.txt"));
    const std::string archive = tmp.file("out.zip");
    // Taken before packing, as the lower bound for the entry times.
    const auto before = wxDateTime::Now();
    ASSERT_EQ(Zip(archive, in), "true");

    std::string expected;
    // Builds the expected listing: a folder's own entry comes first, then its contents, and then
    // the rest of the parent folder.
    for (auto& n : Listing(in))
    {
        if (n == "sub")
        {
            expected += "sub/\n";
            for (auto& m : Listing(in + "/sub"))
                expected += "sub/" + m + "\n";
        }
        else
            expected += n + "\n";
    }
    EXPECT_EQ(Sh("unzip -Z1 " + Quote(archive)).out, expected);
    Shell list = Sh("unzip -l " + Quote(archive));
    EXPECT_EQ(list.status, 0) << list.out;
    // The folder counts as well: a.txt, .hidden, sub/ and sub/b.txt.
    EXPECT_NE(list.out.find("4 files"), std::string::npos) << list.out;
    Shell test = Sh("unzip -tq " + Quote(archive));
    EXPECT_EQ(test.status, 0) << test.out;
    EXPECT_NE(Sh("unzip -Z -v " + Quote(archive) + " sub/b.txt").out.find("deflated"), std::string::npos);

    wxLogNull quiet;
    wxFileInputStream file(archive);
    wxZipInputStream zip(file);
    int n = 0;
    // The caller owns the entry that GetNextEntry returns, hence the unique_ptr, and null ends the
    // loop.
    while (std::unique_ptr<wxZipEntry> e{zip.GetNextEntry()})
    {
        // Counted so that an archive that wx could not read at all does not pass for want of
        // entries to check.
        ++n;
        // DOS times have a two-second grain.
        EXPECT_GE(e->GetDateTime(), before - wxTimeSpan::Seconds(3)) << e->GetName();
        EXPECT_LE(e->GetDateTime(), wxDateTime::Now() + wxTimeSpan::Seconds(3)) << e->GetName();
    }
    EXPECT_EQ(n, 4);

    const std::string out = tmp.file("out");
    fs::create_directory(out);
    Shell x = Sh("unzip -q " + Quote(archive) + " -d " + Quote(out));
    EXPECT_EQ(x.status, 0) << x.out;
    // Compares sizes, contents and folders with the source, the empty file and the hidden name
    // included.
    EXPECT_EQ(Tree(out), Tree(in));
}

TEST_F(ZipModule, RoundTripKeepsEveryFileFolderAndUtf8Name)
{
    const std::string in = tmp.file("in");
    // a/b holds nothing but a folder, and "empty" holds nothing at all, so these survive only if
    // folders get entries of their own.
    fs::create_directories(in + "/a/b/c");
    fs::create_directories(in + "/empty");
    WriteFileBytes(in + "/Grüße.txt", "Grüße");
    WriteFileBytes(in + "/a/b/c/deep.bin", Binary(300000, 9));
    WriteFileBytes(in + "/a/zero", "");
    const std::string archive = tmp.file("r.zip"), ours = tmp.file("ours"), tool = tmp.file("tool");
    ASSERT_EQ(Zip(archive, in), "true");
    fs::create_directory(ours);
    EXPECT_EQ(Unzip(archive, ours), "1");
    // The archive is unpacked twice, here by the module and below by unzip, so that an error made
    // alike in packing and unpacking would still show.
    EXPECT_EQ(Tree(ours), Tree(in));
    // The zip tool finds the name as UTF-8 too.
    fs::create_directory(tool);
    Sh("unzip -q " + Quote(archive) + " -d " + Quote(tool));
    EXPECT_EQ(Tree(tool), Tree(in));
    // Our own unpacking gives files 0666 and folders 0777, before the umask.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(ours + "/a/zero").permissions(), fs::perms(0666 & ~mask));
    EXPECT_EQ(fs::status(ours + "/empty").permissions(), fs::perms(0777 & ~mask));
}

TEST_F(ZipModule, ArchiveOfTheZipToolUnzipsByteExact)
{
    const std::string in = tmp.file("in");
    // Covers data that hardly compresses, data that compresses very well, an empty file and a
    // UTF-8 name two folders down.
    fs::create_directories(in + "/d/e");
    WriteFileBytes(in + "/big.bin", Binary(1 << 20, 5));
    WriteFileBytes(in + "/d/text.txt", std::string(50000, 'z'));
    WriteFileBytes(in + "/d/e/ü.txt", "x");
    WriteFileBytes(in + "/d/empty", "");
    // Level 0 stores the data and the other two deflate it, so both methods are read.
    for (const char* level : {"-0", "-6", "-9"})
    {
        const std::string archive = tmp.file(std::string("tool") + level + ".zip");
        // Zipping "." from inside the folder keeps the names relative to it, so the unpacked tree
        // can match the source directly.
        Shell z = Sh("cd " + Quote(in) + " && zip -qr " + level + " " + Quote(archive) + " .");
        ASSERT_EQ(z.status, 0) << z.out;
        const std::string out = tmp.file(std::string("out") + level);
        fs::create_directory(out);
        EXPECT_EQ(Unzip(archive, out), "1") << level;
        EXPECT_EQ(Tree(out), Tree(in)) << level;
    }
}

TEST_F(ZipModule, EntriesOutsideTheTargetAreRefused)
{
    // Two levels deep, so that an entry that did climb out would land in t, still within the
    // temporary folder, where the absent lists look for it.
    const std::string target = tmp.file("t/inner");
    fs::create_directories(target);
    // Unpacking stops at the refused entry, but what came before it stays: ok.txt is present
    // although the answer is "0". A part that is exactly ".." is refused, at the end of a name
    // too, while "a..b.txt" is an ordinary name. "sub/../../y.txt" would resolve to t/y.txt.
    struct Case
    {
        std::vector<Entry> entries;
        std::string answer;
        std::vector<std::string> present, absent; // relative to tmp
    } cases[] = {
        {{{"../x.txt", "bad"}}, "0", {}, {"t/x.txt"}},
        {{{"ok.txt", "1"}, {"sub/../../y.txt", "bad"}}, "0", {"t/inner/ok.txt"}, {"t/y.txt"}},
        {{{"../d/", ""}}, "0", {}, {"t/d"}},
        {{{"sub/", ""}, {"sub/..", "bad"}}, "0", {"t/inner/sub"}, {}},
        // Leading "/" and "./" are dropped: these land inside.
        {{{"/abs.txt", "a"}, {"./dot.txt", "d"}}, "1", {"t/inner/abs.txt", "t/inner/dot.txt"}, {}},
        {{{"a..b.txt", "fine"}}, "1", {"t/inner/a..b.txt"}, {}},
    };
    int i = 0;
    for (auto& c : cases)
    {
        // The cases share one target, but each needs its own archive name.
        const std::string archive = tmp.file("slip" + std::to_string(i++) + ".zip");
        WriteArchive(archive, c.entries);
        EXPECT_EQ(Unzip(archive, target), c.answer) << c.entries.back().name;
        for (auto& p : c.present)
            EXPECT_TRUE(fs::exists(tmp.file(p))) << p;
        for (auto& p : c.absent)
            EXPECT_FALSE(fs::exists(tmp.file(p))) << p;
    }
    // Compares the content as well, so a file of that name that was already on the machine does
    // not fail the test.
    EXPECT_FALSE(fs::exists("/abs.txt") && ReadFileBytes("/abs.txt") == "a");
}

TEST_F(ZipModule, BadArchivesAndTargetsAnswerZeroAndWriteNothingWrong)
{
    wxLogNull quiet;
    const std::string good = tmp.file("good.zip");
    // The run of one letter compresses to almost nothing and the noise hardly at all, so the
    // archive stays about 20000 bytes long and half of it ends in the middle of the entry's data.
    WriteArchive(good, {{"f.txt", std::string(20000, 'q') + Binary(20000, 1)}});
    const std::string data = ReadFileBytes(good);

    const std::string notZip = tmp.file("not.zip");
    WriteFileBytes(notZip, "this is plain text, not an archive\n");
    // An archive without entries is valid and answers "1", unlike the text file above.
    const std::string empty = tmp.file("empty.zip");
    WriteArchive(empty, {});
    const std::string truncated = tmp.file("trunc.zip");
    WriteFileBytes(truncated, data.substr(0, data.size() / 2));
    // A flipped byte inside the compressed data breaks the inflate.
    std::string flipped = data;
    flipped[60] = char(flipped[60] ^ 0x55);
    const std::string corrupt = tmp.file("inflate.zip");
    WriteFileBytes(corrupt, flipped);
    // In a stored entry only the CRC tells.
    WriteFileBytes(tmp.file("f.txt"), "stored content, checked by its CRC");
    // Level 0 leaves the text readable inside the archive, so it can be found and changed there.
    Sh("cd " + Quote(tmp.path()) + " && zip -q -0 stored.zip f.txt");
    std::string stored = ReadFileBytes(tmp.file("stored.zip"));
    // Turns the first letter from "s" into "r". The length stays the same and there is nothing to
    // inflate.
    stored[stored.find("stored content")] ^= 1;
    const std::string badCrc = tmp.file("crc.zip");
    WriteFileBytes(badCrc, stored);
    const std::string noParent = tmp.file("noparent.zip");
    // The archive has no entry for "sub/", and unpacking does not create the missing folder.
    WriteArchive(noParent, {{"sub/b.txt", "b"}});

    struct Case
    {
        std::string archive, target, answer, file; // file: what must not appear
    } cases[] = {
        {notZip, "o1", "0", ""},
        {tmp.file("missing.zip"), "o2", "0", ""},
        {truncated, "o3", "0", "f.txt"},
        {corrupt, "o4", "0", "f.txt"},
        {badCrc, "o8", "0", "f.txt"},
        {empty, "o5", "1", ""},
        {noParent, "o6", "0", "sub/b.txt"},
        {good, "does/not/exist", "0", ""},
    };
    for (auto& c : cases)
    {
        const std::string target = tmp.file(c.target);
        // Targets with a slash are left missing on purpose, for the case where the target folder
        // does not exist.
        if (c.target.find('/') == std::string::npos)
            fs::create_directory(target);
        EXPECT_EQ(Unzip(c.archive, target), c.answer) << c.archive;
        if (!c.file.empty())
        {
            EXPECT_FALSE(fs::exists(target + "/" + c.file)) << c.archive;
        }
        // The target must be empty even where data was unpacked before the error showed, so a
        // half-written file has to be gone again.
        if (fs::exists(target))
        {
            EXPECT_TRUE(fs::is_empty(target)) << c.archive;
        }
    }
    // Not even the first folder of the missing target path may have been created.
    EXPECT_FALSE(fs::exists(tmp.file("does")));

    // With the folder already there the same archive unpacks.
    const std::string withSub = tmp.file("o7");
    fs::create_directories(withSub + "/sub");
    EXPECT_EQ(Unzip(noParent, withSub), "1");
    EXPECT_EQ(ReadFileBytes(withSub + "/sub/b.txt"), "b");
}

TEST_F(ZipModule, ZippingAMissingFolderLeavesAnEmptyValidArchive)
{
    const std::string archive = tmp.file("e.zip");
    WriteFileBytes(archive, "old contents to be replaced");
    // The answer is "false", yet the archive has been opened by then and its old contents
    // replaced.
    EXPECT_EQ(Zip(archive, tmp.file("nope")), "false");
    // 4 + 4 + 2 + 2 + 4 + 4 + 2 = 22 bytes, against the 27 of the old text.
    EXPECT_EQ(fs::file_size(archive), 22u); // the end record alone
    EXPECT_NE(Sh("zipinfo " + Quote(archive)).out.find("Empty zipfile"), std::string::npos);
    // Here the folder is fine, but the archive cannot be created because its own parent folder is
    // missing.
    EXPECT_EQ(Zip(tmp.file("no/such/dir/x.zip"), tmp.path()), "false");
}

TEST_F(ZipModule, LinkBackToAnAncestorEndsThePack)
{
    const std::string in = tmp.file("in");
    fs::create_directories(in + "/sub");
    WriteFileBytes(in + "/sub/f.txt", "f");
    // The link's target counts from the folder it lies in, so sub/up leads back to "in" and a walk
    // that followed it would go round: sub/up/sub/up and so on.
    fs::create_directory_symlink("..", in + "/sub/up");
    const std::string archive = tmp.file("loop.zip");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Zip(archive, in), "false");
    // A generous limit that tells stopping at the loop from following it for a long time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // What was written before stays a readable archive.
    Shell t = Sh("unzip -tq " + Quote(archive));
    EXPECT_EQ(t.status, 0) << t.out;
    // A link to a file elsewhere is packed as the file it points to.
    fs::remove(in + "/sub/up");
    WriteFileBytes(tmp.file("target.txt"), "linked");
    fs::create_symlink(tmp.file("target.txt"), in + "/sub/l.txt");
    EXPECT_EQ(Zip(archive, in), "true");
    // unzip -p prints the content alone, so this shows that the bytes of the target were packed
    // and not the link's path.
    EXPECT_EQ(Sh("unzip -p " + Quote(archive) + " sub/l.txt").out, "linked");
}

TEST_F(ZipModule, NamesWithoutTheUtf8FlagAreUtf8WhenValidElseCodePage437)
{
    // A file's entry in Tree().
    auto Held = [](const std::string& bytes)
    { return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes)); };
    // In code page 437 the byte 0x82 is é, 0x81 is ü and 0xE1 is ß. The literal is split before
    // "e" because a hex escape takes every hex digit that follows, and \xE1e would be read as one
    // number.
    struct Case
    {
        const char* what;
        // "..\x82.txt" becomes "..é.txt", an ordinary name that merely starts with dots, whereas
        // "\x82/../../evil.txt" has ".." parts and ends the unpacking. late.txt is therefore
        // missing from the expected tree.
        std::vector<RawEntry> entries;
        std::string answer;
        std::map<std::string, std::string> tree; // what comes out, as Tree() gives it
    } cases[] = {
        {"code page 437 file names",
         {{"docs/", ""}, {"docs/before.txt", "b"}, {"docs/r\x82sum\x82.txt", "r"}, {"docs/Gr\x81\xE1" "e \xC9\xCD.txt", "g"},
          {"docs/after.txt", "a"}},
         "1",
         {{"docs", "/"},
          {"docs/before.txt", Held("b")},
          {"docs/résumé.txt", Held("r")},
          {"docs/Grüße ╔═.txt", Held("g")},
          {"docs/after.txt", Held("a")}}},
        {"a code page 437 folder name",
         {{"dossier\x82/", ""}, {"dossier\x82/r\x82sum\x82.txt", "r"}},
         "1",
         {{"dossieré", "/"}, {"dossieré/résumé.txt", Held("r")}}},
        {"UTF-8 flagged", {{"résumé.txt", "u", true}}, "1",
         {{"résumé.txt", Held("u")}}},
        {"UTF-8 without the flag", {{"Grüße.txt", "u"}}, "1",
         {{"Grüße.txt", Held("u")}}},
        {"plain ASCII", {{"a/", ""}, {"a/b.txt", "b"}}, "1",
         {{"a", "/"}, {"a/b.txt", Held("b")}}},
        // Decoded names keep the ".." refusal: the entry after the bad one is not reached.
        {"code page 437 name climbing out",
         {{"..\x82.txt", "ok"}, {"\x82/../../evil.txt", "bad"}, {"late.txt", "l"}},
         "0",
         {{"..é.txt", Held("ok")}}},
    };
    int i = 0;
    for (auto& c : cases)
    {
        const std::string archive = tmp.file("cp" + std::to_string(i) + ".zip");
        // i is raised here, after the archive's name has used it, so both carry the same number.
        // The extra folder "in" gives a climbing entry a place to land within the test's own
        // folder, checked at the end of the loop.
        const std::string out = tmp.file("t" + std::to_string(i++) + "/in");
        fs::create_directories(out);
        WriteFileBytes(archive, RawArchive(c.entries));
        // The archives are built by hand, so unzip confirms first that they are well formed. A
        // failure after that points at the unpacking and not at RawArchive.
        Shell test = Sh("unzip -tq " + Quote(archive));
        EXPECT_EQ(test.status, 0) << c.what << ": " << test.out;
        EXPECT_EQ(Unzip(archive, out), c.answer) << c.what;
        // Compares the whole tree, so a file too many or under a wrongly decoded name fails as
        // well as a missing one.
        EXPECT_EQ(Tree(out), c.tree) << c.what;
        EXPECT_FALSE(fs::exists(out + "/../evil.txt")) << c.what;
    }
}
