// kro.System and the inert platform modules through the command centre:
// fixed answers, machine facts against the system's own sources, starting
// programs, volumes against df, and the special folders.
#include "syscalls.h"

#include "modules/system/cocoahelp.h"
#include "modules/system/sys.h"
#include "modules/system/volumes.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
TEST_F(SystemCalls, FixedAnswersOfAKnownObject)
{
    // The reply is compared as raw JSON text, so "\"0\"" is a string and "0" a number. The texts
    // in "more" are pasted into the call as they stand, after the object's id.
    struct
    {
        const char* name;
        const char* more; // the arguments after the id
        const char* answer;
    } onObject[] = {
        {"closeCDTray", "\"D\"", "0"},
        {"openCDTray", "\"D\"", "0"},
        {"getHDSerial", "\"C\"", "\"0\""},
        {"getHDSerial", "null", "\"0\""},
        {"getWaveBalance", "", "-1"},
        {"getWaveVolume", "", "-1"},
        {"getWindowList", "", "[ ]"},
        {"hibernate", "\"a\",\"b\"", "0"},
        {"logOff", "\"a\",\"b\"", "0"},
        {"powerOff", "\"a\",\"b\"", "0"},
        {"restart", "\"a\",\"b\"", "0"},
        {"shutDown", "\"a\",\"b\"", "0"},
        {"shutDown", "{\"a\":1},[2]", "0"},
        {"suspend", "\"a\",\"b\"", "0"},
        {"hideTaskBar", "", "0"},
        {"showTaskBar", "", "0"},
        {"taskBarBlink", "", "0"},
        {"postMessage", "1,2,3,4", "0"},
        {"sendMessage", "1,2,3,4", "0"},
        {"setWallpaper", "\"/tmp/w.jpg\"", "0"},
        {"setWallpaperAlt", "\"/tmp/w.jpg\"", "0"},
        {"setWaveBalance", "5", "0"},
        {"setWaveVolume", "5", "0"},
        {"setWaveVolumeAdv", "1,2", "0"},
        {"setWindowFocus", "3", "0"},
        {"get_CDDrive", "", "\"\""},
        {"get_linVerString", "", "\"\""},
        {"get_linVerStringDetail", "", "\"\""},
        {"get_servicePack", "", "\"\""},
        {"get_winVerString", "", "\"\""},
        {"get_winVerStringDetail", "", "\"\""},
    };
    // The arguments are part of the message because getHDSerial and shutDown each appear twice
    // with different ones.
    for (const auto& c : onObject)
        EXPECT_EQ(Sys(c.name, c.more), c.answer) << c.name << " " << c.more;
    // A known object answers the string "0" here, an unknown id the empty string.
    EXPECT_EQ(Call("[\"kro.System.getHDSerial\",424242,\"C\"]"), "\"\""); // no such object

    // The kinds without objects take anything.
    struct
    {
        const char* call;
        const char* answer;
    } kinds[] = {
        {"[\"kro.System.Registry.create\",\"x\",1]", "-1"},
        {"[\"kro.System.Registry.loadBoolean\"]", "\"\""},
        {"[\"kro.System.Registry.loadInteger\"]", "0"},
        {"[\"kro.System.Registry.saveString\",\"HKLM\",\"k\",\"v\",\"x\"]", "0"},
        {"[\"kro.System.DirectX.enable\"]", "0"},
        {"[\"kro.DX9.enable\"]", "false"},
        {"[\"kro.DX9.disable\"]", "0"},
        {"[\"kro.DX9.enumerateModes\",1,2]", "[ ]"},
        {"[\"kro.System.VBScript.execute\",\"MsgBox 1\"]", "\"\""},
        {"[\"kro.DLL.addParameter\",\"int\",5]", "-1"},
        {"[\"kro.DLL.call\",\"f\",[1,2],{\"a\":null}]", "0"},
        {"[\"kro.COMPort.open\",\"/dev/ttyS0\",9600]", "0"},
        {"[\"kro.COMPort.get_ports\"]", "\"\""},
    };
    for (const auto& c : kinds)
        EXPECT_EQ(Call(c.call), c.answer) << c.call;
}

TEST_F(SystemCalls, CreateCountsPerKindAndGoesOnAfterARestart)
{
    // Start has already made one object of each of these two kinds, so the ids are taken as they
    // come and later ones are checked relative to them.
    const int sys = std::stoi(m_sys), paths = std::stoi(m_paths);
    // Any arguments make an object; the two kinds count apart.
    EXPECT_EQ(Call("[\"kro.System.create\",1,\"two\"]"), std::to_string(sys + 1));
    EXPECT_EQ(Call("[\"kro.System.create\"]"), std::to_string(sys + 2));
    EXPECT_EQ(Call("[\"kro.System.Paths.create\",[1]]"), std::to_string(paths + 1));
    // The value belongs to the machine, so a second object must give the same one.
    const std::string ram = Sys("get_RAMSize");
    EXPECT_EQ(Call("[\"kro.System.get_RAMSize\"," + std::to_string(sys + 2) + "]"), ram);

    // A COMPort object only with no arguments at all; a refused call takes no id.
    const int port = std::stoi(Call("[\"kro.COMPort.create\"]"));
    // -1 is the answer of a refused creation, so a real id must be 0 or more.
    EXPECT_GE(port, 0);
    EXPECT_EQ(Call("[\"kro.COMPort.create\",1]"), "-1");
    // Exactly one more than the last good id, which shows that the refused call in between used
    // none up.
    EXPECT_EQ(Call("[\"kro.COMPort.create\"]"), std::to_string(port + 1));
    EXPECT_EQ(Call("[\"kro.DLL.create\"]"), "-1");
    EXPECT_EQ(Call("[\"kro.DX9.create\"]"), "-1");

    // A restart releases the objects; the ids are never handed out again.
    Start();
    // Two more objects were made above, sys + 1 and sys + 2, so the one made by Start is sys + 3.
    // For the paths only one was made in between, hence + 2.
    EXPECT_EQ(m_sys, std::to_string(sys + 3));
    EXPECT_EQ(m_paths, std::to_string(paths + 2));
    EXPECT_EQ(Call("[\"kro.COMPort.create\"]"), std::to_string(port + 2));
    // The old id no longer names an object after the restart, and the answer is -1 instead of a
    // size.
    EXPECT_EQ(Call("[\"kro.System.get_RAMSize\"," + std::to_string(sys) + "]"), "-1");
    EXPECT_EQ(Sys("get_RAMSize"), ram);
}

// A file that cannot be opened gives an empty text, which the callers below read as "no value".
std::string FileText(const char* path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(SystemCalls, MachineFactsComeFromTheSystem)
{
    const std::string version = TextOf(Sys("get_verString"));
    EXPECT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
    EXPECT_EQ(Sys("get_macVerString"), Sys("get_verString"));
    // Gives system name, release and machine in uname's own order, such as "Linux 6.1.0-18-amd64
    // x86_64".
    EXPECT_EQ(TextOf(Sys("get_verStringDetail")), Shell("uname -s -r -m"));
    EXPECT_EQ(Sys("get_macVerStringDetail"), Sys("get_verStringDetail"));

    // Zero-filled and passed as one byte shorter, so the name stays terminated even when
    // gethostname has to cut it.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // "box.lan" becomes "box"; without a dot find gives npos and substr keeps the whole name.
    const std::string shortHost = std::string(host).substr(0, std::string(host).find('.'));
    EXPECT_EQ(TextOf(Sys("get_computerName")), shortHost);
    EXPECT_EQ(TextOf(Sys("get_computerOwner")), Shell("id -un"));
    EXPECT_EQ(Sys("get_isAdmin"), CocoaHelp::GetSingleton().IsAdmin() ? "true" : "false");
    EXPECT_EQ(TextOf(Sys("get_language")), CocoaHelp::GetSingleton().GetLanguage().utf8_string());

    // The maker from the firmware's table; none on machines without one.
    std::string vendor = FileText("/sys/class/dmi/id/sys_vendor");
    // The file ends in a line feed that is not part of the name. The cast matters because isspace
    // is undefined for negative char values.
    while (!vendor.empty() && std::isspace(static_cast<unsigned char>(vendor.back())))
        vendor.pop_back();
    EXPECT_EQ(TextOf(Sys("get_computerCompany")), vendor);

    std::istringstream meminfo(FileText("/proc/meminfo"));
    std::string key;
    long long kib = 0;
    // Stops with the label just read, so the next word is the number. The reply is in KiB like the
    // file, and no conversion is needed.
    while (meminfo >> key && key != "MemTotal:")
    {
    }
    meminfo >> kib;
    EXPECT_EQ(Sys("get_RAMSize"), std::to_string(kib));

    // The rated clock where cpufreq tells it, else the current one.
    std::string expectedMHz = "-1";
    const std::string cpufreq = "/sys/devices/system/cpu/cpu0/cpufreq/";
    std::smatch mhz;
    const std::string cpuinfo = FileText("/proc/cpuinfo");
    // The order decides: the first file with a usable value sets expectedMHz, and the test for
    // "-1" keeps the second from replacing it. The files hold kHz, so 2400000 becomes 2400, and
    // anything below 1000 is no whole megahertz.
    for (const char* file : {"base_frequency", "cpuinfo_max_freq"})
    {
        const std::string khz = FileText((cpufreq + file).c_str());
        if (expectedMHz == "-1" && std::regex_match(khz, std::regex("[0-9]+\\s*")) &&
            std::stoll(khz) >= 1000)
            expectedMHz = std::to_string(std::stoll(khz) / 1000);
    }
    // Takes the digits before the decimal point of the first processor listed: "cpu MHz :
    // 2096.008" gives 2096.
    if (expectedMHz == "-1" &&
        std::regex_search(cpuinfo, mhz, std::regex("cpu MHz\\s*:\\s*([0-9]+)")))
        expectedMHz = mhz[1].str();
    EXPECT_EQ(Sys("get_CPUSpeed"), expectedMHz);

    const std::string time = TextOf(Sys("get_localTime"));
    ASSERT_TRUE(std::regex_match(time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << time;
    // Read after the call, so this time is equal to the one in the reply or later.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int said = std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 +
                     std::stoi(time.substr(6));
    const int real = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // The added day carries the difference over midnight: 23:59:59 said and 00:00:01 read give (1
    // - 86399 + 86400) % 86400 = 2. A reply ahead of the clock comes out near 86400 and fails.
    EXPECT_LE((real - said + 86400) % 86400, 2) << time;
}

TEST(SysNumbers, SizesInKiBSaturateInsteadOfWrapping)
{
    // Sizes are divided by 1024 and rounded down, so 1023 bytes are 0 KiB. 2 TiB is 2^31 KiB, one
    // more than an int32_t holds; 1024 bytes less gives exactly 2147483647.
    struct
    {
        uint64_t bytes;
        int32_t kib;
    } cases[] = {
        {0, 0},
        {1023, 0},
        {4ull << 30, 4194304},             // 4 GiB
        {(2ull << 40) - 1024, 2147483647}, // the last KiB count that fits
        {2ull << 40, 2147483647},          // 2 TiB would wrap to a negative count
        {UINT64_MAX, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sys::KiB(c.bytes), c.kib) << c.bytes;
}

TEST(SysNumbers, ProcessorClockInWholeMegahertz)
{
    // The fraction is cut off, not rounded. A number too long for any integer type saturates,
    // whereas a line without a number or without a colon answers -1.
    struct
    {
        const char* cpuinfo;
        int32_t mhz;
    } cases[] = {
        {"processor\t: 0\ncpu MHz\t\t: 2096.008\ncache size\t: 512 KB\n", 2096},
        {"cpu MHz\t\t: 4500.000\n", 4500},          // above what 32 bits of hertz hold
        {"cpu MHz : 800\ncpu MHz : 3000.5\n", 800}, // the first processor's
        {"cpu MHz\t\t: 99999999999999999999\n", 2147483647},
        {"processor\t: 0\nBogoMIPS\t: 48.00\n", -1}, // no clock given
        {"cpu MHz\t\t: fast\n", -1},
        {"cpu MHz\n", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sys::CpuMHz(c.cpuinfo), c.mhz) << c.cpuinfo;
}

// Made-up trees: cpufreq's base frequency first, then its highest, then
// /proc/cpuinfo; a value that is no bare number of kHz passes to the next.
TEST(SysNumbers, RatedProcessorClockFromCpufreqElseCpuinfo)
{
    // A null pointer means the file is not written at all, which differs from "", an empty file.
    // Both must pass on to the next source.
    const char* none = nullptr; // the file is missing
    const char* cpuinfo = "processor\t: 0\ncpu MHz\t\t: 800.123\n";
    // 200 digits would be a bare number by form, yet the case expects the next source to be used
    // and not a saturated value.
    const std::string tooLong(200, '1');
    // The two large values end differently. Twenty nines do not fit into 64 bits and count as no
    // value, so 3600 comes from the next file. 9999999999999 kHz does fit, but its 9999999999 MHz
    // exceed an int32_t and saturate.
    struct
    {
        const char* base;
        const char* max;
        const char* cpuinfo;
        int32_t mhz;
    } cases[] = {
        {"2400000\n", "4800000\n", cpuinfo, 2400},
        {none, "3600000\n", cpuinfo, 3600},
        {none, none, cpuinfo, 800},
        {none, none, none, -1},
        {"2999999\n", none, cpuinfo, 2999}, // whole MHz, rounded down
        {"", "", cpuinfo, 800},
        {"\n", "3600000", cpuinfo, 3600},
        {"fast\n", "3600000\n", cpuinfo, 3600},
        {"2400000 kHz\n", "3600000\n", cpuinfo, 3600},
        {"-2400000\n", "3600000\n", cpuinfo, 3600},
        {"+2400000\n", "3600000\n", cpuinfo, 3600},
        {"0x249f00\n", "3600000\n", cpuinfo, 3600},
        {"0\n", "999\n", cpuinfo, 800}, // no whole megahertz
        {"99999999999999999999\n", "3600000\n", cpuinfo, 3600},
        {"9999999999999\n", none, cpuinfo, 2147483647},
        {tooLong.c_str(), "3600000\n", cpuinfo, 3600}, // no value file is that long
        {"garbage", "\x01\x02", "cpu MHz : fast\n", -1},
    };
    for (const auto& c : cases)
    {
        // A new root for each case, so no file of an earlier case can answer for a missing one.
        TempDir root;
        const std::string cpufreq = root.file("sys/devices/system/cpu/cpu0/cpufreq");
        fs::create_directories(cpufreq);
        fs::create_directories(root.file("proc"));
        if (c.base)
            WriteFileBytes(cpufreq + "/base_frequency", c.base);
        if (c.max)
            WriteFileBytes(cpufreq + "/cpuinfo_max_freq", c.max);
        if (c.cpuinfo)
            WriteFileBytes(root.file("proc/cpuinfo"), c.cpuinfo);
        // CpuMHzBelow looks up the usual /sys and /proc paths below the given root, so the result
        // does not depend on the real processor.
        EXPECT_EQ(Sys::CpuMHzBelow(root.path()), c.mhz)
            << "base " << (c.base ? c.base : "none") << ", max " << (c.max ? c.max : "none")
            << ", cpuinfo " << (c.cpuinfo ? c.cpuinfo : "none");
    }

    // A folder where a value file should be is no value either.
    TempDir root;
    // The last component is meant to be a folder too. Linux lets a folder be opened for reading
    // and fails only the read itself, so a successful open must not be taken for a value.
    fs::create_directories(root.file("sys/devices/system/cpu/cpu0/cpufreq/base_frequency"));
    WriteFileBytes(root.file("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), "1800000\n");
    EXPECT_EQ(Sys::CpuMHzBelow(root.path()), 1800);
}

// A fake opener first on PATH that writes what it was given, one argument
// per NUL-terminated field.
class Opener
{
public:
    Opener()
    {
        fs::create_directories(m_dir.file("bin"));
        const std::string gio = m_dir.file("bin/gio");
        // The shell's printf repeats its format for each argument, so every one is followed by a
        // NUL, the one byte an argument cannot contain. The quoted "$@" keeps arguments with
        // spaces whole.
        WriteFileBytes(gio, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + Log() + "\"\n");
        // The execute permission is needed for the script to be found on PATH and started.
        fs::permissions(gio, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The old PATH stays behind the new folder, so other programs are still found while "gio"
        // resolves to the script.
        m_env.Set("PATH", m_dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin"));
    }
    std::string Log() const { return m_dir.file("opened"); }
    // The arguments of the last run; empty when nothing ran.
    std::vector<std::string> Take()
    {
        std::vector<std::string> args;
        if (!fs::exists(Log()))
            return args;
        const std::string bytes = ReadFileBytes(Log());
        // Removing the log makes the next Take report a new run only; otherwise a case in which
        // nothing runs would see the arguments of the case before.
        fs::remove(Log());
        // For "open\0./--help\0" the first NUL is at 4 and the second at 13, giving "open" and
        // "./--help"; start is then 14, the size, and the loop ends. An empty argument is kept as
        // an empty string.
        for (size_t start = 0; start < bytes.size();)
        {
            const size_t end = bytes.find('\0', start);
            args.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }

private:
    // Members are destroyed in reverse order, so PATH is put back before the folder it points to
    // is given up.
    TempDir m_dir;
    EnvGuard m_env;
};

TEST_F(SystemCalls, ExecHandsThePathToTheOpenerAsOneArgument)
{
    Opener opener;
    // Quotes, $HOME, backticks and $(id) must arrive unchanged, which they would not if the path
    // went through a shell. A leading "-" gets "./" in front, which names the same file but cannot
    // be read as an option.
    struct
    {
        std::string path;
        std::vector<std::string> args; // empty: the opener never runs
    } cases[] = {
        {"/tmp/a \"b\" $HOME `id` c.txt", {"open", "/tmp/a \"b\" $HOME `id` c.txt"}},
        {"http://example.com/?a=1&b=$(id)", {"open", "http://example.com/?a=1&b=$(id)"}},
        {"-rf x", {"open", "./-rf x"}}, // never an option
        {"--help", {"open", "./--help"}},
        {"", {}}, // would open the current folder
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Sys("exec", Json(c.path)), "0") << c.path;
        // Looks for the log as soon as exec has returned, so the opener must have finished writing
        // by then. Take also clears the log for the next case.
        EXPECT_EQ(opener.Take(), c.args) << c.path;
    }
    // A null path is treated like the empty one: the call answers 0 and nothing is started.
    EXPECT_EQ(Sys("exec", "null"), "0");
    EXPECT_TRUE(opener.Take().empty());
}

TEST_F(SystemCalls, ExecStdOutAnswersTheOutputOfTheShell)
{
    struct
    {
        std::string command;
        std::string output;
    } cases[] = {
        {"printf 'a\\nb\\n'", "a\nb\n"},
        {"echo e 1>&2", ""},
        {"", ""},
        {"echo started; exit 3", "started\n"},
        {"printf 'no line feed'", "no line feed"},
        {"readlink /proc/self/fd/0", "/dev/null\n"}, // nothing waits for a terminal
        {"printf 'caf\\303\\251\\n\\351t\\351\\n'",
         "caf\u00e9\n\u00e9t\u00e9\n"}, // a Latin-1 line is kept
        {"head -c 1000000 /dev/zero | tr '\\0' a", std::string(1000000, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextOf(Sys("execStdOut", Json(c.command))), c.output) << c.command;
    EXPECT_EQ(Sys("execStdOut", "null"), "\"\"");
}

// "SigIgn:\t0000000000001000" -> the mask.
unsigned long long Mask(const std::string& status, const std::string& key)
{
    // Skips the key and its colon; stoull passes over the tab and reads hexadecimal. A missing key
    // gives all bits set, so the checks below fail instead of passing by accident.
    const size_t at = status.find(key + ":");
    return at == std::string::npos ? ~0ull
                                   : std::stoull(status.substr(at + key.size() + 1), nullptr, 16);
}

TEST_F(SystemCalls, ExecStdOutRunsWithDefaultSignals)
{
    // What this process ignores or blocks is not handed to the command.
    struct sigaction ignore
    {
    }, old{};
    // An ignored signal and a blocked one both survive fork and exec, unlike a handler, so the
    // command gets the defaults only if they are restored before it starts.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    // cat prints its own status, so the masks are those that reached a program started by the
    // shell.
    const std::string status = TextOf(Sys("execStdOut", Json("cat /proc/self/status")));
    // Both settings are put back before the checks, so neither a failure nor a later test is
    // affected by them.
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &old, nullptr);
    // Signals count from 1 and bits from 0: SIGPIPE is 13 on Linux, so its bit is 12, the mask
    // 0x1000.
    EXPECT_EQ(Mask(status, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << status;
    // The whole mask must be empty, not just the bit of SIGUSR1.
    EXPECT_EQ(Mask(status, "SigBlk"), 0u) << status;
}

long long DfKiB(const char* field)
{
    // df prints a heading and then the value; tail keeps the value, and atoll skips the spaces
    // that pad it.
    return std::atoll(Shell(std::string("df -k --output=") + field + " / | tail -1").c_str());
}

TEST_F(SystemCalls, VolumesStartWithTheStartUpVolumeAndMatchDf)
{
    // Volumes are numbered from 1, and 1 is the start-up volume, which df is asked about as "/".
    const int count = std::stoi(Sys("getNumberOfVolumes"));
    EXPECT_GE(count, 1);
    EXPECT_EQ(count, static_cast<int>(MountedVolumes().size()));
    EXPECT_NE(TextOf(Sys("getVolumeName", "1")), "");

    const double freeKiB = std::stod(Sys("getFreeSpace", "\"1\""));
    const double totalKiB = std::stod(Sys("getTotalSpace", "\"1\""));
    // Other programs may write between the two readings, so one percent and 1 KiB are allowed:
    // 500001 KiB for 50000000 KiB free.
    EXPECT_NEAR(freeKiB, DfKiB("avail"), DfKiB("avail") * 0.01 + 1);
    EXPECT_NEAR(totalKiB, DfKiB("size"), DfKiB("size") * 0.01 + 1);
    EXPECT_EQ(Sys("getTotalSpace", "1"), Sys("getTotalSpace", "\"1\"")); // a number reads as its text

    // Only a bare whole number from 1 up to the count names a volume. Signs, fractions, trailing
    // letters, arrays and numbers too large for an integer all answer 0.
    struct
    {
        const char* argument;
        const char* answer;
    } none[] = {
        {"\"x1\"", "0"},  {"\"\"", "0"},
        {"\"1x\"", "0"},  {"\"1.0\"", "0"},
        {"\"0\"", "0"},   {"\"-1\"", "0"},
        {"\"999\"", "0"}, {"null", "0"},
        {"[1]", "0"},     {"\"99999999999999999999\"", "0"},
    };
    for (const auto& c : none)
    {
        EXPECT_EQ(Sys("getFreeSpace", c.argument), c.answer) << c.argument;
        EXPECT_EQ(Sys("getTotalSpace", c.argument), c.answer) << c.argument;
    }
    for (const char* index : {"0", "-1", "999", "null", "\"x\""})
        EXPECT_EQ(Sys("getVolumeName", index), "\"\"") << index;
}

TEST(Volumes, MountTableGivesDiskAndNetworkVolumesOnce)
{
    TempDir dir;
    fs::create_directories(dir.file("labels"));
    // A label folder holds links named after the labels that point to the devices. The name
    // contains the four characters \x20, which must come back as a space. /dev/null serves as a
    // device that exists on any Linux machine.
    fs::create_symlink("/dev/null", dir.file("labels/Backup\\x20Disk"));
    fs::create_directories(dir.file("with space"));
    WriteFileBytes(dir.file("hosts"), "");
    // The mount table writes a space in a path as \040; here too the four characters are meant,
    // and they must be decoded to find the folder made above.
    const std::string spaced = dir.file("with\\040space");
    // The root stays although "overlay" is no device, while proc and tmpfs are left out. The other
    // mount points are /proc, /sys and /dev because a volume must sit on an existing folder. The
    // nfs4 line counts as a network volume.
    WriteFileBytes(dir.file("mounts"),
                   std::string("overlay / overlay rw 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "tmpfs /dev/shm tmpfs rw 0 0\n"
                               "/dev/sdz1 /proc ext4 rw 0 0\n"
                               "/dev/sdz1 /sys ext4 rw 0 0\n") + // the same volume again
                       "/dev/sdz2 " +
                       dir.file("hosts") + " ext4 rw 0 0\n" + // a file, not a volume
                       "/dev/sdz3 " + dir.file("missing") + " ext4 rw 0 0\n" +
                       "server:/export /dev nfs4 rw 0 0\n" + "/dev/null " + spaced +
                       " ext4 rw 0 0\n");
    const std::vector<Volume> volumes = MountedVolumes(dir.file("mounts"), dir.file("labels"));
    std::vector<std::pair<std::string, std::string>> got;
    for (const Volume& v : volumes)
        got.emplace_back(v.mountPoint, v.name);
    // Volumes keep the order of the table. Those without a label take their mount point as name;
    // the last one finds its label through /dev/null.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/", "/"},
        {"/proc", "/proc"},
        {"/dev", "/dev"},
        {dir.file("with space"), "Backup Disk"},
    };
    EXPECT_EQ(got, expected);

    // Without a table the start-up volume is still there.
    EXPECT_EQ(MountedVolumes(dir.file("none"), dir.file("labels")).size(), 1u);
}

bool IsPrivateFolder(const std::string& path)
{
    struct stat st;
    // 0777 masks off the file type and special bits; what is left must be exactly 0700, with
    // nothing for group or others.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

TEST_F(SystemCalls, SpecialFoldersFollowTheXdgFolders)
{
    TempDir dir;
    const std::string home = dir.file("h");
    fs::create_directories(home);
    // Declared after dir and so destroyed before it: the variables are put back before the folders
    // they name are given up.
    EnvGuard env;
    env.Set("HOME", home);
    env.Unset("XDG_CONFIG_HOME");
    env.Unset("XDG_DATA_HOME");
    fs::create_directories(dir.file("t"));
    // Two slashes at the end, of which the answer must keep just one.
    env.Set("TMPDIR", dir.file("t") + "//");

    // The defaults below the home folder, made when missing.
    EXPECT_EQ(TextOf(Paths("get_desktop")), home + "/Desktop/");
    EXPECT_TRUE(IsPrivateFolder(home + "/Desktop"));
    EXPECT_EQ(TextOf(Paths("get_preferences")), home + "/.config/");
    EXPECT_EQ(TextOf(Paths("get_fonts")), home + "/.local/share/fonts/");
    EXPECT_TRUE(IsPrivateFolder(home + "/.local/share/fonts"));
    // The folders on the way to the fonts are made private too, not just the last one.
    EXPECT_TRUE(IsPrivateFolder(home + "/.local"));
    EXPECT_EQ(TextOf(Paths("get_personal")), home + "/"); // no documents folder of its own
    EXPECT_EQ(TextOf(Paths("get_temp")), dir.file("t") + "/");

    // The user-dirs file names the desktop ("$HOME/..." or absolute, shell quoting).
    struct
    {
        std::string line;
        std::string desktop;
    } named[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"", home + "/Bureau/"},
        {"# a comment\n  XDG_DESKTOP_DIR=\"$HOME/Mon \\\"Bureau\\\"\"", home + "/Mon \"Bureau\"/"},
        {"XDG_DESKTOP_DIR=\"" + dir.file("elsewhere") + "/\"", dir.file("elsewhere") + "/"},
        {"XDG_DESKTOP_DIR=\"$HOME\"", home + "/"},
        {"XDG_DESKTOP_DIR=\"relative/desk\"", home + "/Desktop/"}, // not a folder the file may name
        {"XDG_DESKTOP_DIR=\"$HOMEX/desk\"", home + "/Desktop/"},
        {"XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"", home + "/B/"},
    };
    for (const auto& c : named)
    {
        // The file goes into the .config folder that get_preferences was asked for above. It is
        // read anew on each call, as the desktop must change with every case.
        WriteFileBytes(home + "/.config/user-dirs.dirs",
                       c.line + "\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
        EXPECT_EQ(TextOf(Paths("get_desktop")), c.desktop) << c.line;
        EXPECT_TRUE(fs::is_directory(c.desktop)) << c.line;
    }
    // The documents folder is made here before the getter is asked, so this checks the name from
    // the file and not the making of the folder.
    fs::create_directories(home + "/Docs");
    EXPECT_EQ(TextOf(Paths("get_personal")), home + "/Docs/");

    // The XDG variables count only when they hold absolute paths.
    env.Set("XDG_CONFIG_HOME", dir.file("cfg") + "/");
    env.Set("XDG_DATA_HOME", dir.file("data"));
    EXPECT_EQ(TextOf(Paths("get_preferences")), dir.file("cfg") + "/");
    EXPECT_EQ(TextOf(Paths("get_fonts")), dir.file("data") + "/fonts/");
    EXPECT_EQ(TextOf(Paths("get_desktop")),
              home + "/Desktop/"); // no user-dirs file in the new folder
    // A relative path and an empty value both count as not set, so the folders below HOME apply
    // again.
    env.Set("XDG_CONFIG_HOME", "cfg");
    env.Set("XDG_DATA_HOME", "");
    EXPECT_EQ(TextOf(Paths("get_preferences")), home + "/.config/");
    EXPECT_EQ(TextOf(Paths("get_fonts")), home + "/.local/share/fonts/");

    // A folder that cannot be made is no folder.
    WriteFileBytes(dir.file("file"), "x");
    // HOME now names a plain file, below which no folder can be made. Unlike missing permissions
    // this stops root as well. XDG_DATA_HOME is still empty from above, so the fonts depend on
    // HOME too.
    env.Set("HOME", dir.file("file"));
    env.Unset("XDG_CONFIG_HOME");
    EXPECT_EQ(Paths("get_desktop"), "\"\"");
    EXPECT_EQ(Paths("get_preferences"), "\"\"");
    EXPECT_EQ(Paths("get_fonts"), "\"\"");
}

TEST_F(SystemCalls, FoldersOfOtherPlatformsAreEmpty)
{
    for (const char* getter :
         {"get_allUsersAppData", "get_allUsersPrograms", "get_allUsersStartMenu",
          "get_allUsersStartup", "get_appData",          "get_commonAdminTools",
          "get_commonAppData",   "get_commonPrograms",   "get_commonStartMenu",
          "get_commonStartup",   "get_cookies",          "get_favorites",
          "get_history",         "get_network",          "get_programFiles",
          "get_programs",        "get_recent",           "get_startMenu",
          "get_startup",         "get_system",           "get_windows"})
        EXPECT_EQ(Paths(getter), "\"\"") << getter;
    // Before start-up has made the application folder there is no sandbox.
    EXPECT_EQ(Paths("get_sandbox"), "\"\"");
}

TEST_F(SystemCalls, WithoutADisplayThereAreNoModes)
{
    EnvGuard env;
    // Without DISPLAY no X server can be reached even when the tests run on a desktop. Sizes then
    // answer -1 and the lists are empty.
    env.Unset("DISPLAY");
    EXPECT_EQ(Sys("get_screenWidth"), "-1");
    EXPECT_EQ(Sys("get_screenHeight"), "-1");
    EXPECT_EQ(Sys("getResolution"), "[ ]");
    EXPECT_EQ(Sys("getDisplayModes"), "[ ]");
    // The answer is the string "false" in quotes, not the bare boolean that kro.DX9.enable gives.
    EXPECT_EQ(Sys("setResolution", "1024,768,0,0"), "\"false\"");
}
} // namespace
