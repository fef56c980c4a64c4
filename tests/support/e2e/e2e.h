// End-to-end runs of the real program: a bundle made from a package
// description (the package writer's JSON) with the stand-in plug-in, run
// under the test display with a time limit.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace e2e
{
struct Result
{
    int status = 0;          // exit status; a failed start is -1
    bool timedOut = false;   // killed at the time limit
    bool signalled = false;  // ended by a signal (a crash)
    double ms = 0;           // run time
    long maxRssKb = 0;       // the program's peak resident memory (getrusage of the child)
    std::vector<std::string> transcript; // the stand-in's lines
    std::vector<std::string> dialogs;    // "password|warning|question|message <caption>|<text>", and kro.Dialogs' lines (src/testseams.cpp)
    std::string output;                  // the program's standard output and error
    std::map<std::string, double> seen;  // watched prefix -> ms when its first line appeared (absent: never)

    bool Has(const std::string& line) const;
    std::vector<std::string> Starting(const std::string& prefix) const;
    // Index of the first line starting with prefix, or -1.
    int IndexOf(const std::string& prefix) const;
    // The answer (decoded JSON) of the first call after each "mark <label>" line, by label.
    std::map<std::string, std::string> Answers() const;
    std::string Describe() const; // for failure messages
};

class Bundle
{
public:
    // A fresh work folder holding <name>.app once Make succeeded.
    explicit Bundle(const std::string& name = "Test");
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const std::string& Dir() const { return m_dir; }
    std::string AppPath() const { return m_dir + "/" + m_name + ".app"; }
    std::string ResourcePath() const { return AppPath() + "/Contents/Resources"; }
    // The user's home for the run (its XDG folders lie below).
    std::string Home() const { return m_dir + "/home"; }

    // Writes a file into the work folder (descriptions name files relative to it).
    std::string File(const std::string& name, const std::string& bytes);
    // Package description -> kro.dat (through the writer's command-line tool) -> bundle.
    bool Make(const std::string& packageJson, std::string* error = nullptr);
    // Make() of one bordered form "main", titled "Main", of that size, playing
    // movie (an SWF's bytes) as main.swf.
    bool MakeOneForm(const std::string& movie, int width, int height, std::string* error = nullptr);
    // Answers for the program's prompts, in order ("text abc", "cancel", "yes", "no").
    void Answers(const std::vector<std::string>& lines) { m_answers = lines; }
    // Arguments the program gets after its own path.
    void Arguments(const std::vector<std::string>& args) { m_args = args; }
    // An environment entry of the run, over the one the harness or the test process sets.
    void SetEnv(const std::string& name, const std::string& value) { m_env[name] = value; }

    Result Run(int timeoutMs = 30000, const std::vector<std::string>& watch = {});

private:
    std::string m_name;
    std::string m_dir;
    std::vector<std::string> m_answers;
    std::vector<std::string> m_args;
    std::map<std::string, std::string> m_env;
};

// The stand-in's line for a call's answer, given as its JSON text (one
// line): "value <json>", or "valuedigest <bytes> <sha256>" when the run set
// STANDIN_VALUE_LIMIT to a limit (not 0) below its size.
std::string ValueLine(const std::string& json, size_t limit);
// A JSON string literal of text.
std::string Quote(const std::string& text);
// The build folder and the source folder of this build.
std::string BuildDir();
std::string SourceDir();
} // namespace e2e
