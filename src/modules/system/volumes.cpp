#include "modules/system/volumes.h"

#include <dirent.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
bool IsNetworkType(const std::string& type)
{
    for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs"})
        if (type == t)
            return true;
    return false;
}

std::string RealPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// udev writes blanks and other bytes of a label as \xHH.
std::string DecodeLabel(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i)
    {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3])))
        {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        }
        else
            out += name[i];
    }
    return out;
}

std::string LabelOf(const std::string& source, const std::string& labelFolder)
{
    const std::string device = RealPath(source);
    if (device.empty())
        return std::string();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(labelFolder.c_str()), closedir);
    if (!dir)
        return std::string();
    while (dirent* entry = readdir(dir.get()))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && RealPath(labelFolder + "/" + name) == device)
            return DecodeLabel(name);
    }
    return std::string();
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::vector<Volume> MountedVolumes(const std::string& mountTable, const std::string& labelFolder)
{
    struct Entry
    {
        std::string source, mountPoint;
    };
    std::vector<Entry> entries;
    std::string rootSource;
    if (FILE* table = setmntent(mountTable.c_str(), "r"))
    {
        mntent entry;
        char buffer[8192];
        while (getmntent_r(table, &entry, buffer, sizeof buffer))
        {
            const std::string source = entry.mnt_fsname, mountPoint = entry.mnt_dir,
                              type = entry.mnt_type;
            if (mountPoint == "/")
                rootSource = source; // the last mount on "/" is the one in use
            else if ((source.compare(0, 5, "/dev/") == 0 || IsNetworkType(type)) &&
                     IsFolder(mountPoint))
                entries.push_back({source, mountPoint});
        }
        endmntent(table);
    }

    // The start-up volume is there even when its mount is not listed.
    std::vector<Volume> volumes;
    std::vector<std::string> sources;
    const std::string rootLabel =
        rootSource.empty() ? std::string() : LabelOf(rootSource, labelFolder);
    volumes.push_back({"/", rootLabel.empty() ? std::string("/") : rootLabel});
    sources.push_back(rootSource);
    for (const Entry& e : entries)
    {
        if (std::find(sources.begin(), sources.end(), e.source) != sources.end())
            continue;
        sources.push_back(e.source);
        const std::string label = LabelOf(e.source, labelFolder);
        volumes.push_back({e.mountPoint, label.empty() ? e.mountPoint : label});
    }
    return volumes;
}

bool VolumeSpace(const std::string& mountPoint, uint64_t& freeBytes, uint64_t& totalBytes)
{
    struct statvfs st;
    if (::statvfs(mountPoint.c_str(), &st) != 0)
        return false;
    const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    freeBytes = unit * st.f_bavail;
    totalBytes = unit * st.f_blocks;
    return true;
}
