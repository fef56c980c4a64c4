// Loading the real stand-in plug-in through the host.
#include "flashhost/dynamiclibraryosx.h"
#include "flashhost/dynamiclibrarywx.h"
#include "flashhost/flashhost.h"
#include "harness.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
// Compares raw bytes, so the size field and any padding between the members count too.
bool AllZero(const NPPluginFuncs& f)
{
    auto* p = reinterpret_cast<const unsigned char*>(&f);
    for (size_t i = 0; i < sizeof f; ++i)
        if (p[i])
            return false;
    return true;
}
} // namespace

TEST(PluginLoading, StandInLoadsAndFillsItsTable)
{
    FlashHost& host = FlashHost::GetSingleton();
    ASSERT_TRUE(AllZero(host.GetPluginFuncs()));
    // The stand-in refuses NP_GetEntryPoints unless NP_Initialize came first
    // and the table it is handed is all zeros, size field included.
    ASSERT_TRUE(host.Initialise(StandinBundle()));
    // A reference to the host's live table, which Shutdown clears again.
    const NPPluginFuncs& f = host.GetPluginFuncs();
    EXPECT_EQ(f.size, sizeof(NPPluginFuncs));
    EXPECT_NE(f.newp, nullptr);
    EXPECT_NE(f.event, nullptr);
    EXPECT_NE(host.m_Flash_EnforceLocalSecurity, nullptr);
    host.Shutdown();
    // Shutdown forgets the bound functions as well as the library, so a second call finds nothing
    // to run.
    EXPECT_EQ(host.m_NP_Shutdown, nullptr);
    EXPECT_FALSE(host.HasLibrary());
    EXPECT_TRUE(AllZero(host.GetPluginFuncs()));
    // Harmless the second time: nothing left to end.
    host.Shutdown();
    // And it loads again after a shutdown.
    EXPECT_TRUE(host.Initialise(StandinBundle() + "/"));
    host.Shutdown();
}

TEST(PluginLoading, BundleInAnApplicationsResources)
{
    TempDir dir;
    std::string bundle = InstallStandin(dir.file("Demo.app/Contents/Resources"));
    FlashHost& host = FlashHost::GetSingleton();
    EXPECT_TRUE(host.Initialise(bundle));
    host.Shutdown();
}

TEST(PluginLoading, BadBundlesAreRefused)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("Empty.plugin/Contents/MacOS"));
    std::filesystem::create_directories(dir.file("Junk.plugin/Contents/MacOS"));
    WriteFileBytes(dir.file("Junk.plugin/Contents/MacOS/Junk"), "not a library");
    FlashHost& host = FlashHost::GetSingleton();
    // The list ends with an empty path and the library file itself, which is refused because a
    // bundle folder is expected.
    for (std::string path : {dir.file("missing.plugin"), dir.file("Empty.plugin"), dir.file("Junk.plugin"),
                             std::string(""), StandinBundle() + "/Contents/MacOS/Flash Player"})
    {
        EXPECT_FALSE(host.Initialise(path)) << path;
        // These bundles fail before the first symbol is bound, unlike the one without the security
        // function below.
        EXPECT_EQ(host.m_NP_GetEntryPoints, nullptr) << path;
        // Shutdown must also cope with a failed start, and it leaves the host ready for the next
        // path.
        host.Shutdown();
    }
}

TEST(PluginLoading, BundleWithoutEnforceLocalSecurityIsRefused)
{
    FlashHost& host = FlashHost::GetSingleton();
    // The bundle's path comes from the environment of the test run; without it the test stops
    // here.
    const char* bundle = std::getenv("KRO_NOENFORCE_BUNDLE");
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(host.Initialise(bundle));
    // Bound in order up to the missing name; the plug-in was never initialised.
    EXPECT_NE(host.m_NP_GetEntryPoints, nullptr);
    EXPECT_NE(host.m_NP_Initialize, nullptr);
    EXPECT_NE(host.m_NP_Shutdown, nullptr);
    EXPECT_EQ(host.m_Flash_EnforceLocalSecurity, nullptr);
    EXPECT_EQ(host.m_Flash_DisableLocalSecurity, nullptr);
    // The table is filled only after all names are bound, so it is still empty.
    EXPECT_TRUE(AllZero(host.GetPluginFuncs()));
    host.Shutdown(); // still calls the bound NP_Shutdown
    EXPECT_EQ(host.m_NP_Shutdown, nullptr);
}

TEST(GeneralLibrary, LoadsLibrariesAndRefusesOtherFiles)
{
    TempDir dir;
    // The literal is split because a hex escape takes in all hex digits that follow, and the E
    // would become part of it.
    WriteFileBytes(dir.file("plain.so"), "\x7f" "ELF but not really");
    DynamicLibraryWX bad(dir.file("plain.so"));
    EXPECT_FALSE(bad.loaded);
    // Asking a library that did not load for a symbol gives null.
    EXPECT_EQ(bad.GetSymbol("Initialise"), nullptr);
    DynamicLibraryWX missing(dir.file("none.so"));
    EXPECT_FALSE(missing.loaded);
    // This class takes the path of the library file, not of the bundle around it.
    DynamicLibraryWX good(StandinBundle() + "/Contents/MacOS/Flash Player");
    EXPECT_TRUE(good.loaded);
    EXPECT_NE(good.GetSymbol("NP_Initialize"), nullptr);
    EXPECT_EQ(good.GetSymbol("NoSuchSymbol"), nullptr);
}
