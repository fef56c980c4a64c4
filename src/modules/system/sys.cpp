#include "modules/system/sys.h"

#include "modules/system/cocoahelp.h"
#include "modules/system/volumes.h"
#include "platform/displaymodes/displaymodes.h"

#include <wx/datetime.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace
{
namespace dm = platform::displaymodes;

std::string ReadText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Trimmed(std::string text)
{
    const char* blanks = " \t\r\n";
    text.erase(text.find_last_not_of(blanks) + 1);
    text.erase(0, text.find_first_not_of(blanks));
    return text;
}

// A value file of a few bytes; empty when it is missing or longer than that.
std::string ReadValue(const std::string& path)
{
    constexpr std::streamsize limit = 64;
    std::ifstream in(path, std::ios::binary);
    char buffer[limit + 1];
    in.read(buffer, limit + 1);
    const std::streamsize n = in.gcount();
    return n > limit ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// cpufreq's kilohertz as whole megahertz; 0 for anything but a bare number.
int32_t KHzAsMHz(const std::string& text)
{
    const std::string value = Trimmed(text);
    uint64_t khz = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), khz);
    if (error != std::errc() || end != value.data() + value.size())
        return 0;
    return static_cast<int32_t>(std::min<uint64_t>(khz / 1000, INT32_MAX));
}

void WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// A child as a command started from a terminal would be: standard input
// from /dev/null, no signal blocked, SIGPIPE at its default.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&files);
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
};

// One line of output: UTF-8, or else Latin-1, so that no line is lost.
wxString DecodeLine(const std::string& line)
{
    const wxString text = wxString::FromUTF8(line.data(), line.size());
    if (!text.empty() || line.empty())
        return text;
    return wxString(line.data(), wxConvISO8859_1, line.size());
}

displayMode_s ToRecord(const dm::Mode& mode)
{
    return {mode.width, mode.height, mode.bitsPerPixel, mode.refresh};
}
} // namespace

int32_t Sys::KiB(uint64_t bytes)
{
    return static_cast<int32_t>(std::min<uint64_t>(bytes / 1024, INT32_MAX));
}

int32_t Sys::CpuMHz(const std::string& cpuinfo)
{
    std::istringstream lines(cpuinfo);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.compare(0, 7, "cpu MHz") != 0)
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return -1;
        const std::string value = Trimmed(line.substr(colon + 1));
        // Whole megahertz; the fraction is dropped, not rounded.
        uint64_t mhz = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), mhz);
        if (error == std::errc::result_out_of_range)
            return INT32_MAX;
        if (error != std::errc() || (end != value.data() + value.size() && *end != '.'))
            return -1;
        return static_cast<int32_t>(std::min<uint64_t>(mhz, INT32_MAX));
    }
    return -1;
}

int32_t Sys::CpuMHzBelow(const std::string& root)
{
    const std::string cpufreq = root + "/sys/devices/system/cpu/cpu0/cpufreq/";
    for (const char* name : {"base_frequency", "cpuinfo_max_freq"})
        if (const int32_t mhz = KHzAsMHz(ReadValue(cpufreq + name)); mhz > 0)
            return mhz;
    return CpuMHz(ReadText((root + "/proc/cpuinfo").c_str()));
}

std::string Sys::OpenerArgument(const std::string& path)
{
    return path[0] == '-' ? "./" + path : path;
}

wxString Sys::get_computerCompany()
{
    return wxString::FromUTF8(Trimmed(ReadText("/sys/class/dmi/id/sys_vendor")));
}

wxString Sys::get_computerName()
{
    return wxGetHostName();
}

wxString Sys::get_computerOwner()
{
    return wxGetUserId();
}

int32_t Sys::get_CPUSpeed()
{
    return CpuMHzBelow("");
}

bool Sys::get_isAdmin()
{
    return CocoaHelp::GetSingleton().IsAdmin();
}

wxString Sys::get_language()
{
    return CocoaHelp::GetSingleton().GetLanguage();
}

wxString Sys::get_localTime()
{
    return wxDateTime::Now().FormatISOTime();
}

wxString Sys::get_verString()
{
    return CocoaHelp::GetSingleton().GetVerString();
}

wxString Sys::get_verStringDetail()
{
    return wxGetOsDescription();
}

int32_t Sys::get_RAMSize()
{
    return KiB(CocoaHelp::GetSingleton().GetTotalRam());
}

// The opener returns as soon as it has handed the path on; an empty path
// would open the current folder, so nothing is opened.
void Sys::exec(const wxString& path)
{
    const std::string bytes = path.utf8_string();
    if (bytes.empty())
        return;
    const std::string argument = OpenerArgument(bytes);
    char* argv[] = {const_cast<char*>("gio"), const_cast<char*>("open"),
                    const_cast<char*>(argument.c_str()), nullptr};
    SpawnSetup setup;
    pid_t pid = 0;
    if (posix_spawnp(&pid, "gio", &setup.files, &setup.attributes, argv, environ) == 0)
        WaitFor(pid);
}

wxString Sys::execStdOut(const wxString& commandLine)
{
    const std::string command = commandLine.utf8_string();
    if (command.empty())
        return wxString();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return wxString();
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.files, pipeFds[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                    const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, "/bin/sh", &setup.files, &setup.attributes, argv, environ) == 0;
    close(pipeFds[1]);
    std::string output;
    if (started)
    {
        char buffer[65536];
        for (;;)
        {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    close(pipeFds[0]);
    if (started)
        WaitFor(pid);

    wxString text;
    for (size_t start = 0; start < output.size();)
    {
        const size_t end = std::min(output.find('\n', start), output.size() - 1) + 1;
        text += DecodeLine(output.substr(start, end - start));
        start = end;
    }
    return text;
}

int32_t Sys::get_screenWidth()
{
    const std::optional<wxRect> area = dm::MainArea();
    return area ? area->GetWidth() : -1;
}

int32_t Sys::get_screenHeight()
{
    const std::optional<wxRect> area = dm::MainArea();
    return area ? area->GetHeight() : -1;
}

bool Sys::getResolution(displayMode_s& mode)
{
    const std::optional<dm::Mode> current = dm::Current();
    if (current)
        mode = ToRecord(*current);
    return current.has_value();
}

std::vector<displayMode_s> Sys::getDisplayModes()
{
    std::vector<displayMode_s> modes;
    for (const dm::Mode& mode : dm::Modes())
        modes.push_back(ToRecord(mode));
    return modes;
}

wxString Sys::setResolution(int32_t width, int32_t height, int32_t bitsPerPixel,
                            int32_t refreshRate)
{
    return dm::Change({width, height, bitsPerPixel, refreshRate}) ? "true" : "false";
}

int32_t Sys::getNumberOfVolumes()
{
    return static_cast<int32_t>(MountedVolumes().size());
}

wxString Sys::getVolumeName(int32_t index)
{
    const std::vector<Volume> volumes = MountedVolumes();
    if (index < 1 || static_cast<size_t>(index) > volumes.size())
        return wxString();
    const std::string& name = volumes[static_cast<size_t>(index) - 1].name;
    return wxString::FromUTF8(name.data(), name.size()); // empty when not UTF-8
}

int32_t Sys::GetDriveSpace(const wxString& index, bool free)
{
    long number = 0;
    if (!index.ToLong(&number, 10))
        return 0;
    const std::vector<Volume> volumes = MountedVolumes();
    if (number < 1 || static_cast<unsigned long>(number) > volumes.size())
        return 0;
    uint64_t freeBytes = 0, totalBytes = 0;
    if (!VolumeSpace(volumes[static_cast<size_t>(number) - 1].mountPoint, freeBytes, totalBytes))
        return 0;
    return KiB(free ? freeBytes : totalBytes);
}

int32_t Sys::getMasterVolume()
{
    return static_cast<int32_t>(CocoaHelp::GetSingleton().GetMasterVolume() * 65535.0);
}

void Sys::setMasterVolume(int32_t volume)
{
    const float level = static_cast<float>(std::clamp(volume, 0, 65535)) * 1.5259022e-05f;
    CocoaHelp::GetSingleton().SetMasterVolume(level);
}
