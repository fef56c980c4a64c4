/*
 * Carries out one URL request of the plug-in with libcurl and feeds the answer back as an NPAPI
 * stream. OpenURL starts a PollThread, which runs the transfer off the main thread and does not
 * call the plug-in itself: it queues an event on the handler for each non-empty piece of data and
 * then, unless stopped, one for success or failure. The handler takes them in that order on the
 * main thread, where OnData opens the stream at the first piece and passes the bytes on, and
 * Finish closes it. The destructor joins the worker before the members it uses go away.
 */
#include "flashhost/flashhttpcurl.h"

#include "commandcentre.h"
#include "curlproxy.h"
#include "flashhost/flashhost.h"
#include "modules/ftp/curlthread.h"
#include "vornform.h"

#include <curl/curl.h>
#include <wx/uri.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

// The worker sends all three with id 0, the id under which the event table below connects them to
// their handlers.
const wxEventType wxDidFinishLoading = wxNewEventType();
const wxEventType wxDidFailWithError = wxNewEventType();
const wxEventType wxDidReceiveData = wxNewEventType();

namespace
{
// Deletion also reaches a transfer that is connecting or stalled.
int StopCheck(void* thread, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero result makes libcurl abort the transfer, so curl_easy_perform returns and the
    // thread can be joined. The write callback alone could not do this, as it runs only when data
    // arrives.
    return static_cast<PollThread*>(thread)->m_stop.load() ? 1 : 0;
}
} // namespace

// ---------------------------------------------------------------- PollThread

PollThread::PollThread(FlashHttpCurl* handler, const std::string& url, const char* postBuffer, uint32_t postLength,
                       bool isFile)
    : wxThread(wxTHREAD_JOINABLE), m_handler(handler), m_url(url), m_post(postBuffer != nullptr),
      m_postBuffer(postBuffer ? std::string(postBuffer, postLength) : std::string()), m_isFile(isFile)
{
    m_context.handler = handler;
}

// The handle goes first because it may still refer to the header list, which libcurl does not
// copy. Both are null if Init failed early.
PollThread::~PollThread()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
    if (m_headerList)
        curl_slist_free_all(m_headerList);
}

namespace
{
// The transfer library refuses a URL with a blank and reads "#", "?" and "%"
// as URL syntax, so every byte but the unreserved ones and "/" is escaped.
std::string FileUrl(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The unsigned type matters: a byte of 0x80 or more would otherwise be negative, which isalnum
    // does not accept and which would index outside the hex table. A blank, 0x20, gives the digits
    // 2 and 0 and so "%20"; "#" gives "%23".
    for (unsigned char c : path)
    {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            url += static_cast<char>(c);
        else
        {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}
} // namespace

std::string PollThread::ResolveUrl(const std::string& url, const std::string& folder)
{
    if (wxURI(wxString::FromUTF8(url)).HasScheme())
        return url;
    if ((!url.empty() && url[0] == '/') || (url.size() > 2 && url[1] == ':' && url[2] == '\\'))
        return FileUrl(url);
    std::string full = folder;
    if (full.empty() || full.back() != '/')
        full += '/';
    full += url;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec))
        return std::string();
    return FileUrl(full);
}

// Splits a post buffer that may start with its own header lines. "A: 1\r\nB: 2\r\n\r\nxy" has its
// blank line at 10, so the headers end at 14: the loop stores "A: 1" and "B: 2", finds an empty
// line at 12 and skips it, and the body is "xy". Without a blank line the whole buffer is the body
// and there are no headers.
void PollThread::SplitPostBuffer(const std::string& buffer, std::vector<std::string>& headers, std::string& body)
{
    headers.clear();
    const size_t blank = buffer.find("\r\n\r\n");
    if (blank == std::string::npos)
    {
        body = buffer;
        return;
    }
    const size_t headerEnd = blank + 4;
    size_t start = 0;
    while (start < headerEnd)
    {
        size_t end = buffer.find("\r\n", start);
        if (end == std::string::npos || end > headerEnd)
            end = headerEnd;
        if (end > start)
            headers.push_back(buffer.substr(start, end - start));
        start = end + 2;
    }
    body = buffer.substr(headerEnd);
}

// Prepares the whole transfer on the worker thread; false at any step makes Entry report a
// failure. FAILONERROR turns an HTTP status of 400 or more into a failed transfer instead of
// delivering the error page as data. NOPROGRESS has to be 0, or libcurl would not call StopCheck
// at all. NOSIGNAL keeps its timeouts from using signals, which do not suit a worker thread.
bool PollThread::Init()
{
    std::error_code ec;
    const std::string url = ResolveUrl(m_url, std::filesystem::current_path(ec).string());
    if (url.empty())
        return false;
    // This is the thread's own copy. The handler's m_url keeps the text the plug-in asked for,
    // which is what the stream and the final notification show.
    m_url = url;
    m_curl = curl_easy_init();
    if (!m_curl)
        return false;
    m_context.curl = m_curl;
    SetProxyToCurl(m_curl, wxString::FromUTF8(m_url));
    if (curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str()) != CURLE_OK)
        return false;
    if (m_post)
    {
        SplitPostBuffer(m_postBuffer, m_headers, m_body);
        // The size is given explicitly because the body may contain zero bytes. libcurl does not
        // copy POSTFIELDS, so the body is a member that lives as long as the handle.
        if (curl_easy_setopt(m_curl, CURLOPT_POST, 1L) != CURLE_OK ||
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size())) !=
                CURLE_OK ||
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_body.data()) != CURLE_OK)
            return false;
        for (const std::string& line : m_headers)
        {
            // On failure curl_slist_append returns null and leaves the old list as it was, so the
            // result is tested before m_headerList is replaced; the destructor can then still free
            // the lines added so far.
            curl_slist* list = curl_slist_append(m_headerList, line.c_str());
            if (!list)
                return false;
            m_headerList = list;
        }
        if (m_headerList && curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headerList) != CURLE_OK)
            return false;
    }
    // HTTP/1.1, as every other transfer of the program speaks.
    return curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, curl_callback) == CURLE_OK &&
           curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_context) == CURLE_OK &&
           curl_easy_setopt(m_curl, CURLOPT_FAILONERROR, 1L) == CURLE_OK && CurlThread::SetupSSL(m_curl) &&
           curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(m_curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
           curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, StopCheck) == CURLE_OK &&
           curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this) == CURLE_OK &&
           curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

wxThread::ExitCode PollThread::Entry()
{
    // A transfer only partly set up (no trust settings, no POST body...) is not made.
    const bool ok = Init() && curl_easy_perform(m_curl) == CURLE_OK;
    // A stopped thread reports nothing, because its handler is already being destroyed and waits
    // in its destructor for this function to return.
    if (m_stop)
        return nullptr;
    m_handler->QueueEvent(new wxCommandEvent(ok ? wxDidFinishLoading : wxDidFailWithError, 0));
    return nullptr;
}

// Called by libcurl on the worker thread for each piece of the body. The data is copied because
// libcurl's buffer is valid only during the call.
size_t PollThread::curl_callback(char* data, size_t size, size_t count, void* context)
{
    auto* ctx = static_cast<WriteContext*>(context);
    const size_t length = size * count;
    if (length != 0)
    {
        auto chunk = std::make_shared<ReceivedChunk>();
        chunk->bytes.assign(data, length);
        // Stays -1 when the length can't be read; libcurl also gives -1 when the server did not
        // state one. StreamEnd deals with both.
        curl_off_t contentLength = -1;
        if (curl_easy_getinfo(ctx->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength) == CURLE_OK)
            chunk->contentLength = contentLength;
        char* type = nullptr;
        if (curl_easy_getinfo(ctx->curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            chunk->contentType = type;
        auto* event = new wxThreadEvent(wxDidReceiveData, 0);
        event->SetInt(static_cast<int>(std::min<size_t>(length, INT32_MAX)));
        // The payload is a shared pointer, so copying it out of the event does not copy the bytes.
        // QueueEvent then takes ownership of the event.
        event->SetPayload(chunk);
        ctx->handler->QueueEvent(event);
    }
    // Any result other than the length received makes libcurl end the transfer with a write error.
    // An empty piece returns 0, which equals its length and so lets the transfer go on.
    return ctx->handler->IsCancelled() ? static_cast<size_t>(-1) : length;
}

// ---------------------------------------------------------------- FlashHttpCurl

wxIMPLEMENT_CLASS(FlashHttpCurl, FlashHttp);

wxBEGIN_EVENT_TABLE(FlashHttpCurl, FlashHttp)
    wx__DECLARE_EVT1(wxDidFinishLoading, 0, wxCommandEventHandler(FlashHttpCurl::OnDidFinishLoading))
    wx__DECLARE_EVT1(wxDidFailWithError, 0, wxCommandEventHandler(FlashHttpCurl::OnDidFailWithError))
    wx__DECLARE_EVT1(wxDidReceiveData, 0, wxThreadEventHandler(FlashHttpCurl::OnDidReceiveData))
wxEND_EVENT_TABLE()

FlashHttpCurl::FlashHttpCurl(int formId) : FlashHttp(formId) {}

// The order matters: both flags are set first so that the transfer gives up soon, and Wait then
// guarantees that the worker no longer uses this object or queues events. Only after that can the
// pending events be deleted for good.
FlashHttpCurl::~FlashHttpCurl()
{
    m_cancelled = true;
    if (m_thread)
    {
        m_thread->m_stop = true;
        m_thread->Wait();
        delete m_thread;
        m_thread = nullptr;
    }
    // Events still queued go with the handler (their payloads with them).
    DeletePendingEvents();
    DropTempFile();
}

// This and the next three methods differ only in whether OpenURL gets post data and whether it
// gets notifyData to hand back to the plug-in.
NPError FlashHttpCurl::GetURL(NPP npp, const char* url, const char* target)
{
    return OpenURL(npp, url, target, nullptr, false, nullptr, 0, false);
}

NPError FlashHttpCurl::PostURL(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                               bool isFile)
{
    return OpenURL(npp, url, target, nullptr, true, buffer, length, isFile);
}

NPError FlashHttpCurl::GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData)
{
    return OpenURL(npp, url, target, notifyData, false, nullptr, 0, false);
}

NPError FlashHttpCurl::PostURLNotify(NPP npp, const char* url, const char* target, uint32_t length,
                                     const char* buffer, bool isFile, void* notifyData)
{
    return OpenURL(npp, url, target, notifyData, true, buffer, length, isFile);
}

// Starts the one request this object can serve: m_thread stays set after the transfer ends, so a
// second call is refused. That refusal leaves m_complete alone, since the first request may still
// be running.
NPError FlashHttpCurl::OpenURL(NPP npp, const char* url, const char* target, void* notifyData, bool post,
                               const char* postBuffer, uint32_t postLength, bool isFile)
{
    // A request that never starts counts as finished, so the next one deletes it.
    if (!npp || !npp->ndata || m_thread)
    {
        m_complete = m_complete || !m_thread;
        return NPERR_GENERIC_ERROR;
    }
    if (post && (postLength == 0 || !postBuffer))
    {
        m_complete = true;
        return NPERR_INVALID_PARAM;
    }
    m_npp = npp;
    m_notifyData = notifyData;
    // Copied because the request outlives this call. m_stream.url points into m_url, which must
    // therefore not change while the plug-in knows the stream.
    m_url = url ? url : "";
    m_target = target ? target : "";
    m_stream = NPStream{};
    m_stream.pdata = npp->pdata;
    m_stream.ndata = npp->ndata;
    m_stream.url = m_url.c_str();
    m_stream.end = 0xFFFFFFFFu;
    m_stream.lastmodified = 0;
    m_stream.notifyData = notifyData;
    m_stream.headers = nullptr;
    // A null buffer selects GET. The thread copies the URL and the post bytes before it runs, so
    // the plug-in's buffers are needed only during this call.
    m_thread = new PollThread(this, m_url, post ? postBuffer : nullptr, postLength, isFile);
    if (m_thread->Run() != wxTHREAD_NO_ERROR)
    {
        delete m_thread;
        m_thread = nullptr;
        m_complete = true;
        return NPERR_GENERIC_ERROR;
    }
    return NPERR_NO_ERROR;
}

// Fits libcurl's 64-bit length into the 32-bit NPStream field, where 0 means that the length is
// unknown. So -1 gives 0, and 5000000000 is capped at 4294967295.
uint32_t FlashHttpCurl::StreamEnd(int64_t contentLength)
{
    if (contentLength < 0)
        return 0;
    if (contentLength > static_cast<int64_t>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(contentLength);
}

void FlashHttpCurl::OnDidReceiveData(wxThreadEvent& event)
{
    if (m_cancelled)
        return;
    auto chunk = event.GetPayload<std::shared_ptr<ReceivedChunk>>();
    if (chunk)
        OnData(chunk->bytes.data(), chunk->bytes.size(), chunk->contentLength, chunk->contentType);
}

// Handles one piece on the main thread. Nothing is passed on or saved once the instance has gone,
// and the calls below check this again because any call into the plug-in may change it.
void FlashHttpCurl::OnData(const char* bytes, size_t length, int64_t contentLength, const std::string& contentType)
{
    if (!PluginAlive())
        return;
    // The stream is opened only now because its type and length are known once data arrives. The
    // plug-in's answer in stype then decides for the whole stream where the bytes go; if it leaves
    // stype alone, NP_NORMAL holds.
    if (m_firstData)
    {
        m_mimeType = contentType;
        m_stream.pdata = m_npp->pdata;
        m_stream.ndata = m_npp->ndata;
        m_stream.url = m_url.c_str();
        m_stream.end = StreamEnd(contentLength);
        m_stream.lastmodified = 0;
        m_stream.notifyData = m_notifyData;
        uint16_t stype = NP_NORMAL;
        OnNewStream(m_mimeType.c_str(), &stype);
        // The stream was offered as not seekable: a plug-in asking to seek
        // gets the data in order like a plain stream.
        m_toPlugin = stype == NP_NORMAL || stype == NP_ASFILE || stype == NP_SEEK;
        // NP_ASFILE sets both flags, so the plug-in gets the bytes as they come and the file at
        // the end; NP_ASFILEONLY sets just this one.
        m_asFile = stype == NP_ASFILE || stype == NP_ASFILEONLY;
        m_firstData = false;
        if (m_toPlugin)
            OnWriteReady();
    }
    // Cuts the piece into parts of at most kChunkSize. With a limit of 4, ten bytes would go out
    // as 4, 4 and 2. m_written runs on over all pieces, so the offset given to the plug-in counts
    // from the start of the stream, while done counts within this piece.
    for (size_t done = 0; done < length;)
    {
        const int32_t chunk = static_cast<int32_t>(std::min<size_t>(length - done, kChunkSize));
        if (m_asFile)
            WriteToFile(bytes + done, static_cast<size_t>(chunk));
        if (m_toPlugin)
            OnWrite(m_written, chunk, bytes + done);
        m_written += chunk;
        done += static_cast<size_t>(chunk);
    }
}

// Creates the file at the first write and appends after that. One failure is final: later data is
// ignored, and Finish does not hand over a file with a gap.
void FlashHttpCurl::WriteToFile(const char* bytes, size_t length)
{
    if (m_tempFailed)
        return;
    if (!m_tempFile)
    {
        // A private new file with an unguessable name: never one that exists.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
        if (ec)
        {
            m_tempFailed = true;
            return;
        }
        std::string pattern = (folder / "kroXXXXXX").string();
        // mkstemp replaces the six X characters in place, so the pattern holds the real path
        // afterwards.
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
        {
            m_tempFailed = true;
            return;
        }
        // Stored before fdopen, so that DropTempFile can remove the file even if no stream can be
        // opened on it.
        m_tempPath = pattern;
        m_tempFile = fdopen(fd, "wb");
        if (!m_tempFile)
        {
            close(fd);
            m_tempFailed = true;
            return;
        }
    }
    if (std::fwrite(bytes, 1, length, m_tempFile) != length)
        m_tempFailed = true;
}

void FlashHttpCurl::DropTempFile()
{
    if (m_tempFile)
    {
        std::fclose(m_tempFile);
        m_tempFile = nullptr;
    }
    // The path is empty if no file was made or if Finish handed it over, so a file given to the
    // plug-in is not deleted here. Repeated calls do nothing.
    if (!m_tempPath.empty())
    {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

void FlashHttpCurl::OnDidFinishLoading(wxCommandEvent&)
{
    if (!m_cancelled)
        Finish(NPRES_DONE);
}

void FlashHttpCurl::OnDidFailWithError(wxCommandEvent&)
{
    if (!m_cancelled)
        Finish(NPRES_NETWORK_ERR);
}

// Ends the request towards the plug-in in a fixed order: the file, the end of the stream, then the
// notification. The first call wins.
void FlashHttpCurl::Finish(NPReason reason)
{
    if (m_complete)
        return;
    if (m_asFile)
    {
        if (m_tempFile)
        {
            // Closing comes before the hand-over because it writes out buffered bytes; if that
            // fails, the file counts as incomplete.
            if (std::fclose(m_tempFile) != 0)
                m_tempFailed = true;
            m_tempFile = nullptr;
        }
        // Only a whole file is handed over; anything else is deleted.
        const bool handOver = reason == NPRES_DONE && !m_tempPath.empty() && !m_tempFailed && PluginAlive();
        OnStreamAsFile(handOver ? m_tempPath.c_str() : nullptr);
        if (handOver)
            m_tempPath.clear();
        DropTempFile();
    }
    // Without data no stream was opened, so there is none to destroy; an empty answer or an early
    // failure leads only to the notification.
    if (!m_firstData)
        OnDestroyStream(reason);
    OnUrlNotify(reason);
    // Set last, as a finished request may be deleted when the next one is made, and the plug-in
    // could ask for one during the calls above.
    m_complete = true;
}

// ---------------------------------------------------------------- calls into the plug-in

bool FlashHttpCurl::PluginAlive() const
{
    // The form's instance must still be the one that asked, and running.
    VornForm* form = CommandCentre::GetSingleton().FormById(m_formId);
    FlashInstance* instance = form && !form->IsBeingTornDown() ? form->GetFlashInstance() : nullptr;
    // Comparing the NPP guards against a form that has meanwhile been given another instance,
    // which knows nothing of this stream.
    return instance && instance->GetNPP() == m_npp && instance->IsStarted();
}

void FlashHttpCurl::OnNewStream(const char* type, uint16_t* stype)
{
    NPPluginFuncs& f = FlashHost::GetSingleton().GetPluginFuncs();
    if (f.newstream && PluginAlive())
        f.newstream(m_npp, const_cast<char*>(type), &m_stream, false, stype);
}

void FlashHttpCurl::OnWriteReady()
{
    NPPluginFuncs& f = FlashHost::GetSingleton().GetPluginFuncs();
    if (f.writeready && PluginAlive())
        f.writeready(m_npp, &m_stream);
}

void FlashHttpCurl::OnWrite(int32_t offset, int32_t length, const char* buffer)
{
    NPPluginFuncs& f = FlashHost::GetSingleton().GetPluginFuncs();
    if (f.write && PluginAlive())
        f.write(m_npp, &m_stream, offset, length, const_cast<char*>(buffer));
}

void FlashHttpCurl::OnStreamAsFile(const char* path)
{
    NPPluginFuncs& f = FlashHost::GetSingleton().GetPluginFuncs();
    if (f.asfile && PluginAlive())
        f.asfile(m_npp, &m_stream, path);
}

void FlashHttpCurl::OnDestroyStream(NPReason reason)
{
    NPPluginFuncs& f = FlashHost::GetSingleton().GetPluginFuncs();
    if (f.destroystream && PluginAlive())
        f.destroystream(m_npp, &m_stream, reason);
}

void FlashHttpCurl::OnUrlNotify(NPReason reason)
{
    NPPluginFuncs& f = FlashHost::GetSingleton().GetPluginFuncs();
    if (f.urlnotify && PluginAlive())
        f.urlnotify(m_npp, m_url.c_str(), reason, m_notifyData);
}
