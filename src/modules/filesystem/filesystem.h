// The file operations behind kro.FileSystem; paths are used as given.
#pragma once

#include "eventdispatcher.h"

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FileSystem : public EventDispatcher
{
public:
    FileSystem(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~FileSystem() override = default;

    bool fileExists(const wxString& path);
    bool folderExists(const wxString& path);
    bool deleteFile(const wxString& path);
    bool makeFolder(const wxString& path);
    bool setCurrentDir(const wxString& path);
    wxString getCurrentDir();
    // A file never replaces itself: copying it onto itself answers false.
    bool copyFile(const wxString& from, const wxString& to);
    // Refused when to is from or lies inside it.
    bool copyFolder(const wxString& from, const wxString& to);
    bool recurseFolderCopy(const wxString& from, const wxString& to);
    wxString removeTrailingFromFolder(const wxString& path);
    // mode "ask" asks first; "noask" does not. cancelled is set when the
    // user said No.
    bool deleteFolder(const wxString& path, const wxString& mode, bool& cancelled);
    wxString loadFile(const wxString& path);
    bool saveFile(const wxString& path, const wxString& text);
    // The same on UTF-8 bytes: big texts need no wide copy.
    std::string loadFileUtf8(const wxString& path);
    // The same text as its JSON string (up to the text's first NUL).
    std::string loadFileJson(const wxString& path);
    bool saveFileUtf8(const wxString& path, std::string_view text);
    bool appendFile(const wxString& path, const wxString& text);
    wxString loadFileHEX(const wxString& path);
    bool saveFileHEX(const wxString& path, const wxString& hex);
    uint64_t getFileSize(const wxString& path);
    // KiB of all files below path, rounded down.
    uint64_t getFolderSize(const wxString& path);
    std::vector<wxString> getFolderList(const wxString& path);
    std::vector<wxString> getFileList(const wxString& folder, const wxString& pattern);
    wxString findFile(const wxString& pathPattern);
    wxString getFileDate(const wxString& path);
    wxString getFileTime(const wxString& path);
    wxString getFileType(const wxString& path);
    wxString getFileCreator(const wxString& path);
    wxString getAssociation(const wxString& extension);
    wxString getShortPathName(const wxString&) { return wxString(); }
    wxString getLongPathName(const wxString&) { return wxString(); }
    std::vector<wxString> getFileAttribs(const wxString&) { return {}; }
    bool setFileAttribs(const wxString&, const wxString&) { return true; }
    bool createShortcut(const wxString&, const wxString&, const wxString&, const wxString&, int,
                        const wxString&)
    {
        return false;
    }

    void SendCompleteEvent();
    void SendIOErrorEvent();
    void SendCancelEvent();
    void SendResultEventWithArray(const std::vector<wxString>& list);
    void SendResultEventWithString(const wxString& text);

private:
    bool WriteText(const wxString& path, std::string_view text, const char* mode);
};
