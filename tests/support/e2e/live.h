// Acting on the program while it runs: the run goes on in the background,
// and the test waits for the stand-in's lines before it acts on the windows
// (keys, clicks) the way a user does.
#pragma once

#include "e2e.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace e2e
{
class LiveRun
{
public:
    // Starts bundle.Run(timeoutMs) on a thread of its own.
    LiveRun(Bundle& bundle, int timeoutMs);
    ~LiveRun();
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // The stand-in's lines so far.
    std::vector<std::string> Lines() const;
    // Waits until count lines start with prefix; false when the time ran out
    // or the program ended first.
    bool WaitFor(const std::string& prefix, size_t count = 1, int timeoutMs = 20000) const;
    // Waits for the end of the run.
    Result Finish();

private:
    std::string m_transcript;
    Result m_result;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The value the stand-in wrote for the call after each "mark <label>" line, by label.
std::map<std::string, std::string> Answers(const std::vector<std::string>& transcript);

// Runs a program (no shell) and answers what it wrote to its standard output;
// its exit status goes to *status (-1 when it did not run).
std::string Tool(const std::vector<std::string>& argv, int* status = nullptr);
} // namespace e2e
