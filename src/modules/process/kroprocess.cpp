#include "modules/process/kroprocess.h"

#include "commandtable.h"
#include "objecttable.h"
#include "textarg.h"

#include <wx/cmdline.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kroProcess
{
namespace
{
bool Initialise();
void Shutdown();
module_t g_module = {Initialise, Shutdown, nullptr, 0};

// What the table and a process object share. The object itself belongs to
// wx until its program ends (wx calls it then, and it deletes itself), so
// the table never holds it.
struct Flags
{
    std::atomic<bool> running{true};
    std::atomic<bool> removeOnEnd{true};
};

ObjectTable<Flags> g_mProcess; // by process id

class Process : public wxProcess
{
public:
    Process() : wxProcess(nullptr, -1), m_flags(std::make_shared<Flags>()) {}

    const std::shared_ptr<Flags>& GetFlags() const { return m_flags; }

    // Main thread, like create and kill: the entry is still this process's own.
    void OnTerminate(int pid, int status) override
    {
        if (m_flags->removeOnEnd && g_mProcess.Find(pid) == m_flags)
            g_mProcess.Remove(pid);
        m_flags->running = false;
        wxProcess::OnTerminate(pid, status); // no owner: deletes this
    }

private:
    std::shared_ptr<Flags> m_flags;
};

bool IsRunnableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A path as the child reads it once it is in its folder, from our own folder.
std::string InFolder(const std::string& folder, const std::string& path)
{
    return folder.empty() || path.front() == '/' ? path : folder + "/" + path;
}

// Whether the child, which enters its folder before it looks the program up,
// finds it: the path itself when it names a folder, else the first match
// along PATH, as execvp looks (an empty entry is the folder itself). A
// program that is not there is no process, not one that ends at once.
bool ProgramExists(const std::string& path, const std::string& folder)
{
    if (path.empty())
        return false;
    if (path.find('/') != std::string::npos)
        return IsRunnableFile(InFolder(folder, path));
    const char* env = std::getenv("PATH");
    const std::string dirs = env ? env : "/bin:/usr/bin";
    size_t start = 0;
    while (true)
    {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (IsRunnableFile(InFolder(folder, dir.empty() ? std::string(".") : dir) + "/" + path))
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// The program path exactly as given, then the arguments split as a Unix shell would.
kroVariant create(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    const std::string path = TextArg(argv[0]).utf8_string();
    const wxString folder = TextArg(argv[2]);
    const std::string folderPath = folder.utf8_string();
    // wx would run the program in our own folder when the one asked for is not there.
    if ((!folder.empty() && !IsFolder(folderPath)) || !ProgramExists(path, folderPath))
        return NeutralResult();

    std::vector<std::string> words{path};
    for (const wxString& word : wxCmdLineParser::ConvertStringToArgs(TextArg(argv[1]), wxCMD_LINE_SPLIT_UNIX))
        words.push_back(word.utf8_string());
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);

    wxExecuteEnv env; // an empty variable map inherits ours
    env.cwd = folder;
    Process* process = new Process;
    const long pid = wxExecute(args.data(), wxEXEC_ASYNC, process, &env);
    if (pid <= 0)
    {
        delete process;
        return NeutralResult();
    }
    g_mProcess.Put(static_cast<int32_t>(pid), process->GetFlags());
    return kroVariantNewInt(static_cast<int32_t>(pid));
}

kroVariant isOpen(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    return With(g_mProcess, argv[0], [](Flags& flags) { return kroVariantNewBoolean(flags.running); });
}

// Main thread, where ended children are reaped: a pid still in the table is
// still our child (running or not yet reaped), never another program's.
kroVariant kill(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    const int32_t pid = kroVariantGetInt(argv[0]);
    if (!g_mProcess.Remove(pid))
        return NeutralResult();
    ::kill(pid, SIGTERM); // the program only, not its children
    return kroVariantNewBoolean(true);
}

constexpr CommandEntry kCommands[] = {
    {"kro.Process.create", create, 3, kNeutralMinusOne, kMainThread},
    {"kro.Process.isOpen", isOpen, 1, kNeutralFalse, kIdFirst},
    {"kro.Process.kill", kill, 1, kNeutralFalse, kMainThread | kIdFirst},
};

bool Initialise()
{
    AddCommands<kCommands>(g_module);
    return true;
}

// The programs outlive the runtime. Their objects stay too: wx still calls
// each one when its program ends.
void Shutdown()
{
    ModuleReset(g_module);
    for (const auto& flags : g_mProcess.All())
        flags->removeOnEnd = false;
    g_mProcess.Clear();
}
} // namespace

module_t* GetModule() { return ModuleRecord(g_module, Initialise, Shutdown); }
} // namespace kroProcess
