// Packs a folder into a zip archive and unpacks one into a folder.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <set>
#include <utility>

class wxZipOutputStream;
class wxZipInputStream;

class Zipper
{
public:
    Zipper() = default;
    ~Zipper() = default;

    bool Zip(const wxString& zipPath, const wxString& folder);
    // One folder level under the entry-name prefix, recursing into subfolders.
    bool PackDirToZip(const wxString& folder, const wxString& prefix, wxZipOutputStream& stream);
    bool Unzip(const wxString& zipPath, const wxString& folder);
    bool UnzipToDir(const wxString& folder, wxZipInputStream& stream);

    // On success the caller owns *data (delete[]).
    static bool ReadFile(const wxString& path, uint8_t** data, int& length);
    // Creates or replaces the file (0666 before the umask); true only if every byte was written.
    static bool WriteFile(const wxString& path, const uint8_t* data, int length);

private:
    // (device, inode) of the folders being packed, so that a link back to one
    // of them ends the pack instead of repeating the tree without end.
    using FolderKey = std::pair<uint64_t, uint64_t>;
    bool PackDir(const wxString& folder, const wxString& prefix, wxZipOutputStream& stream,
                 std::set<FolderKey>& open);
};
