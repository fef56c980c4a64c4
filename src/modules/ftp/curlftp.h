// One kro.FTP session: commands on its own control connection, whole-file
// transfers on a worker.
#pragma once

#include "eventdispatcher.h"
#include "modules/ftp/curlthread.h"

#include <wx/string.h>

#include <memory>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct curl_slist;

// A span of a listing's bytes.
struct ftpText_s
{
    size_t at = 0, len = 0;
};

struct ftpEntry_s
{
    ftpText_s name, attributes, owner, group;
    time_t mtime = 0;
    long size = 0;
    bool isFile = false;
};

// A parsed listing: the entries point into the bytes as they came (or, for a
// line the GUI library had to re-code, into that line's new bytes).
struct ftpListing_s
{
    static constexpr size_t kRecoded = size_t(1) << (sizeof(size_t) * 8 - 1);
    std::string bytes;
    std::string recoded;
    std::vector<ftpEntry_s> entries;

    std::string_view Text(ftpText_s t) const
    {
        const std::string& from = (t.at & kRecoded) ? recoded : bytes;
        return std::string_view(from.data() + (t.at & ~kRecoded), t.len);
    }
    // "%Y-%m-%d" in the local time zone; the empty text when it has none.
    static std::string Day(time_t when);
};

class CurlFTP : public EventDispatcher
{
public:
    CurlFTP(const wxString& url, int value, int formId, int objectId);
    ~CurlFTP() override;

    bool login(const wxString& user, const wxString& password);
    bool close();
    bool abort();

    bool chDir(const wxString& path);
    bool makeDir(const wxString& path);
    bool deleteFile(const wxString& path);
    bool deleteDir(const wxString& path);
    bool renameFile(const wxString& from, const wxString& to);
    bool moveFile(const wxString& source, const wxString& folder);
    bool sendCommand(const wxString& command, wxString& reply);
    bool set_currentFolder(const wxString& path) { return chDir(path); }
    wxString get_currentFolder();

    bool getFileList(ftpListing_s& listing);
    bool getFolderList(ftpListing_s& listing);
    bool getFileSize(const wxString& name, long& size);
    bool getFileDateTime(const wxString& name, wxString& out);
    bool getFileAttribs(const wxString& name, wxString& out);
    bool getDirDateTime(const wxString& name, wxString& out);
    bool getDirAttribs(const wxString& name, wxString& out);
    bool fileExists(const wxString& name);
    bool dirExists(const wxString& name);

    bool sendFile(const wxString& local, const wxString& remote);
    bool getFile(const wxString& remote, const wxString& local);

    void setProxy(const wxString& kind, const wxString& host, int port, const wxString& user,
                  const wxString& password);
    void set_account(const wxString& account);

    bool get_isConnected();
    int get_bytesTransferred();
    wxString get_lastReply();
    wxString get_loggerData();
    wxString get_error();

    // One line, bytes[begin, end), its spans into those bytes.
    static bool ParseLine(std::string& bytes, size_t begin, size_t end, ftpEntry_s* entry);
    // A listing's lines, kept when they parse and are files (or folders) named
    // name (any name when it is empty), never "." or "..".
    static void ParseListing(std::string bytes, bool files, const wxString& name, ftpListing_s& listing);

private:
    bool Perform();
    bool DoCommand(const wxString& command);
    bool DoCommand(const std::vector<wxString>& commands);
    bool DoList(bool files, const wxString& name, ftpListing_s& listing);
    bool FindOne(bool files, const wxString& name, ftpListing_s& listing);
    bool Field(bool files, const wxString& name, ftpText_s ftpEntry_s::*field, wxString& out);
    bool DayOf(bool files, const wxString& name, wxString& out);
    bool Command(const std::vector<wxString>& commands, const char* event, const wxString& error);
    void SendErrorEvent(const wxString& text);
    void ResetPostQuotes();
    void StopTransfer(bool close);
    bool StartTransfer(CurlThread::eMODE mode, const wxString& local, const wxString& remote);

    std::recursive_mutex m_mutex; // one session may be driven from both threads
    void* m_handle = nullptr;
    curl_slist* m_postQuotes = nullptr;
    long m_replyCode = 0;
    std::string m_replyBytes;
    std::string m_bodyBytes;
    std::string m_replyBuffer;
    std::string m_bodyBuffer;
    std::string m_url;
    std::string m_credentials;
    std::string m_proxy;
    std::shared_ptr<CurlThread> m_transfer;
    bool m_connected = false;
    wxString m_lastReply;
    wxString m_logger;
    std::string m_account;
    wxString m_error;
};
