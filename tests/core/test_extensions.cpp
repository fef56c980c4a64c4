/*
 * Tests extension libraries from raw image bytes to shutdown: recognising them, writing them to a
 * temporary file, loading them and calling their commands by JSON text through CommandHarness. A
 * small built-in module sits beside them to show which command wins when names clash. Shutdown
 * happens when the harness leaves its scope, so checks on deleted files and shutdown marks come
 * after that block.
 */
#include "command.h"
#include "harness.h"
#include "usermodule.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
module_t g_builtin{};
kroVariant Builtin(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewString("builtin"); }
bool InitBuiltin()
{
    ModuleAddCommand(g_builtin, "kro.Test.builtin", Builtin, ProxyCallback);
    return true;
}
void ShutdownBuiltin() { ModuleReset(g_builtin); }
module_t* BuiltinModule() { return ModuleRecord(g_builtin, InitBuiltin, ShutdownBuiltin); }

// Copies the image into a new[] array, which is handed to NewUserModule and not freed here.
userModule_t* FromFile(const char* path)
{
    std::string bytes = ReadFileBytes(path);
    auto* data = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), data);
    return NewUserModule(data, static_cast<int32_t>(bytes.size()));
}

// Splits at newlines, and a final newline adds no empty line: "a\nb\n" gives "a" and "b". Empty
// lines in the middle are kept, and a last line without a newline is taken to the end of the text.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}
} // namespace

TEST(Extensions, RecognisedByTheElfMagicOnly)
{
    // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
    // of the escape. The four magic bytes alone are enough, while three are not.
    struct
    {
        std::string bytes;
        bool ext;
    } cases[] = {
        {"\x7f" "ELF\x02\x01", true},
        {"\x7f" "ELF", true},
        {"\x7f" "EL", false},
        {"\xce\xfa\xed\xfe....", false},
        {"\xcf\xfa\xed\xfe....", false},
        {"\xca\xfe\xba\xbe....", false},
        {"", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(IsExtensionImage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.ext);
}

TEST(Extensions, HostTextServices)
{
    // Null gives null, whereas text that is not valid UTF-8 gives an empty string in the table
    // below. Callers can tell the two apart, and the empty string still goes to ExtStringFree.
    EXPECT_EQ(ExtStringFromUTF8(nullptr), nullptr);
    EXPECT_EQ(ExtStringToUTF8(nullptr), nullptr);
    struct
    {
        const char* utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"h\xc3\xa9\xf0\x9f\x98\x80", L"h\u00e9\U0001F600"},
        {"bad \xff\xfe", L""},
        {"\xc0\xaf", L""}, // overlong slash
    };
    for (auto& c : cases)
    {
        wchar_t* w = ExtStringFromUTF8(c.utf8);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::wstring(w), c.wide) << c.utf8;
        ExtStringFree(w);
    }
    char* u = ExtStringToUTF8(L"h\u00e9\U0001F600");
    EXPECT_STREQ(u, "h\xc3\xa9\xf0\x9f\x98\x80");
    ExtStringFree(u);
}

TEST(Extensions, LoadedCommandsAndShutdown)
{
    TempDir dir;
    const std::string mark = dir.file("mark");
    // Names the file in which the extensions' initialise and shutdown lines are later found, so it
    // is set before any library is loaded.
    setenv("KRO_EXT_MARK", mark.c_str(), 1);
    std::vector<std::string> tempFiles;
    {
        CommandHarness h({BuiltinModule()}, false);
        EXPECT_EQ(h.Call("[\"kro.Test.builtin\"]"), "\"builtin\"");
        userModule_t* full = FromFile(KRO_EXT_FULL);
        userModule_t* partial = FromFile(KRO_EXT_PARTIAL);
        CommandCentre::GetSingleton().LoadExtensions({full, partial});
        // The paths are copied out while the harness lives, as they are needed after it has gone.
        tempFiles = {full->tempPath.utf8_string(), partial->tempPath.utf8_string()};
        for (auto& f : tempFiles)
        {
            EXPECT_TRUE(fs::exists(f)) << f;
            EXPECT_EQ(fs::path(f).parent_path(), fs::path(wxFileName::GetTempDir().utf8_string()));
            // Exactly 0700: the owner has full access, and group and others have none.
            EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_all);
        }
        EXPECT_NE(tempFiles[0], tempFiles[1]);
        EXPECT_NE(tempFiles[0].find("kro_vr4_ext_"), std::string::npos);

        // The name from GetCommandName counts, not the record's own.
        EXPECT_EQ(h.Call("[\"kro.Ext.echo\",1,2]", 4), "{\"ext\":\"full\",\"argc\":2,\"form\":4}");
        EXPECT_EQ(h.Call("[\"ignored.name\"]"), "");
        // An extension command replaces the built-in one of the same name.
        EXPECT_EQ(h.Call("[\"kro.Test.builtin\"]"), "{\"ext\":\"full\",\"argc\":0,\"form\":0}");
        EXPECT_EQ(h.Call("[\"kro.Ext.hostText\"]"), "\"h\xc3\xa9llo \xf0\x9f\x98\x80|7\"");
        // No record for that index: skipped.
        EXPECT_EQ(h.Call("[\"kro.Ext.none\"]"), "");
        EXPECT_EQ(h.Messages().size(), 2u);
        EXPECT_EQ(Lines(ReadFileBytes(mark)), std::vector<std::string>{"full initialise"})
            << "the extension without GetCommand is never initialised";
    }
    for (auto& f : tempFiles)
        EXPECT_FALSE(fs::exists(f)) << f << " is deleted at shutdown";
    // Both extensions are shut down, in loading order, even the partial one that was never
    // initialised.
    EXPECT_EQ(Lines(ReadFileBytes(mark)),
              (std::vector<std::string>{"full initialise", "full shutdown", "partial shutdown"}));
    unsetenv("KRO_EXT_MARK");
}

TEST(Extensions, BadImagesAddNothingAndLeaveNoFile)
{
    std::string fileName;
    {
        CommandHarness h({BuiltinModule()}, false);
        // Starts with the ELF magic, so it looks like an extension by its first bytes, but the
        // loader can't open it. The built-in command must still answer afterwards.
        const char junk[] = "\x7f" "ELF not really a library";
        auto* data = new uint8_t[sizeof junk];
        std::copy(junk, junk + sizeof junk, data);
        userModule_t* bad = NewUserModule(data, sizeof junk);
        CommandCentre::GetSingleton().LoadExtensions({bad});
        fileName = bad->tempPath.utf8_string();
        EXPECT_EQ(h.Call("[\"kro.Test.builtin\"]"), "\"builtin\"");
    }
    EXPECT_FALSE(fs::exists(fileName));
}

// A file planted under the extension's name is never loaded or overwritten.
TEST(Extensions, PlantedLinkIsNotFollowed)
{
    TempDir dir;
    const std::string target = dir.file("victim");
    WriteFileBytes(target, "keep");
    // The temporary name is built from the address of the image data, in decimal, and the process
    // id. The module must therefore exist before the test can work out the name and put a link
    // there ahead of LoadExtensions.
    userModule_t* ext = FromFile(KRO_EXT_FULL);
    const std::string name = (fs::path(wxFileName::GetTempDir().utf8_string()) /
                              ("kro_vr4_ext_" + std::to_string(reinterpret_cast<uintptr_t>(ext->data)) + "_" +
                               std::to_string(getpid()) + ".dylib")).string();
    fs::create_symlink(target, name);
    {
        CommandHarness h({BuiltinModule()}, false);
        CommandCentre::GetSingleton().LoadExtensions({ext});
        EXPECT_EQ(ReadFileBytes(target), "keep");
        // Our own stale entry was replaced by a fresh file, so the extension still loads.
        EXPECT_EQ(h.Call("[\"kro.Ext.echo\"]"), "{\"ext\":\"full\",\"argc\":0,\"form\":0}");
    }
    EXPECT_EQ(ReadFileBytes(target), "keep");
    // symlink_status looks at the entry itself and not at its target, so a link left behind would
    // be noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
}
