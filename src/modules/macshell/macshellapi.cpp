#include "modules/macshell/macshellapi.h"

#include <wx/filename.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Reads the whole file from its start.
std::string ReadAll(int fd)
{
    std::string bytes;
    if (lseek(fd, 0, SEEK_SET) < 0)
        return bytes;
    char buffer[65536];
    while (true)
    {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// Runs line with "/bin/sh -c": standard input from /dev/null, standard output
// and error both into one private file (so the two interleave in order), and
// nothing else of ours open in the child. The file's name goes at once: a
// fixed or lasting name in the shared temporary folder could be taken or
// linked by another user. Waits for the shell only, not for the jobs it left
// in the background.
bool RunShell(std::string line, int32_t& exitCode, std::string& output)
{
    std::string path = (wxFileName::GetTempDir() + "/krotemp.ms.XXXXXX").utf8_string();
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    unlink(path.c_str());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The shell starts with every signal at its default and none blocked,
    // whatever the calling thread has set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, line.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, sh, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0)
    {
        close(fd);
        return false;
    }

    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != pid)
    {
        close(fd);
        return false;
    }
    // A shell ended by a signal reports the signal's number.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    output = ReadAll(fd);
    close(fd);
    return true;
}
} // namespace

CMacShellAPI& CMacShellAPI::GetSingleton()
{
    static CMacShellAPI* shell = new CMacShellAPI; // lives until the program ends
    return *shell;
}

wxString CMacShellAPI::DecodeOutput(const std::string& bytes)
{
    // The movie's text ends at the first NUL in any case.
    const size_t length = std::min(bytes.find('\0'), bytes.size());
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(length), nullptr))
        return wxString::FromUTF8(bytes.data(), length);
    return wxString(bytes.data(), wxConvISO8859_1, length);
}

bool CMacShellAPI::exec(const wxString& command)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exitCode = 0;
        m_output.clear();
    }
    if (command.empty())
        return false;
    // The whole line: a cut one would be a different command.
    int32_t exitCode = 0;
    std::string bytes;
    if (!RunShell(command.utf8_string(), exitCode, bytes))
        return false;
    const wxString output = DecodeOutput(bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exitCode = exitCode;
    m_output = output;
    return true;
}

wxString CMacShellAPI::getOutput() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_output;
}

int32_t CMacShellAPI::getExitCode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exitCode;
}
