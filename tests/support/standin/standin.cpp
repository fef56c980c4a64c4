#include "standin.h"

#include "harness.h"

#include <wx/app.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

std::string StandinBundle() { return KRO_STANDIN_BUNDLE; }

std::string InstallStandin(const std::string& resources)
{
    namespace fs = std::filesystem;
    const fs::path target = fs::path(resources) / "Flash Player.plugin";
    fs::create_directories(target / "Contents" / "MacOS");
    // Copies the executable alone. An earlier copy is overwritten, so installing twice into the
    // same folder works; file system errors are thrown.
    fs::copy_file(fs::path(StandinBundle()) / "Contents" / "MacOS" / "Flash Player",
                  target / "Contents" / "MacOS" / "Flash Player", fs::copy_options::overwrite_existing);
    return target.string();
}

std::vector<std::string> Transcript::Lines() const
{
    // A file that does not exist yet gives an empty list. A last line still without its newline is
    // returned too.
    std::ifstream in(m_path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Transcript::Starting(const std::string& prefix) const
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of the line.
    for (auto& l : Lines())
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

bool Transcript::Has(const std::string& line) const
{
    for (auto& l : Lines())
        if (l == line)
            return true;
    return false;
}

bool Transcript::WaitUntil(const std::function<bool()>& pred, int timeoutMs) const
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true)
    {
        PumpEventsOnce();
        // Idle time too: windows closed by the test are deleted there.
        if (wxAppConsole* app = wxAppConsole::GetInstance())
            app->ProcessIdle();
        // Checked after pumping and before the deadline, so even a timeout of 0 gives the
        // condition one try.
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Transcript::WaitFor(const std::string& line, int timeoutMs, bool prefix) const
{
    return WaitUntil([&] { return prefix ? !Starting(line).empty() : Has(line); }, timeoutMs);
}

std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    std::ostringstream hex;
    for (unsigned i = 0; i < len; ++i)
    {
        char b[3];
        // Two digits a byte keep leading zeros, so the 32-byte digest always gives 64 characters.
        snprintf(b, sizeof b, "%02x", digest[i]);
        hex << b;
    }
    return hex.str();
}

// For example, "writes a.swf 0+100x2,200+50x1" becomes "write 0 100", "write 100 100" and "write
// 200 50".
std::vector<std::string> WriteLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
    {
        // The runs follow the last blank, so blanks inside the URL do no harm. The blank of
        // "writes " is at index 6; if it is also the last one, there is no separate runs field and
        // the line stays as it is.
        const size_t blank = l.rfind(' ');
        if (l.rfind("writes ", 0) != 0 || blank < 7)
        {
            out.push_back(l);
            continue;
        }
        std::istringstream runs(l.substr(blank + 1));
        std::string run;
        while (std::getline(runs, run, ','))
        {
            long long offset = 0, count = 0;
            long length = 0;
            if (std::sscanf(run.c_str(), "%lld+%ldx%lld", &offset, &length, &count) != 3)
            {
                out.push_back("write ? " + run); // malformed: shows in the comparison
                continue;
            }
            // Writes of one run lie end to end, each starting length bytes after the one before.
            for (long long k = 0; k < count; ++k)
                out.push_back("write " + std::to_string(offset + k * length) + " " + std::to_string(length));
        }
    }
    return out;
}
