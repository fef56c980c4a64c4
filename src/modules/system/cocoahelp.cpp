/*
 * Answers questions about the machine, the user and files through POSIX, GLib and GIO, passes
 * volume calls to platform::mixer and deletes folder trees. The class keeps no data: its single
 * instance is just the way in, and each call asks the system afresh. The helpers above it parse
 * numbers, look up users, expand "~" and remove entries recursively. When a system call fails, the
 * caller gets 0, false, empty text or "0.0.0".
 */
#include "modules/system/cocoahelp.h"

#include "platform/mixer/mixer.h"

#include <wx/utils.h>

#include <gio/gio.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Reads the decimal number at pos, moving past it; 0 when there is none.
unsigned ReadNumber(const std::string& text, size_t& pos)
{
    unsigned value = 0;
    bool any = false;
    // The cast matters: isdigit is undefined for negative values, which a plain char above 127 can
    // have.
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
    {
        value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
        any = true;
    }
    return any ? value : 0;
}

bool LookUpUser(const std::string& name, passwd& pw, std::vector<char>& buffer)
{
    // The strings that pw points to live in this buffer, so the caller must keep it as long as it
    // uses pw. An unknown user is not an error for getpwnam_r: it returns 0 and leaves found null.
    buffer.resize(16384);
    passwd* found = nullptr;
    return getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found) == 0 && found;
}

// Removes the entry name of the open folder dirFd; folders with their
// contents. Links are removed themselves, and a folder is entered only
// through a descriptor opened without following links, so nothing outside
// the tree is touched even if an entry is swapped for a link meanwhile.
bool RemoveEntry(int dirFd, const char* name)
{
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirFd, name, 0) == 0;

    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the DIR owns fd and closedir closes it; on failure it is still ours to close.
    DIR* dir = fdopendir(fd);
    if (!dir)
    {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    // Names are collected first because deleting while readdir is running leaves it open which
    // entries it still reports. Following ".." would climb out of the tree.
    while (dirent* entry = readdir(dir))
    {
        const std::string n = entry->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    bool ok = true;
    // The call stands before "&& ok", so after one failure the remaining entries are still
    // removed.
    for (const std::string& n : names)
        ok = RemoveEntry(dirfd(dir), n.c_str()) && ok;
    closedir(dir);
    // Only an empty folder can be removed this way, so its contents have to go first.
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok;
}

// "~" and "~user" at the start of a path become the home folder.
std::string ExpandTilde(const std::string& path)
{
    if (path.empty() || path[0] != '~')
        return path;
    const size_t slash = path.find('/');
    // For "~user/docs" slash is 5, user becomes "user" and rest "/docs". For "~" alone both are
    // empty and the result is the current user's home.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    if (user.empty())
        return g_get_home_dir() + rest;
    passwd pw;
    std::vector<char> buffer;
    // An unknown user leaves the path as it was, with the "~" taken literally.
    if (!LookUpUser(user, pw, buffer) || !pw.pw_dir)
        return path;
    return pw.pw_dir + rest;
}
} // namespace

CocoaHelp& CocoaHelp::GetSingleton()
{
    static CocoaHelp instance;
    return instance;
}

uint64_t CocoaHelp::GetTotalRam()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Widened before multiplying, since the product can pass 32 bits: 2000000 pages of 4096 bytes
    // are 8192000000.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

bool CocoaHelp::IsAdmin()
{
    passwd pw;
    std::vector<char> buffer;
    if (!LookUpUser(wxGetUserId().utf8_string(), pw, buffer))
        return false;
    if (pw.pw_uid == 0)
        return true;

    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // With more than 64 groups the call fails but writes the needed number into count, so one
    // retry with that size is enough. The list comes from the user database, not from the groups
    // of the running process.
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
    {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
            return false;
    }
    // Cuts off unused slots: they hold 0, which is a valid group id and could match wrongly below.
    groups.resize(static_cast<size_t>(count));

    // Group ids differ between distributions; the names do not.
    for (const char* name : {"sudo", "wheel", "admin"})
    {
        group gr;
        group* found = nullptr;
        std::vector<char> grBuffer(16384);
        if (getgrnam_r(name, &gr, grBuffer.data(), grBuffer.size(), &found) != 0 || !found)
            continue;
        for (gid_t g : groups)
            if (g == gr.gr_gid)
                return true;
    }
    return false;
}

wxString CocoaHelp::GetVerString()
{
    utsname name;
    if (uname(&name) != 0)
        return "0.0.0";
    const std::string release = name.release;
    unsigned parts[3] = {0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i)
    {
        // "6.8.0-45-generic" gives 6.8.0. "6.1" stops at the missing second dot and gives 6.1.0.
        if (i > 0)
        {
            if (pos >= release.size() || release[pos] != '.')
                break;
            ++pos;
        }
        parts[i] = ReadNumber(release, pos);
    }
    return wxString::Format("%u.%u.%u", parts[0], parts[1], parts[2]);
}

wxString CocoaHelp::GetLanguage()
{
    // The list is in order of preference and belongs to GLib, so it is not freed.
    const gchar* const* names = g_get_language_names();
    if (!names || !names[0])
        return wxString();
    // "de_DE.UTF-8@euro" gives "de".
    std::string language = names[0];
    language = language.substr(0, language.find_first_of("_.@-"));
    if (language == "C" || language == "POSIX")
        return wxString();
    return wxString::FromUTF8(language);
}

uint32_t CocoaHelp::GetDefaultOutputDeviceID() { return platform::mixer::DefaultOutput(); }

float CocoaHelp::GetMasterVolume()
{
    const std::optional<double> level = platform::mixer::Level();
    if (!level)
        return 0.0f;
    // A sink may be louder than 100 %, which the level cannot say.
    return static_cast<float>(std::min(*level, 1.0));
}

void CocoaHelp::SetMasterVolume(float level)
{
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(level >= 0.0f && level <= 1.0f))
        return;
    if (static_cast<double>(level) < 0.001)
        platform::mixer::SetMuted(true);
    else
        platform::mixer::SetLevel(level);
}

bool CocoaHelp::DeleteFolder(const wxString& path)
{
    const std::string p = path.utf8_string();
    if (p.empty())
        return false;
    // A relative path starts at the working directory. "~" is not expanded here, unlike in
    // GetFileType.
    return RemoveEntry(AT_FDCWD, p.c_str());
}

wxString CocoaHelp::GetFileType(const wxString& path)
{
    const std::string p = ExpandTilde(path.utf8_string());
    if (p.empty())
        return wxString();
    GFile* file = g_file_new_for_path(p.c_str());
    // Null for an item that does not exist. Links are followed, so a link reports the kind of its
    // target.
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    wxString kind;
    if (info)
    {
        // type belongs to info, so info is released only after the description has been fetched;
        // the description is a separate string that g_free takes even when null.
        if (const char* type = g_file_info_get_content_type(info))
        {
            gchar* description = g_content_type_get_description(type);
            if (description)
                kind = wxString::FromUTF8(description);
            g_free(description);
        }
        g_object_unref(info);
    }
    g_object_unref(file);
    return kind;
}
