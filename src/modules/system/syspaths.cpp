#include "modules/system/syspaths.h"

#include "cocoahelper.h"

#include <wx/stdpaths.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Read afresh on every call: the environment may change while running.
std::string Home()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd pw;
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && pw.pw_dir)
        return pw.pw_dir;
    return std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
std::string BaseFolder(const char* variable, const char* underHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    const std::string home = Home();
    return home.empty() ? std::string() : home + "/" + underHome;
}

// XDG_DESKTOP_DIR of user-dirs.dirs: "$HOME/..." or an absolute path in
// double quotes, with backslash escapes; empty when it is not set so.
std::string UserDirsDesktop(const std::string& home)
{
    const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
    std::ifstream in(config + "/user-dirs.dirs");
    std::string found;
    for (std::string line; std::getline(in, line);)
    {
        const size_t start = line.find_first_not_of(" \t");
        const std::string key = "XDG_DESKTOP_DIR=\"";
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value;
        bool closed = false;
        for (size_t i = start + key.size(); i < line.size(); ++i)
        {
            if (line[i] == '\\' && i + 1 < line.size())
                value += line[++i];
            else if (line[i] == '"')
            {
                closed = true;
                break;
            }
            else
                value += line[i];
        }
        if (!closed)
            continue;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            found = home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            found = value;
    }
    return found; // the last setting counts, as in the shell
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// mkdir -p; new folders are private.
bool MakeFolders(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}
} // namespace

wxString SysPaths::GetMacDir(FolderType type)
{
    std::string folder;
    switch (type)
    {
    case FolderType::Desktop:
    {
        const std::string home = Home();
        if (home.empty())
            return wxString();
        folder = UserDirsDesktop(home);
        if (folder.empty())
            folder = home + "/Desktop";
        break;
    }
    case FolderType::Fonts:
        folder = BaseFolder("XDG_DATA_HOME", ".local/share");
        if (!folder.empty())
            folder += "/fonts";
        break;
    case FolderType::Preferences:
        folder = BaseFolder("XDG_CONFIG_HOME", ".config");
        break;
    }
    folder = WithoutTrailingSlashes(folder);
    if (folder.empty() || !MakeFolders(folder))
        return wxString();
    return wxString::FromUTF8(folder);
}

wxString SysPaths::GetSandboxDir()
{
    const wxFileName& folder = CocoaHelper::GetSingleton().GetApplicationFolder();
    if (!folder.IsOk())
        return wxString();
    return wxString::FromUTF8(WithoutTrailingSlashes(folder.GetPath().utf8_string()));
}

wxString SysPaths::personal()
{
    return wxStandardPaths::Get().GetDocumentsDir();
}

wxString SysPaths::temp()
{
    return wxStandardPaths::Get().GetTempDir();
}
