/*
 * Runs an FTP session over one libcurl handle and leaves uploads and downloads to a CurlThread
 * worker. login creates the handle and makes the first request; later commands travel as
 * post-quotes of further requests, and listings are fetched as LIST bodies and parsed into
 * entries. Perform is the one place that runs the handle, and it leaves reply text, reply code and
 * body for its caller. One mutex guards the session's state; it is recursive because login calls
 * close and close calls abort, each locking again.
 */
#include "modules/ftp/curlftp.h"

#include "modules/ftp/ftpparse.h"
#include "sdk.h"

#include <curl/curl.h>

#include <wx/filefn.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

namespace
{
// Anonymous logins give an address as their password, by custom.
const char kAnonymousPassword[] = "anonymous@example.com";

// buffer is the std::string set as HEADERDATA or WRITEDATA. An exception must not pass through
// libcurl's C code, so running out of memory returns 0, a short count that makes libcurl fail the
// request with a write error.
size_t CurlWriteCallback(char* data, size_t size, size_t count, void* buffer)
{
    try
    {
        static_cast<std::string*>(buffer)->append(data, size * count);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    return size * count;
}

wxString FromUtf8(const std::string& bytes) { return wxString::FromUTF8(bytes.data(), bytes.size()); }

// A CR, LF or NUL in a name would end the command early and start another.
bool Injects(const wxString& text)
{
    // The length 3 is needed because the set would otherwise end before its NUL, which would then
    // not be searched for.
    std::string s = text.utf8_string();
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Takes an optional sign and then at least one digit: "-12" passes, "+" and an empty text do not.
// Length is not limited, as no number is computed.
bool IsDecimal(std::string_view s)
{
    size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// What the GUI library trims from a line's ends, and what splits its tokens.
bool IsTrimmed(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters the GUI library cannot write as UTF-8.
bool Encodable(const wxString& text)
{
    for (wxUniChar c : text)
        if (c.GetValue() > 0x10FFFF)
            return false;
    return true;
}
} // namespace

std::string ftpListing_s::Day(time_t when)
{
    // localtime_r fills this local struct, so threads do not share a result. The day is that of
    // the local time zone; if the conversion fails, the answer is empty.
    struct tm tm;
    char date[32] = "";
    if (localtime_r(&when, &tm))
        strftime(date, sizeof(date), "%Y-%m-%d", &tm);
    return date;
}

CurlFTP::CurlFTP(const wxString& url, int, int formId, int objectId)
    : EventDispatcher(formId, objectId), m_url(url.utf8_string())
{
}

CurlFTP::~CurlFTP() { close(); }

// Runs the request as the options stand. Replies and body collect in the two buffers and then move
// to m_replyBytes and m_bodyBytes, also after a failure, so that an error event can quote the
// server. The result tells only whether libcurl succeeded; judging the reply code is left to the
// caller.
bool CurlFTP::Perform()
{
    if (!m_handle)
        return false;
    CURLcode rc = curl_easy_perform(m_handle);
    m_replyBytes = std::move(m_replyBuffer);
    m_bodyBytes = std::move(m_bodyBuffer);
    long code = 0;
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &code);
    m_replyCode = code;
    m_lastReply = FromUtf8(m_replyBytes);
    m_logger += m_lastReply;
    // Swapping with an empty string gives a known empty state, which a move alone does not
    // promise, so the next request starts fresh.
    std::string().swap(m_replyBuffer);
    std::string().swap(m_bodyBuffer);
    return rc == CURLE_OK;
}

bool CurlFTP::login(const wxString& user, const wxString& password)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_handle)
        close();
    CURL* h = curl_easy_init();
    if (!h)
        return true;
    m_handle = h;
    // An empty user or password is replaced by its anonymous counterpart; user "u" with password
    // "p" gives "u:p". The text is kept as a member because transfers are given it too.
    m_credentials = (user.empty() ? std::string("anonymous") : user.utf8_string()) + ":" +
                    (password.empty() ? std::string(kAnonymousPassword) : password.utf8_string());
    curl_easy_setopt(h, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(h, CURLOPT_USERPWD, m_credentials.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CurlWriteCallback);
    // The handle keeps the addresses of the two buffers, so this object must stay in place while
    // the handle is open.
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &m_replyBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CurlWriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_bodyBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (!m_account.empty())
        curl_easy_setopt(h, CURLOPT_FTP_ACCOUNT, m_account.c_str());
    // The movie's proxy or none: an empty text also keeps the environment's out.
    curl_easy_setopt(h, CURLOPT_PROXY, m_proxy.c_str());
    // This first request is what connects and logs in. If it fails, the handle stays until the
    // next login or close, and m_connected does not turn true.
    if (!Perform())
    {
        SendErrorEvent(wxString());
        return false;
    }
    m_connected = true;
    SendEvent("onConnected", EventJson());
    SendEvent("onLoggedIn", EventJson());
    return true;
}

// The handle only borrows the list, so freeing it is not enough: the option has to be cleared as
// well, or the next request would read freed memory.
void CurlFTP::ResetPostQuotes()
{
    if (m_postQuotes)
        curl_slist_free_all(m_postQuotes);
    m_postQuotes = nullptr;
    if (m_handle)
        curl_easy_setopt(m_handle, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
}

bool CurlFTP::DoCommand(const wxString& command) { return DoCommand(std::vector<wxString>{command}); }

bool CurlFTP::DoCommand(const std::vector<wxString>& commands)
{
    if (!m_handle)
        return false;
    // All commands are checked before one is queued, so a pair such as RNFR and RNTO is refused as
    // a whole.
    for (const wxString& c : commands)
        if (Injects(c))
            return false; // refused; nothing is sent
    for (const wxString& c : commands)
        m_postQuotes = curl_slist_append(m_postQuotes, c.utf8_str().data());
    curl_easy_setopt(m_handle, CURLOPT_POSTQUOTE, m_postQuotes);
    bool ok = Perform();
    ResetPostQuotes();
    // The code is that of the last reply, so a rename is judged by its RNTO: RNFR answers 350,
    // outside this range, and RNTO's 250 follows it.
    return ok && m_replyCode >= 200 && m_replyCode <= 299;
}

void CurlFTP::SendErrorEvent(const wxString& text)
{
    // Without a text of its own the event carries the server's reply lines;
    // the error field still holds only the session's own texts.
    m_error = text;
    SendEvent("onError", EventJson({{"error", text.empty() ? FromUtf8(m_replyBytes) : text}}));
}

// Runs the commands under the lock and turns the outcome into an event: onError with the given
// text, or the named event on success. A null event makes success silent, which moveFile uses.
bool CurlFTP::Command(const std::vector<wxString>& commands, const char* event, const wxString& error)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!DoCommand(commands))
    {
        SendErrorEvent(error);
        return false;
    }
    if (event)
        SendEvent(event, EventJson());
    return true;
}

bool CurlFTP::chDir(const wxString& path)
{
    return Command({"CWD " + path}, "onDirChanged", wxString::Format("Error changing working directory to '%s'!", path));
}

bool CurlFTP::makeDir(const wxString& path)
{
    return Command({"MKD " + path}, "onDirCreated", wxString::Format("Error creating directory '%s'!", path));
}

bool CurlFTP::deleteFile(const wxString& path)
{
    return Command({"DELE " + path}, "onFileDeleted", wxString::Format("Error removing file '%s'!", path));
}

bool CurlFTP::deleteDir(const wxString& path)
{
    return Command({"RMD " + path}, "onDirDeleted", wxString::Format("Error removing directory '%s'!", path));
}

bool CurlFTP::renameFile(const wxString& from, const wxString& to)
{
    return Command({"RNFR " + from, "RNTO " + to}, "onFileRenamed",
                   wxString::Format("Error renaming file from '%s' to '%s'!", from, to));
}

bool CurlFTP::moveFile(const wxString& source, const wxString& folder)
{
    // AfterLast returns the whole text if there is no slash. "a/b.txt" moved to "c" gives
    // "c/b.txt"; with an empty folder the target is just "b.txt", relative to the current
    // directory.
    const wxString name = source.AfterLast('/');
    const wxString destination = folder.empty() ? name : folder + "/" + name;
    return Command({"RNFR " + source, "RNTO " + destination}, nullptr,
                   wxString::Format("Error moving file '%s' to '%s'!", source, destination));
}

bool CurlFTP::abort()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!DoCommand("ABOR"))
    {
        // The worker is left running on this path, which is why StartTransfer and close stop it
        // themselves afterwards.
        SendErrorEvent("Error aborting session!");
        return false;
    }
    StopTransfer(false);
    return true;
}

bool CurlFTP::close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A failed ABOR or QUIT only raises an error event; the teardown below runs regardless.
    abort();
    if (!DoCommand("QUIT"))
        SendErrorEvent("Error quitting session!");
    ResetPostQuotes();
    StopTransfer(true);
    if (m_handle)
        curl_easy_cleanup(m_handle);
    m_handle = nullptr;
    std::string().swap(m_replyBuffer);
    std::string().swap(m_bodyBuffer);
    m_connected = false;
    return true;
}

void CurlFTP::StopTransfer(bool close)
{
    if (!m_transfer)
        return;
    // Both calls wait for the worker, so the reset below does not let go of one that is still
    // running.
    if (close)
        m_transfer->CloseAndWait();
    else
        m_transfer->AbortAndWait();
    m_transfer.reset();
}

bool CurlFTP::sendCommand(const wxString& command, wxString& reply)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!DoCommand(command))
    {
        SendErrorEvent(wxString());
        return false;
    }
    reply = FromUtf8(m_replyBytes);
    return true;
}

wxString CurlFTP::get_currentFolder()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!DoCommand("PWD "))
    {
        SendErrorEvent("Error getting current directory!");
        return wxString();
    }
    // For the reply 257 "/pub" the text between the first two quotes after the code is taken, here
    // /pub. A missing code or quote gives an empty text without an error event.
    const wxString& text = m_lastReply;
    size_t code = text.find("257");
    if (code == wxString::npos)
        return wxString();
    size_t open = text.find('"', code);
    if (open == wxString::npos)
        return wxString();
    size_t end = text.find('"', open + 1);
    if (end == wxString::npos)
        return wxString();
    return text.substr(open + 1, end - open - 1);
}

// Fills entry from the line in [begin, end) of bytes. Texts are stored as offsets from the start
// of bytes and not as pointers, so they stay right when the string grows or moves. False means the
// line is to be skipped, as when ftpparse does not recognise it.
bool CurlFTP::ParseLine(std::string& bytes, size_t begin, size_t end, ftpEntry_s* entry)
{
    char* s = bytes.data();
    while (begin < end && IsTrimmed(s[begin]))
        ++begin;
    while (end > begin && IsTrimmed(s[end - 1]))
        --end;
    if (end - begin > INT_MAX)
        return false;
    struct ftpparse fp;
    if (!ftpparse(&fp, s + begin, static_cast<int>(end - begin)))
        return false;
    // A device, socket or pipe can be neither entered nor fetched.
    if (!fp.flagtrycwd && !fp.flagtryretr && std::memchr("bcps", s[begin], 4))
        return false;
    entry->mtime = fp.mtime;
    entry->name = {static_cast<size_t>(fp.name - s), static_cast<size_t>(fp.namelen)};
    entry->size = fp.size;
    // An entry that might be either entered or fetched, such as a symbolic link, counts as a file.
    entry->isFile = fp.flagtryretr != 0;
    // The first four tokens: ls -l's permissions, link count, owner and group.
    ftpText_s tokens[4];
    int count = 0;
    for (size_t i = begin; count < 4;)
    {
        while (i < end && IsSeparator(s[i]))
            ++i;
        if (i == end)
            break;
        const size_t start = i;
        while (i < end && !IsSeparator(s[i]))
            ++i;
        tokens[count++] = {start, i - start};
    }
    // "drwxr-xr-x 2 ftp staff" passes: it starts with d and its second token is a number. Other
    // formats, and links starting with l, do not get these three fields, but the entry itself
    // still counts.
    if (count == 4 && (s[tokens[0].at] == 'd' || s[tokens[0].at] == '-') &&
        IsDecimal(std::string_view(s + tokens[1].at, tokens[1].len)))
    {
        entry->attributes = tokens[0];
        entry->owner = tokens[2];
        entry->group = tokens[3];
    }
    return true;
}

// Turns a LIST body into entries of one kind, files or folders, and of one exact name if name is
// not empty. The listing takes over the bytes because its entries refer to them by offset.
void CurlFTP::ParseListing(std::string bytes, bool files, const wxString& name, ftpListing_s& listing)
{
    listing.bytes = std::move(bytes);
    listing.recoded.clear();
    listing.entries.clear();
    std::string wanted;
    if (!name.empty())
    {
        if (!Encodable(name))
            return; // no entry's name holds such a character
        wanted = name.utf8_string();
    }
    const std::string& body = listing.bytes;
    // Starts at 1 to count a last line without a newline: two lines parted by one newline give 2.
    // It is an upper bound, as lines can be dropped below.
    size_t lines = 1;
    for (const char* p = body.data(); (p = static_cast<const char*>(memchr(p, '\n', body.data() + body.size() - p)));
         ++p)
        ++lines;
    listing.entries.reserve(lines); // grown once, not by copies
    size_t start = 0;
    while (start < body.size())
    {
        const void* lf = memchr(body.data() + start, '\n', body.size() - start);
        const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - body.data()) : body.size();
        const size_t begin = start;
        start = end + 1;
        if (end == begin)
            continue;
        ftpEntry_s entry;
        if (kroUtf8Valid(std::string_view(body.data() + begin, end - begin)))
        {
            if (!ParseLine(listing.bytes, begin, end, &entry))
                continue;
        }
        else
        {
            // Line by line, so one badly coded name loses only its own line;
            // what the GUI library makes of the rest is parsed as it writes it.
            const wxString line = wxString::FromUTF8(body.data() + begin, end - begin);
            if (line.empty() || !Encodable(line))
                continue;
            const std::string text = line.utf8_string();
            const size_t at = listing.recoded.size();
            listing.recoded += text;
            if (!ParseLine(listing.recoded, at, at + text.size(), &entry))
                continue;
            // These offsets count from the start of recoded and not of bytes; the flag bit marks
            // the difference.
            for (ftpText_s* t : {&entry.name, &entry.attributes, &entry.owner, &entry.group})
                t->at |= ftpListing_s::kRecoded;
        }
        if (entry.isFile != files)
            continue;
        const std::string_view entryName = listing.Text(entry.name);
        if (entryName == "." || entryName == ".." || (!name.empty() && entryName != wanted))
            continue;
        listing.entries.push_back(entry);
    }
}

bool CurlFTP::DoList(bool files, const wxString& name, ftpListing_s& listing)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_handle)
        return false;
    // NOBODY is lifted for this request and set afterwards, so that later commands do not fetch a
    // listing as well. Both options are put back before the result is tested, so a failed listing
    // does not leave them behind.
    curl_easy_setopt(m_handle, CURLOPT_CUSTOMREQUEST, "LIST");
    curl_easy_setopt(m_handle, CURLOPT_NOBODY, 0L);
    bool ok = Perform();
    curl_easy_setopt(m_handle, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_handle, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    if (!ok)
        return false;
    // The body is kept only until the next request: the listing takes it.
    ParseListing(std::move(m_bodyBytes), files, name, listing);
    m_bodyBytes.clear();
    return true;
}

// Two matches fail just as none does. An empty name filters nothing, so it succeeds only if the
// folder holds exactly one entry of the kind.
bool CurlFTP::FindOne(bool files, const wxString& name, ftpListing_s& listing)
{
    return DoList(files, name, listing) && listing.entries.size() == 1;
}

bool CurlFTP::getFileList(ftpListing_s& listing) { return DoList(true, wxString(), listing); }

bool CurlFTP::getFolderList(ftpListing_s& listing) { return DoList(false, wxString(), listing); }

bool CurlFTP::getFileSize(const wxString& name, long& size)
{
    ftpListing_s found;
    if (!FindOne(true, name, found))
        return false;
    size = found.entries[0].size;
    return true;
}

// The member pointer picks which text of the entry is copied out; on failure out is left
// untouched.
bool CurlFTP::Field(bool files, const wxString& name, ftpText_s ftpEntry_s::*field, wxString& out)
{
    ftpListing_s found;
    if (!FindOne(files, name, found))
        return false;
    const std::string_view text = found.Text(found.entries[0].*field);
    out = wxString::FromUTF8(text.data(), text.size());
    return true;
}

bool CurlFTP::DayOf(bool files, const wxString& name, wxString& out)
{
    ftpListing_s found;
    if (!FindOne(files, name, found))
        return false;
    out = wxString::FromUTF8(ftpListing_s::Day(found.entries[0].mtime));
    return true;
}

bool CurlFTP::getFileDateTime(const wxString& name, wxString& out) { return DayOf(true, name, out); }

bool CurlFTP::getFileAttribs(const wxString& name, wxString& out)
{
    return Field(true, name, &ftpEntry_s::attributes, out);
}

bool CurlFTP::getDirDateTime(const wxString& name, wxString& out) { return DayOf(false, name, out); }

bool CurlFTP::getDirAttribs(const wxString& name, wxString& out)
{
    return Field(false, name, &ftpEntry_s::attributes, out);
}

bool CurlFTP::fileExists(const wxString& name)
{
    ftpListing_s found;
    // A failed listing raises an error event, while a name that is simply absent answers false
    // without one.
    if (!DoList(true, name, found))
    {
        SendErrorEvent("Error listing files!");
        return false;
    }
    return found.entries.size() == 1;
}

bool CurlFTP::dirExists(const wxString& name)
{
    ftpListing_s found;
    if (!DoList(false, name, found))
    {
        SendErrorEvent("Error listing directories!");
        return false;
    }
    return found.entries.size() == 1;
}

// Replaces a running transfer with a new worker, which is given the address, credentials and proxy
// instead of the session's handle. True means that the transfer was started, not that it finished.
bool CurlFTP::StartTransfer(CurlThread::eMODE mode, const wxString& local, const wxString& remote)
{
    abort();
    StopTransfer(false); // the abort command failed: never release a running worker
    m_transfer = std::make_shared<CurlThread>(mode, m_formId, m_objectId, FromUtf8(m_url), FromUtf8(m_credentials),
                                              FromUtf8(m_proxy), local, remote);
    m_transfer->Run();
    return true;
}

bool CurlFTP::sendFile(const wxString& local, const wxString& remote)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_handle)
        return false;
    if (!wxFileExists(local))
    {
        SendErrorEvent("Input file doesn't exist.");
        return false;
    }
    if (remote.empty())
        return false;
    return StartTransfer(CurlThread::MODE_FTP_UPLOAD, local, remote);
}

bool CurlFTP::getFile(const wxString& remote, const wxString& local)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_handle || local.empty() || remote.empty())
        return false;
    return StartTransfer(CurlThread::MODE_FTP_DOWNLOAD, local, remote);
}

void CurlFTP::setProxy(const wxString&, const wxString& host, int port, const wxString& user, const wxString& password)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Gives user:password@host:port, for example u:p@proxy:8080. An open session keeps the proxy
    // it logged in with; the next login and new transfers read this one.
    m_proxy = (user + ":" + password + "@" + host + ":" + wxString::Format("%d", port)).utf8_string();
}

void CurlFTP::set_account(const wxString& account)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // An empty account is ignored, so an earlier one stays; login is where it is put on the
    // handle.
    if (!account.empty())
        m_account = account.utf8_string();
}

bool CurlFTP::get_isConnected()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_connected;
}

int CurlFTP::get_bytesTransferred()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_transfer)
        return -1;
    // Counts beyond an int stop at INT_MAX instead of wrapping: 3000000000 bytes answer
    // 2147483647. The -1 above means that there is no transfer.
    int64_t n = m_transfer->GetBytesTransferred();
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

wxString CurlFTP::get_lastReply()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_lastReply;
}

wxString CurlFTP::get_loggerData()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_logger;
}

wxString CurlFTP::get_error()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_error;
}
