/*
 * Builds a throwaway application bundle in a temporary directory, runs its program there and
 * gathers what it left behind. A test fills a Bundle with files, has Make turn a package
 * description into a bundle through two outside tools, and then calls Run. Run starts the program
 * with its own home directory and log paths, polls until it exits or the time is up, and returns a
 * Result. Child and test share only files in that directory: answers go in, and the transcript,
 * dialog log and output come back. The Result methods then search the transcript lines.
 */
#include "e2e.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace e2e
{
namespace
{
// A file that can't be opened gives an empty string. Run depends on this, since it polls the
// transcript before the program may have created it.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty line, but a last line without one is kept, so a line still being
// written can show up in part.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Appends to output without clearing it, and returns the exit status, or -1 when the tool could
// not be started or did not exit normally.
int RunTool(const std::vector<std::string>& argv, std::string& output)
{
    std::string cmd;
    for (const auto& a : argv)
        cmd += "'" + a + "' ";
    // Error messages join the normal output, so callers can report both.
    cmd += "2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        output.append(buf, n);
    int rc = pclose(p);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
} // namespace

// Without the variable the path is relative, so it depends on the directory the tests run from.
std::string BuildDir()
{
    const char* b = std::getenv("KRO_BINARY_DIR");
    return b ? b : "build";
}

std::string SourceDir()
{
    const char* s = std::getenv("KRO_SOURCE_DIR");
    return s ? s : ".";
}

// Makes a JSON string literal: a"b followed by a newline becomes "a\"b\n". Bytes from 0x80 up pass
// through unchanged, which keeps UTF-8 intact. The loop variable is unsigned because such bytes
// could otherwise be negative and be taken for control characters.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20)
        {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        }
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// Gives the transcript line expected for a value. Text longer than limit bytes is replaced by its
// length and SHA-256 in hex; a limit of 0 means no limit, and text of exactly limit bytes stays
// whole.
std::string ValueLine(const std::string& json, size_t limit)
{
    if (limit == 0 || json.size() <= limit)
        return "value " + json;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(json.data(), json.size(), digest, &length, EVP_sha256(), nullptr);
    std::string line = "valuedigest " + std::to_string(json.size()) + " ";
    char hex[3];
    for (unsigned i = 0; i < length; ++i)
    {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        line += hex;
    }
    return line;
}

// Compares whole lines, unlike Starting and IndexOf, which match a prefix.
bool Result::Has(const std::string& line) const
{
    for (const auto& l : transcript)
        if (l == line)
            return true;
    return false;
}

std::vector<std::string> Result::Starting(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const auto& l : transcript)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// Gives the first match, or -1. Comparing two results shows which line came first, once both are
// known to be found.
int Result::IndexOf(const std::string& prefix) const
{
    for (size_t i = 0; i < transcript.size(); ++i)
        if (transcript[i].rfind(prefix, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

// Pairs each mark with the first value after it. The lines "mark a", "value 1", "value 2" give a =
// 1, because the label is cleared once used. A mark followed by another mark gets no entry, and a
// label used again keeps its latest value. Lines starting with valuedigest don't match, as the
// prefix includes the space.
std::map<std::string, std::string> Result::Answers() const
{
    std::map<std::string, std::string> out;
    std::string label;
    for (const std::string& line : transcript)
    {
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

// Text for failure messages. Program output is cut at 4000 bytes so that a noisy run stays
// readable.
std::string Result::Describe() const
{
    std::ostringstream s;
    s << "status " << status << (timedOut ? " (timed out)" : "") << (signalled ? " (signal)" : "") << " after "
      << ms << " ms\n--- transcript\n";
    for (const auto& l : transcript)
        s << l << "\n";
    s << "--- dialogs\n";
    for (const auto& l : dialogs)
        s << l << "\n";
    s << "--- output\n" << output.substr(0, 4000);
    return s.str();
}

Bundle::Bundle(const std::string& name) : m_name(name)
{
    // mkdtemp replaces the X characters in place, so tmpl holds the real path after the call.
    std::string tmpl = (fs::temp_directory_path() / "kro-e2e-XXXXXX").string();
    m_dir = mkdtemp(tmpl.data()) ? tmpl : std::string();
    for (const char* sub : {"home/.config", "home/.cache", "home/.local/share", "tmp"})
        fs::create_directories(m_dir + "/" + sub);
}

Bundle::~Bundle()
{
    // Setting the variable to anything, even nothing, keeps the directory for inspection.
    if (std::getenv("KRO_E2E_KEEP"))
        return;
    // The overload taking an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

std::string Bundle::File(const std::string& name, const std::string& bytes)
{
    const std::string path = m_dir + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The order matters: the writer produces kro.dat, which make-bundle then takes as input. A failure
// stops at that step and stores the tool's output in error, if one was given.
bool Bundle::Make(const std::string& packageJson, std::string* error)
{
    const std::string desc = File("package.json", packageJson);
    const std::string dat = m_dir + "/kro.dat";
    std::string out;
    const std::string writer = BuildDir() + "/tests/support/package_writer/kro-package-writer";
    if (RunTool({writer, desc, dat}, out) != 0)
    {
        if (error)
            *error = "package writer: " + out;
        return false;
    }
    if (RunTool({"bash", SourceDir() + "/scripts/make-bundle", AppPath(), dat, BuildDir()}, out) != 0)
    {
        if (error)
            *error = "make-bundle: " + out;
        return false;
    }
    return true;
}

bool Bundle::MakeOneForm(const std::string& movie, int width, int height, std::string* error)
{
    // The movie goes in first, because the description refers to it by name.
    File("main.swf", movie);
    return Make(R"({"forms": [{"name": "main", "title": "Main", "width": )" + std::to_string(width) +
                    R"(, "height": )" + std::to_string(height) +
                    R"(, "border": 1, "swf": {"file": "main.swf"}}]})",
                error);
}

// Runs the program once, for at most about timeoutMs. For each prefix in watch, seen records when
// a transcript line starting with it was first noticed.
Result Bundle::Run(int timeoutMs, const std::vector<std::string>& watch)
{
    Result r;
#if !KRO_TEST_SEAMS
    // Its dialogs would wait for a user instead of going to the log.
    r.status = -1;
    r.output = "the program was built without the test seams: configure with -DKRO_TEST_SEAMS=ON";
    (void)timeoutMs;
    (void)watch;
    return r;
#endif
    const std::string transcript = m_dir + "/transcript";
    const std::string dialogs = m_dir + "/dialogs";
    const std::string answers = m_dir + "/answers";
    const std::string output = m_dir + "/output";
    // Logs of an earlier run would otherwise match the watched prefixes at once, or pass for this
    // run's results.
    fs::remove(transcript);
    fs::remove(dialogs);
    {
        // The inner scope closes the file before the program starts, so it finds all the answers.
        std::ofstream a(answers);
        for (const auto& l : m_answers)
            a << l << "\n";
    }
    const std::string exe = AppPath() + "/Contents/MacOS/projector";
    // The pointers borrow from exe and m_args, which both outlive the fork. execv needs the
    // closing null.
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& arg : m_args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The child leads its own process group, so a timeout can also kill processes it started
        // that stay in the group.
        setpgid(0, 0);
        setenv("STANDIN_TRANSCRIPT", transcript.c_str(), 1);
        setenv("KRO_TEST_DIALOG_LOG", dialogs.c_str(), 1);
        setenv("KRO_TEST_ANSWERS", answers.c_str(), 1);
        setenv("HOME", Home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Home() + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (Home() + "/.cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (Home() + "/.local/share").c_str(), 1);
        setenv("TMPDIR", (m_dir + "/tmp").c_str(), 1);
        unsetenv("KRO_TEST_GUI");
        // The test's own variables come last and so override those set above.
        for (const auto& [name, value] : m_env)
            setenv(name.c_str(), value.c_str(), 1);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
        {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execv(exe.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    auto elapsed = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    int wstatus = 0;
    struct rusage usage{};
    while (true)
    {
        // The child is checked before the transcript is read, so the pass that finds it finished
        // still sees its last lines.
        const pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
        if (!watch.empty())
        {
            const auto lines = SplitLines(Slurp(transcript));
            for (const auto& w : watch)
                if (!r.seen.count(w))
                    for (const auto& l : lines)
                        if (l.rfind(w, 0) == 0)
                        {
                            // Only the first sighting is kept. Its time is that of the poll, so it
                            // can trail the write by the 5 ms pause and the time spent reading.
                            r.seen[w] = elapsed();
                            break;
                        }
        }
        if (done == pid)
            break;
        if (elapsed() > timeoutMs)
        {
            r.timedOut = true;
            kill(-pid, SIGKILL);
            // If the child has not yet made its group, the kill above finds none, and this one
            // still reaches it. The blocking wait then reaps it.
            kill(pid, SIGKILL);
            wait4(pid, &wstatus, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.ms = elapsed();
    // wait4 reports usage for this child, not a total over all the children of the test process.
    r.maxRssKb = usage.ru_maxrss;
    if (WIFEXITED(wstatus))
        r.status = static_cast<signed char>(WEXITSTATUS(wstatus));
    else
    {
        // A timeout's kill came from here, so it does not count as a signal of the program's own.
        // Death by signal 11 gives -1011, which no exit status can equal, and a timeout's SIGKILL
        // normally gives -1009.
        r.signalled = !r.timedOut;
        r.status = -1000 - (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
    }
    r.transcript = SplitLines(Slurp(transcript));
    r.dialogs = SplitLines(Slurp(dialogs));
    r.output = Slurp(output);
    return r;
}
} // namespace e2e
