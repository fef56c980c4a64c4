/*
 * Checks the CocoaHelp singleton against what the machine itself reports: memory, groups, kernel
 * release, language, sound, file types and the removal of folder trees. Expected values come from
 * /proc, uname, small shell commands or folders built for the test, not from the class under test.
 * Tests that change an environment variable put it back by hand at their end, which works because
 * a failed EXPECT does not leave the function. Checks that depend on being an ordinary user run in
 * a forked child, since root passes the permission checks in question.
 */
#include "harness.h"
#include "modules/system/cocoahelp.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace
{
CocoaHelp& Help() { return CocoaHelp::GetSingleton(); }

// Strips trailing line feeds and spaces, so "0\n" from id compares equal to "0". A command that
// cannot be started gives an empty string.
std::string Output(const char* command)
{
    std::string out;
    if (FILE* p = popen(command, "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

TEST(CocoaHelp, TotalRamIsThePhysicalMemory)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    // Reads word by word: after "MemTotal:" comes the number in KiB, so 16384 there means 16777216
    // bytes. Without the label kib stays 0 and the ASSERT below stops the test.
    while (meminfo >> key)
        if (key == "MemTotal:" && meminfo >> kib)
            break;
    ASSERT_GT(kib, 0u);
    EXPECT_EQ(Help().GetTotalRam(), kib * 1024);
}

TEST(CocoaHelp, AdministratorIsRootOrAMemberOfAnAdminGroup)
{
    // User id 0 is enough by itself; anyone else needs at least one of the three group names.
    bool expected = Output("id -u") == "0";
    std::istringstream groups(Output("id -Gn"));
    for (std::string g; groups >> g;)
        expected = expected || g == "sudo" || g == "wheel" || g == "admin";
    EXPECT_EQ(Help().IsAdmin(), expected);
}

// Runs fn in a child process as the ordinary account nobody (the tests run
// as root here); answers fn's result, or the test's own answer when it cannot.
int AsNobody(const std::function<int()>& fn)
{
    // Credentials belong to a process, so giving up root in a child leaves the test process as
    // root for the tests that follow.
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        // The user id goes last: once it has changed, the process may no longer change its groups.
        // Exit code 100 keeps a failed switch apart from the 0 and 1 that the callers' functions
        // return.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which would otherwise print pending output twice.
        _exit(fn());
    }
    int status = 0;
    // A child ended by a signal has no exit code; it answers -1, so a crash cannot pass for 0.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(CocoaHelp, OrdinaryUserIsNoAdministrator)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    EXPECT_EQ(AsNobody([] { return Help().IsAdmin() ? 1 : 0; }), 0);
}

TEST(CocoaHelp, VersionIsThreeNumbersFromTheKernelRelease)
{
    const std::string version = Help().GetVerString().utf8_string();
    EXPECT_TRUE(std::regex_match(version, std::regex("(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*)){2}"))) << version;
    utsname name;
    ASSERT_EQ(uname(&name), 0);
    // "6.1.0-18-amd64" gives 6.1.0; each number as the release writes it.
    std::smatch m;
    const std::string release = name.release;
    ASSERT_TRUE(std::regex_search(release, m, std::regex("^([0-9]+)\\.([0-9]+)")));
    // The trailing dot keeps a release of 6.1 from matching a version that starts with 6.10. Only
    // the first two numbers are compared with the release; the third is checked for its form
    // alone.
    EXPECT_EQ(version.rfind(std::to_string(std::stoul(m[1])) + "." + std::to_string(std::stoul(m[2])) + ".", 0),
              0u)
        << version << " from " << release;
}

TEST(CocoaHelp, LanguageIsTheFirstPreferredLanguageSubtag)
{
    const char* saved = std::getenv("LANGUAGE");
    // A copy, because the pointer from getenv may no longer hold the old value after setenv.
    const std::string keep = saved ? saved : "";
    // The answer ends before the first "_", ".", "@" or ":", so "en_GB:fr" gives "en" and the
    // second choice is not looked at. C and POSIX name no language and give an empty string.
    struct
    {
        const char* language;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8@euro", "de"}, {"en_GB:fr", "en"}, {"pt_BR", "pt"}, {"fr", "fr"},
        {"C", ""},                  {"POSIX", ""},      {"C.UTF-8", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        setenv("LANGUAGE", c.language, 1);
        EXPECT_EQ(Help().GetLanguage().utf8_string(), c.expected);
    }
    if (saved)
        setenv("LANGUAGE", keep.c_str(), 1);
    else
        unsetenv("LANGUAGE");
}

// With a sound server: test_system_pulse.
TEST(CocoaHelp, NoOutputDeviceWithoutASoundServer)
{
    const char* saved = std::getenv("PULSE_SERVER");
    const std::string keep = saved ? saved : "";
    // A socket path that does not exist makes the connection fail even on a machine with a running
    // sound server.
    setenv("PULSE_SERVER", "unix:/nonexistent/kro-no-server", 1);
    EXPECT_EQ(Help().GetDefaultOutputDeviceID(), 0u);
    // With no device the setting has nowhere to go, so the volume reads 0 and not the 0.5 just
    // given.
    Help().SetMasterVolume(0.5f);
    EXPECT_EQ(Help().GetMasterVolume(), 0.0f);
    if (saved)
        setenv("PULSE_SERVER", keep.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}

void Make(const std::string& path, const std::string& bytes = "x") { WriteFileBytes(path, bytes); }

TEST(CocoaHelp, DeleteFolderRemovesTheTreeButNeverFollowsLinks)
{
    TempDir dir;
    const std::string tree = dir.file("tree"), outside = dir.file("outside");
    // Parents stand before their children, since mkdir makes one level only.
    for (const std::string& d : {tree, tree + "/sub", tree + "/sub/deeper", tree + "/.hidden", outside})
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    Make(tree + "/a");
    Make(tree + "/sub/b");
    Make(tree + "/sub/deeper/c");
    Make(tree + "/.hidden/.d");
    Make(outside + "/precious", "keep");
    // Three links to be removed as links: to a folder outside, to a file outside and to nothing.
    // Following the first would delete the file "precious".
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/to-outside").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/precious").c_str(), (tree + "/file-link").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/target", (tree + "/dangling").c_str()), 0);
    // A read-only folder is still emptied: only the parent's permission counts.
    ASSERT_EQ(::chmod((tree + "/sub/deeper").c_str(), 0555), 0);

    EXPECT_TRUE(Help().DeleteFolder(wxString::FromUTF8(tree)));
    // symlink_status looks at the entry itself, so a link left in place of the folder would be
    // noticed too.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
    EXPECT_EQ(ReadFileBytes(outside + "/precious"), "keep");
    EXPECT_FALSE(Help().DeleteFolder(wxString::FromUTF8(tree)));
}

TEST(CocoaHelp, DeleteFolderOfOtherItems)
{
    TempDir dir;
    const std::string file = dir.file("f"), target = dir.file("target"), link = dir.file("link");
    Make(file);
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    Make(target + "/t");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // A link is removed itself; what it names stays.
    EXPECT_TRUE(Help().DeleteFolder(wxString::FromUTF8(link)));
    EXPECT_TRUE(std::filesystem::exists(target + "/t"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_TRUE(Help().DeleteFolder(wxString::FromUTF8(file)));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(Help().DeleteFolder(wxString::FromUTF8(dir.file("missing"))));
    EXPECT_FALSE(Help().DeleteFolder(""));
    // A name that is not a path of this tree.
    EXPECT_FALSE(Help().DeleteFolder(wxString::FromUTF8(dir.file("missing/../f"))));
}

TEST(CocoaHelp, DeleteFolderReportsWhatItCouldNotRemove)
{
    TempDir dir;
    const std::string tree = dir.file("tree");
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tree + "/locked").c_str(), 0755), 0);
    Make(tree + "/locked/stuck");
    Make(tree + "/free");
    // Without write permission on "locked" its owner cannot remove "stuck", and so "locked" and
    // the tree must stay as well.
    ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0555), 0);
    auto attempt = [&] { return Help().DeleteFolder(wxString::FromUTF8(tree)) ? 1 : 0; };
    if (geteuid() == 0)
    {
        ::chmod(dir.path().c_str(), 0777);
        // The child runs as 65534 and must own the tree, so that the mode of "locked" is the one
        // obstacle and "free" can still go.
        for (const std::string& p : {tree, tree + "/locked", tree + "/locked/stuck", tree + "/free"})
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        EXPECT_EQ(AsNobody(attempt), 0);
    }
    else
        EXPECT_EQ(attempt(), 0);
    // What could go went.
    EXPECT_FALSE(std::filesystem::exists(tree + "/free"));
    EXPECT_TRUE(std::filesystem::exists(tree + "/locked/stuck"));
    ::chmod((tree + "/locked").c_str(), 0755);
}

// The test runs with HOME set to a folder of the build tree.
TEST(CocoaHelp, FileTypeOfHomeFormsAndMissingPaths)
{
    const std::string home = std::getenv("HOME");
    std::filesystem::create_directories(home);
    Make(home + "/notes.txt", "some plain words\n");
    const wxString full = Help().GetFileType(wxString::FromUTF8(home + "/notes.txt"));
    EXPECT_FALSE(full.empty());
    EXPECT_EQ(Help().GetFileType("~/notes.txt"), full);
    const std::string user = Output("id -un");
    // Only checked for an answer, because the account's home folder need not be the one HOME
    // names.
    EXPECT_FALSE(Help().GetFileType(wxString::FromUTF8("~" + user + "/")).empty());
    EXPECT_EQ(Help().GetFileType("~/missing.txt"), "");
    EXPECT_EQ(Help().GetFileType("~nosuchuser-kro/notes.txt"), "");
    EXPECT_EQ(Help().GetFileType(""), "");

    const wxString folder = Help().GetFileType(wxString::FromUTF8(home));
    EXPECT_FALSE(folder.empty());
    EXPECT_NE(folder, full);
    EXPECT_EQ(Help().GetFileType("~"), folder);
}
} // namespace
