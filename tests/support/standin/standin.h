// Running the stand-in plug-in from a test.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The stand-in's bundle folder in the build tree ("<build>/Flash Player.plugin").
std::string StandinBundle();

// Copies the stand-in into <resources>/Flash Player.plugin (the layout of an
// application bundle's resource folder); answers the new bundle's path.
std::string InstallStandin(const std::string& resources);

// The transcript file the stand-in writes (set STANDIN_TRANSCRIPT to path()
// before the plug-in is initialised).
class Transcript
{
public:
    explicit Transcript(std::string path) : m_path(std::move(path)) {}
    const std::string& path() const { return m_path; }
    std::vector<std::string> Lines() const;
    // Lines beginning with prefix (a whole first word, or more).
    std::vector<std::string> Starting(const std::string& prefix) const;
    bool Has(const std::string& line) const;
    // Pumps the event loops until a line equal to line (or, with prefix, a
    // line starting with it) is there.
    bool WaitFor(const std::string& line, int timeoutMs = 5000, bool prefix = false) const;
    bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) const;

private:
    std::string m_path;
};

std::string Sha256Hex(const std::string& bytes);

// The stand-in tells a stream's writes in one line, "writes <url> <runs>", each
// run "<offset>+<length>x<count>"; this gives every write back as its own
// "write <offset> <length>" line, in place, and keeps the other lines.
std::vector<std::string> WriteLines(const std::vector<std::string>& lines);
