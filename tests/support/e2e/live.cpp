/*
 * Runs a bundle on a second thread so that a test can act on the program meanwhile. The two sides
 * meet in the transcript file, which is read again from disk at each poll, and in m_done; m_result
 * may be read only after the join in Finish. The bundle is held by reference and must outlive the
 * run.
 */
#include "live.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace e2e
{
LiveRun::LiveRun(Bundle& bundle, int timeoutMs)
    : m_transcript(bundle.Dir() + "/transcript"),
      m_thread(
          [this, &bundle, timeoutMs]
          {
              m_result = bundle.Run(timeoutMs);
              m_done = true;
          })
{
}

LiveRun::~LiveRun()
{
    // A std::thread still joinable when destroyed ends the process, so an unfinished run is waited
    // for here.
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<std::string> LiveRun::Lines() const
{
    std::vector<std::string> lines;
    std::ifstream in(m_transcript);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool LiveRun::WaitFor(const std::string& prefix, size_t count, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true)
    {
        const bool ended = m_done; // read before the lines: a last line is still seen
        size_t seen = 0;
        for (const std::string& line : Lines())
            if (line.rfind(prefix, 0) == 0)
                ++seen;
        // Lines count from the start of the transcript, so those written before this call count
        // too.
        if (seen >= count)
            return true;
        if (ended || std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Result LiveRun::Finish()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

std::map<std::string, std::string> Answers(const std::vector<std::string>& transcript)
{
    std::map<std::string, std::string> out;
    std::string label;
    for (const std::string& line : transcript)
    {
        // For "mark a", "value 1", "value 2" the map holds a -> 1: taking a value clears the
        // label, so the second is passed over.
        if (line.rfind("mark ", 0) == 0)
            label = line.substr(5);
        else if (line.rfind("value ", 0) == 0 && !label.empty())
        {
            out[label] = line.substr(6);
            label.clear();
        }
    }
    return out;
}

std::string Tool(const std::vector<std::string>& argv, int* status)
{
    if (status)
        *status = -1;
    int out[2];
    if (argv.empty() || pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec failed; _exit leaves the stdio buffers copied from the test
        // unflushed.
        _exit(127);
    }
    // With this end still open here, read would never see the end of the output.
    close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; pid > 0 && (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && status)
        *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return text;
}
} // namespace e2e
