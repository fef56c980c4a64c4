/*
 * Checks how windows are fitted to a screen area, how bundle paths are derived, and how file calls
 * on plug-in folders are redirected into the application's own data folder. A static object first
 * points the XDG folders at a private temporary tree, from which the path constants are then
 * built. The redirection tests share that tree and one CocoaHelper singleton, so what one test
 * hooks or leaves on disk is seen by the next. One test needs the unhooked state and stands first
 * in its suite. Wrappers are reached through dlsym, through a loaded library and through a
 * separate program, while calls that are not wrapped look at the real folders to prove that
 * nothing landed there.
 */
#include "cocoahelper.h"
#include "harness.h"
#include "platform/bundle/bundle.h"
#include "platform/cursor/cursor.h"
#include "platform/interpose/interpose.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The user folders must be set before anything asks for them.
struct XdgHome
{
    std::string root;
    XdgHome()
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root = fs::temp_directory_path() / ("kro-cocoa-" + std::to_string(getpid()));
        for (const char* sub : {"config", "cache", "data"})
            fs::create_directories(root + "/" + sub);
        // The last argument 1 replaces a value inherited from the user's session, so the tests
        // never work in the real user folders.
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    }
    ~XdgHome()
    {
        // With an error code, remove_all reports a failed removal there instead of throwing a
        // filesystem_error out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
} g_home;

// Built from g_home.root, so it must stay below g_home: objects in one source file are initialised
// in the order they are defined. The trailing slash matters too, since the redirection rules match
// it as part of the prefix.
const std::string kPref = g_home.root + "/config/Macromedia/";
const std::string kCache = g_home.root + "/cache/Adobe/";
// A function rather than a constant, so BundleName() is asked when a test runs and not during
// static initialisation.
std::string AppFolder() { return g_home.root + "/data/" + platform::bundle::BundleName() + "/"; }

// RTLD_DEFAULT searches the program before its libraries, so a wrapper exported by the program is
// found ahead of the C library's function of the same name. The result is null for an unknown
// name, and nothing checks that F matches the real signature.
template <class F> F Exported(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Tests that need the redirection call this themselves, so each can run alone; in a full run
// InitHooking is therefore called repeatedly on the same singleton. The plug-in path set here is
// the one the version.plist case in PathRules expects back.
void Hook()
{
    CocoaHelper& h = CocoaHelper::GetSingleton();
    h.SetPluginPath("/opt/plug/Flash Player.plugin");
    h.InitHooking();
}
} // namespace

TEST(ConstrainToArea, Table)
{
    // The area spans x from 0 to 1440 and y from 30 to 900. A frame at x 1300 and 400 wide would
    // end at 1700, so it moves to 1440 - 400 = 1040. The axes differ for oversized frames: one
    // 2000 wide keeps its width and starts at 0, while one 1000 high is cut to 870 and starts at
    // 30.
    const wxRect area(0, 30, 1440, 870); // a panel of 30 pixels at the top
    struct
    {
        const char* what;
        wxRect frame, expect;
    } cases[] = {
        {"inside stays", {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"past the right edge moves left", {1300, 100, 400, 300}, {1040, 100, 400, 300}},
        {"left of the screen moves right", {-50, 100, 400, 300}, {0, 100, 400, 300}},
        {"wider than the screen: left edge at the screen's", {200, 100, 2000, 300}, {0, 100, 2000, 300}},
        {"wider and left of the screen", {-300, 100, 2000, 300}, {0, 100, 2000, 300}},
        {"below the bottom moves up", {100, 800, 400, 300}, {100, 600, 400, 300}},
        {"under the panel moves down", {100, 10, 400, 300}, {100, 30, 400, 300}},
        {"taller than the screen is cut to it", {100, 500, 400, 1000}, {100, 30, 400, 870}},
        {"both axes", {1400, 890, 100, 100}, {1340, 800, 100, 100}},
    };
    for (auto& c : cases)
        EXPECT_EQ(CocoaHelper::ConstrainToArea(c.frame, area), c.expect) << c.what;
}

TEST(Bundle, PathRules)
{
    // Only an executable directly inside Contents/MacOS counts as bundled. A parent named MacOS
    // without Contents above it is treated as a plain folder, which then serves as both bundle and
    // resource path. The last case has nothing above Contents, so the bundle is the root and the
    // resource path must not begin with two slashes.
    struct
    {
        const char *exe, *bundle, *resources;
    } cases[] = {
        {"/a/Demo.app/Contents/MacOS/projector", "/a/Demo.app", "/a/Demo.app/Contents/Resources"},
        {"/a/b/projector", "/a/b", "/a/b"},
        {"/a/MacOS/projector", "/a/MacOS", "/a/MacOS"},
        {"/Contents/MacOS/projector", "/", "/Contents/Resources"},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(platform::bundle::BundlePathFor(c.exe), c.bundle) << c.exe;
        EXPECT_EQ(platform::bundle::ResourcePathFor(c.exe), c.resources) << c.exe;
    }
}

// Runs before the redirection is installed: nothing moves yet.
TEST(Redirection, NothingMovesBeforeHooking)
{
    // Without the wrappers linked in, the rest would pass for the wrong reason, so the test stops
    // here.
    ASSERT_EQ(kro_interpose_linked(), 1);
    // Hooking turns this to true, as the end of PathRules checks. This test thus has to run before
    // any call to Hook() in the process, which the definition order gives.
    EXPECT_FALSE(platform::cursor::HidingDisabled());
    fs::create_directories(kPref);
    WriteFileBytes(kPref + "early", "x");
    EXPECT_TRUE(fs::exists(kPref + "early"));
    // Later tests expect the preferences folder to be absent, so it may not be left behind.
    fs::remove_all(kPref);
}

TEST(Redirection, PathRules)
{
    Hook();
    const CocoaHelper& h = CocoaHelper::GetSingleton();
    const std::string app = AppFolder();
    EXPECT_TRUE(fs::is_directory(app));
    // The folders the two rules map into are there, so the plug-in's first
    // folder below them can be made.
    EXPECT_TRUE(fs::is_directory(app + "Macromedia"));
    EXPECT_TRUE(fs::is_directory(app + "Adobe"));
    const std::string res = h.GetResourceDir().utf8_string() + "/";
    // The prefix must match with its slash: "config/Macromedia" itself and the sibling
    // "config/MacromediaX/y" come back unchanged, whereas "config/Macromedia/" is moved. The
    // mms.cfg rule works differently: a path beginning with that file name becomes the bundle's
    // mms.cfg and the rest is dropped, as the .bak case shows. Paths without a rule, and the empty
    // path, pass through.
    struct
    {
        std::string in, out;
    } cases[] = {
        {kPref + "Flash Player/#SharedObjects/x", app + "Macromedia/Flash Player/#SharedObjects/x"},
        {kPref, app + "Macromedia/"},
        {kCache + "FlashPlayer/c.bin", app + "Adobe/FlashPlayer/c.bin"},
        {g_home.root + "/config/Macromedia", g_home.root + "/config/Macromedia"},
        {g_home.root + "/config/MacromediaX/y", g_home.root + "/config/MacromediaX/y"},
        {g_home.root + "/cache/AdobeX/y", g_home.root + "/cache/AdobeX/y"},
        {"/Library/Application Support/Macromedia/mms.cfg", res + "mms.cfg"},
        {"/Library/Application Support/Macromedia/mms.cfg.bak", res + "mms.cfg"},
        {"/Library/Internet Plug-Ins/Flash Player.plugin/Contents/version.plist",
         "/opt/plug/Flash Player.plugin/Contents/version.plist"},
        {"/etc/hosts", "/etc/hosts"},
        {"", ""},
    };
    for (auto& c : cases)
    {
        // The byte form and the wxString form must agree on each case.
        EXPECT_EQ(h.OverridePathBytes(c.in), c.out) << c.in;
        EXPECT_EQ(h.OverridePath(wxString::FromUTF8(c.in)), wxString::FromUTF8(c.out)) << c.in;
    }
    EXPECT_TRUE(platform::cursor::HidingDisabled());
}

// Every exported wrapper, called the way another library would bind it.
TEST(Redirection, EveryWrapperRedirects)
{
    Hook();
    const std::string app = AppFolder() + "Macromedia/";
    fs::create_directories(app);
    const std::string p = kPref; // the folder need not exist: its calls land in app

    auto xmkdir = Exported<int (*)(const char*, mode_t)>("mkdir");
    ASSERT_EQ(xmkdir((p + "d").c_str(), 0700), 0);
    EXPECT_TRUE(fs::is_directory(app + "d"));
    EXPECT_FALSE(fs::exists(p + "d"));

    struct Opener
    {
        const char* name;
        int flags;
    } opens[] = {{"open", O_CREAT | O_WRONLY}, {"open64", O_CREAT | O_WRONLY}};
    for (auto& o : opens)
    {
        auto fn = Exported<int (*)(const char*, int, ...)>(o.name);
        ASSERT_NE(fn, nullptr) << o.name;
        // The mode travels as a variadic argument, so the wrapper has to pick it up and hand it on
        // when O_CREAT is set; the permission check below would notice a lost one.
        int fd = fn((p + o.name).c_str(), o.flags, 0640);
        ASSERT_GE(fd, 0) << o.name;
        close(fd);
        struct stat st;
        ASSERT_EQ(::stat((app + o.name).c_str(), &st), 0) << o.name;
        // The process mask can only be read by setting it, so the lambda sets 0 and puts the old
        // value straight back. With a mask of 077 the expected mode is 0640 & ~077 = 0600.
        EXPECT_EQ(st.st_mode & 0777, 0640u & ~[] { mode_t m = umask(0); umask(m); return m; }()) << o.name;
    }
    // These entry points take no mode and so cannot create a file. They open the file named "open"
    // that the loop above made.
    for (const char* name : {"__open_2", "__open64_2"})
    {
        auto fn = Exported<int (*)(const char*, int)>(name);
        int fd = fn((p + "open").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0) << name;
        if (fd >= 0)
            close(fd);
    }
    for (const char* name : {"fopen", "fopen64"})
    {
        auto fn = Exported<FILE* (*)(const char*, const char*)>(name);
        FILE* f = fn((p + name).c_str(), "w");
        ASSERT_NE(f, nullptr) << name;
        // Each file holds its own name, which gives "fopen" the 5 bytes that the lstat64 check
        // counts on.
        fputs(name, f);
        fclose(f);
        EXPECT_EQ(ReadFileBytes(app + name), name);
    }
    for (const char* name : {"freopen", "freopen64"})
    {
        auto fn = Exported<FILE* (*)(const char*, const char*, FILE*)>(name);
        // freopen needs a stream that is already open; the temporary file only supplies one.
        FILE* f = std::tmpfile();
        f = fn((p + name).c_str(), "w", f);
        ASSERT_NE(f, nullptr) << name;
        fputs("again", f);
        fclose(f);
        EXPECT_EQ(ReadFileBytes(app + name), "again");
    }
    {
        struct stat st;
        EXPECT_EQ(Exported<int (*)(const char*, struct stat*)>("lstat")((p + "fopen").c_str(), &st), 0);
        struct stat64 st64;
        EXPECT_EQ(Exported<int (*)(const char*, struct stat64*)>("lstat64")((p + "fopen").c_str(), &st64), 0);
        EXPECT_EQ(st64.st_size, 5);
    }
    // From here to the unlink, the steps act on the one file "fopen" and depend on their order: it
    // is changed, renamed to "moved", then deleted.
    EXPECT_EQ(Exported<int (*)(const char*, mode_t)>("chmod")((p + "fopen").c_str(), 0600), 0);
    EXPECT_EQ(fs::status(app + "fopen").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Giving the file to its present owner and group needs no privileges, so this works for an
    // ordinary user.
    EXPECT_EQ(Exported<int (*)(const char*, uid_t, gid_t)>("chown")((p + "fopen").c_str(), getuid(), getgid()), 0);
    // Both arguments lie under the preferences folder, so both must be redirected for the rename
    // to succeed.
    EXPECT_EQ(Exported<int (*)(const char*, const char*)>("rename")((p + "fopen").c_str(), (p + "moved").c_str()), 0);
    EXPECT_TRUE(fs::exists(app + "moved"));
    EXPECT_FALSE(fs::exists(app + "fopen"));
    EXPECT_EQ(Exported<int (*)(const char*)>("unlink")((p + "moved").c_str()), 0);
    EXPECT_FALSE(fs::exists(app + "moved"));
    // The caller still gets the system's answer and error code.
    errno = 0;
    EXPECT_EQ(Exported<int (*)(const char*)>("unlink")((p + "missing").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(kPref)) << "nothing was written under the preferences folder";
}

namespace
{
// The real folders, through calls the wrappers do not take.
void MakeRealDir(const std::string& path) { ASSERT_EQ(mkdirat(AT_FDCWD, path.c_str(), 0700), 0) << path; }

void WriteReal(const std::string& path, const std::string& bytes)
{
    const int fd = openat(AT_FDCWD, path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The mode given to openat applies only to a new file and is reduced by the process mask.
    // Setting it again makes 0600 certain, which the too-long test compares against.
    fchmod(fd, 0600);
    close(fd);
}

std::string ReadReal(const std::string& path)
{
    const int fd = openat(AT_FDCWD, path.c_str(), O_RDONLY);
    if (fd < 0)
        return "(missing)";
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// A path below the preferences folder that the system would take, but whose
// redirected form does not fit the wrappers' buffer, fails with ENAMETOOLONG:
// the call never falls back to the real folder.
TEST(Redirection, TooLongRedirectionFailsWithoutTouchingTheRealFolder)
{
    Hook();
    const CocoaHelper& h = CocoaHelper::GetSingleton();
    // The number of bytes a path gains by redirection. "config/" becomes "data/" plus the bundle
    // name and a slash, so a name of 10 bytes gives 5 + 10 + 1 - 7 = 9.
    const size_t grows = h.OverridePathBytes(kPref).size() - kPref.size();
    ASSERT_GT(grows, 0u) << "the application folder's path must be the longer for this test";

    // The same deep folders in the real folder and where it is redirected.
    struct RemoveReal
    {
        // rm does not take the wrappers.
        ~RemoveReal() { std::system(("rm -rf '" + kPref + "'").c_str()); }
    } removeReal;
    std::string dir = kPref + "Flash Player";
    MakeRealDir(kPref);
    MakeRealDir(dir);
    // Each round adds a slash and 200 letters, keeping every folder name below the usual limit of
    // 255 bytes. The loop stops while there is still room for a slash, a tag and the padding of
    // the final file name.
    while (dir.size() + 202 + 64 < PATH_MAX)
    {
        dir += "/" + std::string(200, 'd');
        MakeRealDir(dir);
    }
    // The redirected folders must exist as well, so that a failure below can come from the length
    // alone and not from a missing parent.
    fs::create_directories(h.OverridePathBytes(dir));
    // A file name that brings the path to size bytes.
    auto named = [&](const std::string& tag, size_t size)
    {
        const std::string path = dir + "/" + tag;
        return path + std::string(size - path.size(), '_');
    };
    // With a PATH_MAX of 4096 and a growth of 9, this is 4087: redirected it has 4096 bytes and
    // needs 4097 with its zero. One byte less gives 4095, which fills the buffer exactly.
    const size_t tooLong = PATH_MAX - grows; // the redirected form is one byte over
    const size_t fits = tooLong - 1;         // the redirected form and its zero just fit
    // The unredirected path has to be short enough for the system itself, or ENAMETOOLONG would
    // prove nothing about the wrappers.
    ASSERT_LT(tooLong, static_cast<size_t>(PATH_MAX));
    const std::string real = named("real", tooLong);
    const std::string shortOne = kPref + "Flash Player/short";
    // Run before each case, so that a call which wrongly reached the real folder cannot affect the
    // next one. It empties the deep folder, including a directory left by mkdir, and writes both
    // files anew.
    auto reset = [&]
    {
        for (const auto& e : fs::directory_iterator(dir))
            unlinkat(AT_FDCWD, e.path().c_str(), e.is_directory() ? AT_REMOVEDIR : 0);
        WriteReal(real, "real");
        WriteFileBytes(shortOne, "short"); // lands in the application folder
    };

    auto xopen = Exported<int (*)(const char*, int, ...)>("open");
    auto xopen64 = Exported<int (*)(const char*, int, ...)>("open64");
    auto xopen2 = Exported<int (*)(const char*, int)>("__open_2");
    auto xopen64_2 = Exported<int (*)(const char*, int)>("__open64_2");
    auto xfopen = Exported<FILE* (*)(const char*, const char*)>("fopen");
    auto xfopen64 = Exported<FILE* (*)(const char*, const char*)>("fopen64");
    auto xfreopen = Exported<FILE* (*)(const char*, const char*, FILE*)>("freopen");
    auto xfreopen64 = Exported<FILE* (*)(const char*, const char*, FILE*)>("freopen64");
    // Each answers the error of a failed call, 0 when it succeeded.
    auto fails = [](int result) { return result == -1 ? errno : 0; };
    auto closes = [](int fd)
    {
        if (fd < 0)
            return errno;
        close(fd);
        return 0;
    };
    auto fcloses = [](FILE* f)
    {
        if (!f)
            return errno;
        fclose(f);
        return 0;
    };
    auto reopens = [](decltype(xfreopen) fn, const std::string& path)
    {
        FILE* stream = std::tmpfile();
        // The error is read before fclose, which may change errno.
        const int error = fn(path.c_str(), "w", stream) ? 0 : errno;
        fclose(stream); // after a failed reopen too: it frees the closed stream
        return error;
    };
    auto xmkdir = Exported<int (*)(const char*, mode_t)>("mkdir");
    auto xlstat = Exported<int (*)(const char*, struct stat*)>("lstat");
    auto xlstat64 = Exported<int (*)(const char*, struct stat64*)>("lstat64");
    auto xchmod = Exported<int (*)(const char*, mode_t)>("chmod");
    auto xchown = Exported<int (*)(const char*, uid_t, gid_t)>("chown");
    auto xrename = Exported<int (*)(const char*, const char*)>("rename");
    auto xunlink = Exported<int (*)(const char*)>("unlink");
    // This path is never created by the test. Calls that make a file or folder use it, so falling
    // back to the real folder would leave a new entry; calls that need an existing file use real
    // instead.
    const std::string made = named("made", tooLong);
    struct stat st;
    struct stat64 st64;
    struct
    {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"mkdir", [&] { return fails(xmkdir(made.c_str(), 0700)); }},
        {"open", [&] { return closes(xopen(made.c_str(), O_CREAT | O_WRONLY, 0600)); }},
        {"open64", [&] { return closes(xopen64(made.c_str(), O_CREAT | O_WRONLY, 0600)); }},
        {"open of the real file", [&] { return closes(xopen(real.c_str(), O_WRONLY | O_TRUNC)); }},
        {"__open_2", [&] { return closes(xopen2(real.c_str(), O_RDONLY)); }},
        {"__open64_2", [&] { return closes(xopen64_2(real.c_str(), O_RDONLY)); }},
        {"lstat", [&] { return fails(xlstat(real.c_str(), &st)); }},
        {"lstat64", [&] { return fails(xlstat64(real.c_str(), &st64)); }},
        {"chmod", [&] { return fails(xchmod(real.c_str(), 0644)); }},
        {"chown", [&] { return fails(xchown(real.c_str(), getuid(), getgid())); }},
        {"rename from it", [&] { return fails(xrename(real.c_str(), shortOne.c_str())); }},
        {"rename to it", [&] { return fails(xrename(shortOne.c_str(), made.c_str())); }},
        {"unlink", [&] { return fails(xunlink(real.c_str())); }},
        {"fopen", [&] { return fcloses(xfopen(made.c_str(), "w")); }},
        {"fopen64", [&] { return fcloses(xfopen64(made.c_str(), "w")); }},
        {"freopen", [&] { return reopens(xfreopen, made); }},
        {"freopen64", [&] { return reopens(xfreopen64, made); }},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        reset();
        EXPECT_EQ(c.call(), ENAMETOOLONG);
        // Exactly one entry shows both that nothing was created and that the real file was neither
        // removed nor renamed.
        EXPECT_EQ(Entries(dir), std::vector<std::string>{fs::path(real).filename().string()});
        EXPECT_EQ(ReadReal(real), "real");
        EXPECT_EQ(::stat(real.c_str(), &st), 0);
        // Would show 0644 if chmod had reached the real file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The short file is an operand of both renames and must survive them when the other path
        // is too long.
        EXPECT_EQ(ReadFileBytes(shortOne), "short");
    }

    // One byte shorter and the path is redirected as any other.
    const std::string fitting = named("fits", fits);
    const int fd = xopen(fitting.c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_GE(fd, 0) << strerror(errno);
    if (fd >= 0)
        close(fd);
    EXPECT_TRUE(fs::exists(h.OverridePathBytes(fitting)));
    // This looks at the real location, because the existence check is not redirected; the line
    // above names the redirected path itself.
    EXPECT_FALSE(fs::exists(fitting));
}

// A library loaded at run time binds to the program's wrappers as well.
TEST(Redirection, LoadedLibraryIsRedirected)
{
    Hook();
    // RTLD_NOW resolves the library's functions at load, so a missing one fails here. RTLD_LOCAL
    // keeps its own symbols out of later default lookups.
    void* lib = dlopen(KRO_REDIRECT_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto write = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(lib, "probe_write"));
    auto read = reinterpret_cast<int (*)(const char*, char*, int)>(dlsym(lib, "probe_read"));
    ASSERT_TRUE(write && read);

    const std::string shared = "Flash Player/#SharedObjects/x";
    fs::create_directories(AppFolder() + "Macromedia/Flash Player/#SharedObjects");
    ASSERT_EQ(write((kPref + shared).c_str(), "so"), 1);
    EXPECT_EQ(ReadFileBytes(AppFolder() + "Macromedia/" + shared), "so");

    const std::string mms = CocoaHelper::GetSingleton().GetResourceDir().utf8_string() + "/mms.cfg";
    char buf[64];
    // A leftover file would make the next read succeed, so it is removed first; the removal at the
    // end keeps it from later tests.
    fs::remove(mms);
    EXPECT_EQ(read("/Library/Application Support/Macromedia/mms.cfg", buf, sizeof buf), -1)
        << "no mms.cfg in the bundle: the open fails as for a missing file";
    WriteFileBytes(mms, "AutoUpdateDisable=1\n");
    // The line is 20 bytes long with its newline, and the string comparison also needs the probe
    // to end the buffer with a zero.
    EXPECT_EQ(read("/Library/Application Support/Macromedia/mms.cfg", buf, sizeof buf), 20);
    EXPECT_STREQ(buf, "AutoUpdateDisable=1\n");
    fs::remove(mms);
    dlclose(lib);
}

// The exit_redirect program's output; a failed exit adds a test failure.
static std::string RunExitRedirect(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
    {
        ADD_FAILURE() << "cannot start " << command;
        return out;
    }
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    // pclose gives the child's wait status, so 0 means a normal exit with code 0. The collected
    // output is shown when it is anything else.
    EXPECT_EQ(pclose(p), 0) << out;
    return out;
}

// The rules outlive every caller: a file opened from an exit handler, after
// the runtime's statics are gone, is still redirected.
TEST(Redirection, StillRedirectsAtExit)
{
    const std::string app = AppFolder() + "Macromedia/";
    fs::create_directories(app);
    // Removed beforehand, so its existence afterwards proves that the child created it.
    fs::remove(app + "late");
    // The child inherits the XDG folders set at the top. The settings turn off glibc's per-thread
    // cache and make it overwrite freed memory, so rules read after being freed would be garbage
    // and not still look intact. Standard error is merged in, so a stray message also breaks the
    // exact comparison.
    const std::string command = "GLIBC_TUNABLES=glibc.malloc.tcache_count=0 MALLOC_PERTURB_=165 " +
                                std::string(KRO_EXIT_REDIRECT) + " '" + kPref + "late' 2>&1";
    EXPECT_EQ(RunExitRedirect(command), "opened 1\n");
    EXPECT_TRUE(fs::exists(app + "late"));
    EXPECT_FALSE(fs::exists(kPref)) << "nothing was written under the preferences folder";
}

// A sanitizer's runtime makes the folder of its report path with mkdir while
// it starts, before the program's code may run: the wrapper lets it through,
// and the program starts and writes its report there.
TEST(Redirection, SanitizerReportFolderIsMadeAtStart)
{
    const std::string folder = g_home.root + "/reports/new";
    // Removing the parent as well means the runtime has to make both levels.
    fs::remove_all(g_home.root + "/reports");
    // Options already in the environment are kept, with log_path placed last after a colon: a
    // given "a=1" becomes 'a=1:log_path=...'. Unset and empty variables both yield log_path alone.
    auto options = [&](const char* name, const char* file) {
        const char* given = std::getenv(name);
        return std::string(name) + "='" + (given && *given ? std::string(given) + ":" : std::string()) +
               "log_path=" + folder + "/" + file + "' ";
    };
    // Both variables are set, as the build may use either runtime. The timeout turns a hang at
    // startup into a non-zero exit, which RunExitRedirect reports as a failure.
    const std::string command = options("ASAN_OPTIONS", "asan") + options("TSAN_OPTIONS", "tsan") +
                                "EXIT_REDIRECT_REPORT=1 timeout 60 " + std::string(KRO_EXIT_REDIRECT) + " '" +
                                AppFolder() + "started' 2>&1";
    EXPECT_EQ(RunExitRedirect(command), "opened 1\n");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GCC announces a sanitizer with these macros, Clang through __has_feature.
    const bool sanitized = true;
#elif defined(__has_feature)
    const bool sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
    const bool sanitized = false;
#endif
    // A plain build has no runtime to make the folder; for it, the clean start checked above is
    // the whole test.
    if (!sanitized)
        return;
    ASSERT_TRUE(fs::is_directory(folder));
    size_t reports = 0;
    // The runtime adds the process id to the log path, so reports are counted rather than looked
    // up by name; empty files do not count.
    for (const auto& e : fs::directory_iterator(folder))
        reports += e.is_regular_file() && e.file_size() > 0;
    EXPECT_EQ(reports, 1u) << "one report, in the folder the runtime made";
}
