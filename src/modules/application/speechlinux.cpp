#include "modules/application/speechlinux.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

extern char** environ;

namespace kroApplication
{
struct SpeechLinux::Utterance
{
    pid_t pid = -1;         // also its process group
    int input = -1;         // our end of the child's standard input
    std::string text;       // UTF-8
    bool reaped = false;    // from then on the pid may name another process
    bool cancelled = false; // ended by us: no event
    std::thread waiter;
};

namespace
{
// Writes the bytes until they are all taken or the child has gone (no SIGPIPE).
void SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Kills the child and reaps it, for a child that has no waiter.
void Abandon(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

SpeechLinux::~SpeechLinux() { Shutdown(); }

bool SpeechLinux::Initialise()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ready = true;
    return true;
}

void SpeechLinux::Shutdown()
{
    std::shared_ptr<Utterance> current;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ready = false;
        current = std::exchange(m_current, nullptr);
    }
    if (current)
        End(current);
}

bool SpeechLinux::Say(const wxString& text, bool)
{
    std::shared_ptr<Utterance> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ready)
            return false;
        previous = std::exchange(m_current, nullptr);
    }
    if (previous)
        End(previous);
    std::shared_ptr<Utterance> next = Start(text);
    if (!next)
        return false;
    // Another Say or the shutdown may have come in meanwhile.
    std::shared_ptr<Utterance> displaced;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        displaced = m_ready ? std::exchange(m_current, next) : next;
    }
    if (displaced)
        End(displaced);
    return displaced != next;
}

std::shared_ptr<SpeechLinux::Utterance> SpeechLinux::Start(const wxString& text)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A group of its own, so that ending it also ends anything it started.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    char program[] = "espeak-ng", encoding[] = "-b", utf8[] = "1", fromStdin[] = "--stdin";
    char* argv[] = {program, encoding, utf8, fromStdin, nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0)
    {
        ::close(fds[0]);
        return nullptr;
    }

    auto utterance = std::make_shared<Utterance>();
    utterance->pid = pid;
    utterance->input = fds[0];
    utterance->text = text.utf8_string();
    Utterance* raw = utterance.get(); // End joins the thread before the record goes
    try
    {
        utterance->waiter = std::thread([this, raw] { Wait(*raw); });
    }
    catch (...)
    {
        ::close(fds[0]);
        Abandon(pid);
        return nullptr;
    }
    return utterance;
}

void SpeechLinux::Wait(Utterance& utterance)
{
    SendAll(utterance.input, utterance.text);
    ::close(utterance.input); // the end of the text
    // Waits without reaping, so that End can still signal the group safely.
    siginfo_t info;
    int rc;
    do
        rc = ::waitid(P_PID, static_cast<id_t>(utterance.pid), &info, WEXITED | WNOWAIT);
    while (rc != 0 && errno == EINTR);

    std::lock_guard<std::mutex> lock(m_mutex);
    int status = 0;
    pid_t reaped;
    do
        reaped = ::waitpid(utterance.pid, &status, 0);
    while (reaped < 0 && errno == EINTR);
    utterance.reaped = true;
    if (!utterance.cancelled && reaped == utterance.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        SendEvent("onSayComplete", "{ }");
}

void SpeechLinux::End(const std::shared_ptr<Utterance>& utterance)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        utterance->cancelled = true;
        if (!utterance->reaped)
            ::kill(-utterance->pid, SIGKILL);
    }
    if (utterance->waiter.joinable())
        utterance->waiter.join();
}
} // namespace kroApplication
