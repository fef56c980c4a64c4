// The plug-in's own files through the real program: its preferences and
// caches land in the application's folder, its configuration and version
// files come from the bundle.
#include "e2e.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
// Packs three bytes into 24 bits and writes them as four 6-bit digits. The tests encode file
// contents this way because a text such as "shared object" has a blank, which would split it in
// the blank-separated script line.
std::string Base64(const std::string& in)
{
    static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3)
    {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // extended with one bits and spoil the other digits of the group.
        uint32_t v = uint8_t(in[i]) << 16;
        if (i + 1 < in.size())
            v |= uint8_t(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= uint8_t(in[i + 2]);
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        // A short last group is padded: the 13 bytes of "shared object" leave one byte over and
        // end in "==", while the 6 bytes of "cached" need no padding.
        out += i + 1 < in.size() ? a[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? a[v & 63] : '=';
    }
    return out;
}

// Gives 64 lower-case hex digits, the form in which the transcript's "file" lines are compared
// below.
std::string Sha256(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::ostringstream hex;
    // setw holds for one output only and is therefore set again for every byte. Without int(b) the
    // byte would be printed as a character.
    for (unsigned char b : digest)
        hex << std::hex << std::setw(2) << std::setfill('0') << int(b);
    return hex.str();
}

// A file that cannot be opened gives an empty string, so comparing with a non-empty text also
// checks that the file exists.
std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The movie asks for these absolute paths. The test never creates them there, only their
// counterparts in the bundle.
const char kMms[] = "/Library/Application Support/Macromedia/mms.cfg";
const char kVersion[] = "/Library/Internet Plug-Ins/Flash Player.plugin/Contents/version.plist";
} // namespace

TEST(PluginData, RedirectedIntoTheApplicationAndTheBundle)
{
    struct Case
    {
        bool bundleFiles; // mms.cfg and version.plist in the bundle
        bool freshHome;   // the user's data folder does not exist yet
    } cases[] = {{true, false}, {false, false}, {true, true}};
    for (auto& c : cases)
    {
        e2e::Bundle app; // Test.app: the application folder is named Test
        const fs::path home = app.Home();
        const fs::path prefs = home / ".config/Macromedia/Flash Player/#SharedObjects/AB12/site/x.sol";
        const fs::path caches = home / ".cache/Adobe/Flash Player/AssetCache/c.bin";
        // This folder begins with the same letters as the plug-in's, so a redirection that
        // compared the text without a folder boundary would wrongly move it.
        const fs::path other = home / ".config/MacromediaX/y.txt";
        app.File("main.swf", swf::Builder()
                                 .Version(10)
                                 .Script("writefile " + Base64("shared object") + " " + prefs.string() + "\n" +
                                         "writefile " + Base64("cached") + " " + caches.string() + "\n" +
                                         "writefile " + Base64("not the plug-in's") + " " + other.string() + "\n" +
                                         "readfile " + kMms + "\nreadfile " + kVersion + "\nquit 0\n")
                                 .End()
                                 .Fws());
        std::string error;
        ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
        const std::string mms = "AutoUpdateDisable=1\nAVHardwareDisable=1\n";
        const std::string version = "<plist><dict><key>CFBundleVersion</key><string>1.0</string></dict></plist>\n";
        // The files are added after Make and before Run, and are left out in the second case to
        // see what the movie gets without them.
        if (c.bundleFiles)
        {
            std::ofstream(app.ResourcePath() + "/mms.cfg") << mms;
            std::ofstream(app.ResourcePath() + "/Flash Player.plugin/Contents/version.plist") << version;
        }
        // Takes away the parent folders too, so the program has to create .local/share itself
        // before it can store anything below it.
        if (c.freshHome)
            fs::remove_all(home / ".local");
        e2e::Result r = app.Run(30000);
        ASSERT_EQ(r.status, 0) << r.Describe();
        if (c.freshHome)
        {
            // The mask leaves the nine permission bits, which must be exactly 0700: a folder that
            // group or others may enter fails.
            EXPECT_EQ(fs::status(home / ".local/share").permissions() & fs::perms::all, fs::perms::owner_all);
        }

        // Every write succeeds, under the path the plug-in asked for.
        EXPECT_TRUE(r.Has("wrote 13 " + prefs.string())) << r.Describe();
        // The numbers are the decoded lengths: 6 for "cached" and 17 for "not the plug-in's". The
        // paths are those the movie named, so the redirection does not show in its answers.
        EXPECT_TRUE(r.Has("wrote 6 " + caches.string())) << r.Describe();
        EXPECT_TRUE(r.Has("wrote 17 " + other.string())) << r.Describe();

        // Preferences and caches are the application's; the folder named
        // without its trailing slash and its look-alike are not moved.
        const fs::path appFolder = home / ".local/share/Test";
        // Only the leading folder changes; everything from Macromedia or Adobe downwards keeps its
        // names.
        EXPECT_EQ(Read(appFolder / "Macromedia/Flash Player/#SharedObjects/AB12/site/x.sol"), "shared object");
        EXPECT_EQ(Read(appFolder / "Adobe/Flash Player/AssetCache/c.bin"), "cached");
        // Nothing may be left at the requested place, which tells a moved write from one made in
        // both places.
        EXPECT_FALSE(fs::exists(home / ".config/Macromedia/Flash Player"));
        EXPECT_FALSE(fs::exists(home / ".cache/Adobe/Flash Player"));
        EXPECT_EQ(Read(other), "not the plug-in's");
        EXPECT_FALSE(fs::exists(appFolder / "MacromediaX"));

        // The configuration and version files the plug-in reads are the bundle's.
        if (c.bundleFiles)
        {
            // The line holds size, hash and requested path. The two settings lines are 20 bytes
            // each, so the first is "file 40", then the hash and the original path, though the
            // content comes from the bundle.
            EXPECT_TRUE(r.Has("file " + std::to_string(mms.size()) + " " + Sha256(mms) + " " + kMms))
                << r.Describe();
            EXPECT_TRUE(r.Has("file " + std::to_string(version.size()) + " " + Sha256(version) + " " +
                              kVersion))
                << r.Describe();
        }
        else
        {
            // A size of -1 with a dash for the hash is the answer when there is no file to read.
            EXPECT_TRUE(r.Has(std::string("file -1 - ") + kMms)) << r.Describe();
            EXPECT_TRUE(r.Has(std::string("file -1 - ") + kVersion)) << r.Describe();
        }
    }
}
