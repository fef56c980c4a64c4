/*
 * Runs one transfer on a worker thread, FTP upload or download or HTTP to a file or to text, and
 * reports its outcome as events to a form object. Run starts the thread, Entry picks DoFtp or
 * DoHttp by mode, and libcurl then calls back into the functions here with m_context as their
 * shared state. The abort and close flags are set from outside and looked at through that context,
 * so a stop takes effect at the next callback and Wait joins the thread. DoHttp asks for the size
 * first, then gathers a text body directly as the JSON of its final event, falling back to raw
 * bytes when the body is not plain UTF-8.
 */
#include "modules/ftp/curlthread.h"

#include "commandcentre.h"
#include "sdk.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

namespace
{
// Guards g_bundle, which several workers may read while another thread sets it. It is not
// recursive, so no function holding it may call CertificateBundle or SetCertificateBundle.
std::mutex g_bundleMutex;
std::string g_bundle; // empty until resolved

// The resource folder: <bundle>/Contents/Resources when the program lies in
// <bundle>/Contents/MacOS, else the program's own folder.
std::string ResourceFolder()
{
    // The error_code overload reports failure without throwing; a failed lookup falls back to the
    // current directory.
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec).string();
    // For example /opt/App/Contents/MacOS/prog gives /opt/App/Contents/Resources, while
    // /opt/app/prog gives /opt/app.
    std::filesystem::path dir = exe.parent_path();
    if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents")
        return (dir.parent_path() / "Resources").string();
    return dir.string();
}

// The bytes as the runtime's text reads them: well-formed UTF-8 as it is,
// anything else through the text type (which keeps encoded surrogates and
// makes other bytes that are not UTF-8 the empty text).
std::string AsText(std::string bytes)
{
    if (kroUtf8Valid(bytes))
        return bytes;
    return wxString::FromUTF8(bytes.data(), bytes.size()).utf8_string();
}

// Abort and close also reach a transfer that is connecting or stalled.
int XferInfo(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero result makes curl_easy_perform fail. The library calls this now and then even when
    // no bytes move, which the read and write callbacks can't offer.
    return static_cast<CurlTransferContext*>(p)->Stopped() ? 1 : 0;
}

bool CommonOptions(CURL* h, CurlTransferContext* ctx)
{
    // NOSIGNAL matters because transfers run on worker threads, where signal-based timeouts don't
    // work. NOPROGRESS must be 0 or XferInfo is not called.
    return curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, XferInfo) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_XFERINFODATA, ctx) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

// HTTP/1.1 keeps header names as the server wrote them, which the size
// probe's exact-case rule needs.
bool HttpOptions(CURL* h, CurlTransferContext* ctx, const wxString& url, const wxString& credentials)
{
    // No proxy at all: the library would otherwise take one from the environment.
    if (curl_easy_setopt(h, CURLOPT_URL, url.utf8_str().data()) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_PROXY, "") != CURLE_OK || !CommonOptions(h, ctx))
        return false;
    // Empty credentials send no authorisation header at all.
    if (!credentials.empty() &&
        curl_easy_setopt(h, CURLOPT_USERPWD, credentials.utf8_str().data()) != CURLE_OK)
        return false;
    return true;
}

// Returning fewer bytes than were handed over makes the library fail the transfer, so both a stop
// and a short write, as on a full disk, end it.
size_t ftp_write_callback(char* data, size_t size, size_t count, void* p)
{
    auto* ctx = static_cast<CurlTransferContext*>(p);
    if (ctx->Stopped())
        return 0;
    // The item size given to fwrite is 1, so its result counts bytes, as the library expects.
    ctx->bytesTransferred += static_cast<int64_t>(size * count);
    return fwrite(data, 1, size * count, ctx->file);
}

size_t ftp_read_callback(char* data, size_t size, size_t count, void* p)
{
    auto* ctx = static_cast<CurlTransferContext*>(p);
    // A plain 0 would mean end of file and let a stopped upload finish as a success, hence the
    // special abort code.
    if (ctx->Stopped())
        return CURL_READFUNC_ABORT;
    ctx->bytesTransferred += static_cast<int64_t>(size * count);
    return fread(data, 1, size * count, ctx->file);
}

constexpr std::string_view kDataHead = "{ \"data\": \"", kDataTail = "\" }"; // as EventJsonUtf8 writes them

// Bytes of a character cut by the chunk's end (none when it ends whole).
size_t CutTail(std::string_view chunk)
{
    // Steps back over continuation bytes to the last lead byte, at most three, since a cut
    // character lacks at least one of its four. With a chunk ending in E2 82, k = 1 is a
    // continuation and k = 2 finds a lead of length 3, so 2 bytes are cut. Three continuations
    // with no lead give 0, which leaves the judgement to kroUtf8Valid.
    for (size_t k = 1; k <= 3 && k <= chunk.size(); ++k)
    {
        const auto c = static_cast<unsigned char>(chunk[chunk.size() - k]);
        if ((c & 0xC0) == 0x80)
            continue;
        const size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return length > k ? k : 0;
    }
    return 0;
}

// Whether the chunk keeps the text UTF-8 without NUL, so far as it has come.
bool StillText(CurlTransferContext& ctx, std::string_view chunk)
{
    // NUL is valid UTF-8 but ends a value in EventJsonUtf8, so such a body has to leave the direct
    // JSON path.
    if (std::memchr(chunk.data(), '\0', chunk.size()))
        return false;
    // Completes the character left over from the last chunk. The bytes in cut are a copy for
    // checking; they have already gone into json with their own chunk. If cut holds E2 and the
    // chunk starts 82 AC, take is 2 and the three bytes are checked together.
    if (!ctx.cut.empty())
    {
        const auto lead = static_cast<unsigned char>(ctx.cut[0]);
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const size_t take = std::min(length - ctx.cut.size(), chunk.size());
        ctx.cut.append(chunk.substr(0, take));
        chunk.remove_prefix(take);
        // The chunk ended before the character did, so the verdict waits for the next one.
        if (ctx.cut.size() < length)
            return true;
        if (!kroUtf8Valid(ctx.cut))
            return false;
        ctx.cut.clear();
    }
    const size_t tail = CutTail(chunk);
    if (!kroUtf8Valid(chunk.substr(0, chunk.size() - tail)))
        return false;
    ctx.cut.assign(chunk.substr(chunk.size() - tail));
    return true;
}

// Back to the bytes as they came, for the text type to read at the end.
void LeaveJson(CurlTransferContext& ctx)
{
    // Has to run before the current chunk is appended: json then holds just the earlier chunks,
    // and the caller puts this one into data.
    ctx.asJson = false;
    // Closes the string so that what follows kDataHead is one complete JSON literal, which
    // kroJsonUnescape can turn back into the received bytes.
    ctx.json.append("\"");
    std::string_view body(ctx.json);
    body.remove_prefix(kDataHead.size() - 1); // from the opening quote
    kroJsonUnescape(body, ctx.data);
    std::string().swap(ctx.json);
}

size_t http_write_callback(char* data, size_t size, size_t count, void* p)
{
    auto* ctx = static_cast<CurlTransferContext*>(p);
    const size_t n = size * count;
    // Any count other than n fails the transfer; n + 1 differs from n even when n is 0, where
    // returning 0 would pass as success.
    if (ctx->Stopped())
        return n + 1;
    // A total of INT_MAX, meaning the size is unknown or too large, still posts progress and is
    // passed on as that number.
    if (ctx->bytesTotal != -1)
    {
        ctx->bytesTransferred += static_cast<int64_t>(n);
        CommandCentre::GetSingleton().PostEventUtf8(
            ctx->formId, ctx->objectId, "onProgress",
            EventJsonUtf8({{"bytesTransferred", std::to_string(ctx->bytesTransferred.load())},
                           {"bytesTotal", std::to_string(ctx->bytesTotal)}}));
    }
    if (ctx->toFile)
        return fwrite(data, 1, n, ctx->file);
    // An exception must not travel through the library's C frames, so running out of memory
    // becomes a failed write.
    try
    {
        if (ctx->asJson && !StillText(*ctx, std::string_view(data, n)))
            LeaveJson(*ctx);
        if (ctx->asJson)
            kroJsonAppendEscaped(ctx->json, std::string_view(data, n));
        else
            ctx->data.append(data, n);
    }
    catch (const std::bad_alloc&)
    {
        return n + 1;
    }
    return n;
}

FILE* OpenLocal(const wxString& path, const char* mode)
{
    // A null result covers both an empty path and a failed open, and the callers treat either as a
    // failed transfer.
    if (path.empty())
        return nullptr;
    return fopen(path.fn_str(), mode);
}
} // namespace

wxString EventJson(std::initializer_list<std::pair<const char*, wxString>> members)
{
    kroVariant o = kroVariantNewObject();
    for (const auto& m : members)
        kroVariantObjectAdd(o, m.first, kroVariantNewString(m.second.utf8_str()));
    wxString text = wxString::FromUTF8(kroVariantStringify(o));
    kroVariantFree(o);
    return text;
}

std::string EventJsonUtf8(std::initializer_list<std::pair<const char*, std::string_view>> members)
{
    // As kroVariantStringify writes an object: { "key": "value", ... }.
    size_t size = 4;
    // The 8 covers two pairs of quotes, the colon with its blank and the separator. Escapes can
    // make the text longer, and then the string just grows.
    for (const auto& m : members)
        size += std::strlen(m.first) + m.second.size() + 8;
    std::string json;
    json.reserve(size);
    json += '{';
    for (const auto& m : members)
    {
        // A size of 1 means that only the brace is there, so this is the first member and needs no
        // comma.
        json += json.size() == 1 ? " " : ", ";
        kroJsonAppendString(json, m.first);
        json += ": ";
        // The value ends at its first NUL, as it would when passed as a C string; without one,
        // find gives npos and the whole value is taken.
        kroJsonAppendString(json, m.second.substr(0, m.second.find('\0')));
    }
    json += " }";
    return json;
}

CurlThread::CurlThread(eMODE mode, int formId, int objectId, const wxString& url, const wxString& credentials,
                       const wxString& proxy, const wxString& local, const wxString& remote)
    : m_mode(mode), m_formId(formId), m_objectId(objectId), m_url(url), m_credentials(credentials),
      m_proxy(proxy), m_local(local), m_remote(remote)
{
    // The context points at this object's own flags, so setting them reaches callbacks already
    // running on the worker.
    m_context.abortFlag = &m_abort;
    m_context.closeFlag = &m_close;
    m_context.formId = formId;
    m_context.objectId = objectId;
}

// The worker uses this object through its captured pointer, so it must be joined before the
// members go; closing also keeps the final event from being posted.
CurlThread::~CurlThread() { CloseAndWait(); }

bool CurlThread::Run()
{
    // A finished thread stays joinable until Wait, so a second Run is refused until then.
    if (m_thread.joinable())
        return false;
    try
    {
        m_thread = std::thread(
            [this]
            {
                Entry();
                // Runs on the worker once the transfer is over; the clamp keeps a negative count
                // from turning into a huge size_t.
                kroGiveBackAfter(static_cast<size_t>(std::max<int64_t>(m_context.bytesTransferred, 0)));
            });
    }
    catch (const std::system_error&)
    {
        // The thread could not be started, so no event will follow and the caller has to act on
        // the false.
        return false;
    }
    return true;
}

void CurlThread::Wait()
{
    // Does nothing if no thread was started or it was already joined. It must not be called on the
    // worker, which can't join itself.
    if (m_thread.joinable())
        m_thread.join();
}

void CurlThread::AbortAndWait()
{
    // The flag is set before waiting, or the join would last for the whole transfer.
    m_abort = true;
    Wait();
}

void CurlThread::CloseAndWait()
{
    // Unlike an abort, a close ends the transfer without an outcome event in both DoFtp and
    // DoHttp.
    m_close = true;
    Wait();
}

void CurlThread::Post(const char* name, const wxString& json) const
{
    CommandCentre::GetSingleton().PostEvent(m_formId, m_objectId, name, json);
}

void CurlThread::Post(const char* name, std::string json) const
{
    CommandCentre::GetSingleton().PostEventUtf8(m_formId, m_objectId, name, std::move(json));
}

int CurlThread::Entry()
{
    switch (m_mode)
    {
    case MODE_FTP_UPLOAD:
        return DoFtp(true);
    case MODE_FTP_DOWNLOAD:
        return DoFtp(false);
    case MODE_HTTP_FILE:
        return DoHttp(true);
    case MODE_HTTP_TEXT:
        return DoHttp(false);
    }
    return 0;
}

std::string CurlThread::FtpTransferUrl(const wxString& url, const wxString& remote)
{
    std::string name = remote.utf8_string();
    // The name becomes part of FTP command lines, which a CR or LF would split, and a NUL would
    // cut the URL short. The explicit length 3 keeps the NUL in the set. The empty result tells
    // DoFtp to give up.
    if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return std::string();
    std::string out = url.utf8_string();
    if (out.empty() || out.back() != '/')
        out += '/';
    // The library refuses URLs with blanks; everything else goes as given,
    // so names the movie escaped itself still work.
    for (char c : name)
    {
        // "a b%20c.txt" becomes "a%20b%20c.txt": the percent sign is left alone, so an existing
        // escape is not escaped twice.
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

int CurlThread::DoFtp(bool upload)
{
    bool ok = false;
    std::string url = FtpTransferUrl(m_url, m_remote);
    CURL* h = url.empty() ? nullptr : curl_easy_init();
    if (h)
    {
        // Opened before connecting: a missing source fails an upload early, and a download creates
        // or empties its target even if the server then can't be reached.
        m_context.file = OpenLocal(m_local, upload ? "rb" : "wb");
        ok = m_context.file != nullptr;
        // The library copies string options, so the temporary UTF-8 buffers need to live only for
        // each call.
        ok = ok && curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_USERPWD, m_credentials.utf8_str().data()) == CURLE_OK &&
             CommonOptions(h, &m_context) &&
             curl_easy_setopt(h, CURLOPT_PROXY, m_proxy.utf8_str().data()) == CURLE_OK; // "" = none
        if (ok && upload)
            ok = curl_easy_setopt(h, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_READDATA, &m_context) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_READFUNCTION, ftp_read_callback) == CURLE_OK;
        else if (ok)
            ok = curl_easy_setopt(h, CURLOPT_WRITEDATA, &m_context) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ftp_write_callback) == CURLE_OK;
        ok = ok && curl_easy_perform(h) == CURLE_OK;
        // The handle goes before the file is closed, so no callback can meet a closed FILE.
        curl_easy_cleanup(h);
        if (m_context.file)
            fclose(m_context.file);
        m_context.file = nullptr;
    }

    // An abort outranks both close and success: if it comes after the last byte, onAborted is
    // still what gets posted.
    if (m_abort)
        Post("onAborted", EventJson());
    else if (!m_close)
    {
        if (!ok)
            Post("onError", EventJson({{"error", "Transferring."}}));
        else
            Post(upload ? "onFileSent" : "onFileReceived", EventJson());
    }
    return ok ? 0 : -1;
}

// Returns -1 when the probe fails or the length doesn't start with a digit, INT_MAX when the
// length is missing or too large, and else the length. DoHttp goes on with everything but -1.
int CurlThread::GetFileSize()
{
    CurlTransferContext ctx;
    ctx.abortFlag = &m_abort;
    ctx.closeFlag = &m_close;
    ctx.formId = m_formId;
    ctx.objectId = m_objectId;
    CURL* h = curl_easy_init();
    if (!h)
        return -1;
    // NOBODY asks for the headers alone, and HEADER sends them to the write callback, so they
    // gather in ctx.data.
    bool ok = HttpOptions(h, &ctx, m_url, m_credentials) &&
              curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, http_write_callback) == CURLE_OK && SetupSSL(h) &&
              curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HEADER, 1L) == CURLE_OK && curl_easy_perform(h) == CURLE_OK;
    curl_easy_cleanup(h);
    if (!ok || ctx.data.empty())
        return -1;

    const std::string headers = AsText(std::move(ctx.data));
    const std::string key = "Content-Length: ";
    size_t at = headers.find(key);
    if (at == std::string::npos)
        return INT_MAX;
    size_t i = at + key.size();
    if (i >= headers.size() || headers[i] < '0' || headers[i] > '9')
        return -1;
    int64_t size = 0;
    for (; i < headers.size() && headers[i] >= '0' && headers[i] <= '9'; ++i)
    {
        // Checking after each digit keeps the 64-bit value far from overflow: 2147483648 passes
        // INT_MAX at its tenth digit and gives INT_MAX.
        size = size * 10 + (headers[i] - '0');
        if (size > INT_MAX) // sizes above the int range read as "unknown"
            return INT_MAX;
    }
    return static_cast<int>(size);
}

int CurlThread::DoHttp(bool toFile)
{
    bool ok = false;
    // Runs on the worker as a request of its own. A result of -1 skips the real request and leaves
    // ok false, which leads to onError.
    m_expectedSize = GetFileSize();
    if (m_expectedSize != -1)
    {
        CURL* h = curl_easy_init();
        CurlTransferContext& ctx = m_context;
        ctx.toFile = toFile;
        ctx.bytesTransferred = 0;
        ctx.bytesTotal = m_expectedSize;
        // The text's JSON at the announced size (and room for some escapes)
        // at once, so that it is not copied as it grows.
        ctx.asJson = !toFile;
        ctx.json.assign(toFile ? std::string_view() : kDataHead);
        if (!toFile && m_expectedSize > 0 && m_expectedSize < INT_MAX)
        {
            const auto size = static_cast<size_t>(m_expectedSize);
            try
            {
                // An announced 8000 bytes reserve 11 + 8000 + 1000 + 3 = 9014. Failing here is
                // harmless, as the string can still grow chunk by chunk.
                kroReserve(ctx.json, kDataHead.size() + size + size / 8 + kDataTail.size());
            }
            catch (const std::bad_alloc&)
            {
            }
        }
        if (h)
        {
            // In text mode the first test succeeds and file stays null, so nothing is opened or
            // closed.
            ok = !toFile || (ctx.file = OpenLocal(m_local, "wb")) != nullptr;
            ok = ok && HttpOptions(h, &ctx, m_url, m_credentials) &&
                 curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, http_write_callback) == CURLE_OK && SetupSSL(h) &&
                 curl_easy_perform(h) == CURLE_OK;
            curl_easy_cleanup(h);
            if (ctx.file)
                fclose(ctx.file);
            ctx.file = nullptr;
        }
    }
    // A character still cut at the end is no UTF-8: the text type reads those bytes.
    if (m_context.asJson && !m_context.cut.empty())
        LeaveJson(m_context);
    // Bytes that are not UTF-8 give the empty text; the event's JSON is
    // written once from the bytes and handed on.
    std::string data = AsText(std::move(m_context.data));
    // Swapping with a temporary frees the buffer at once, so that a large body is not held twice
    // while the event is built.
    std::string().swap(m_context.data);
    std::string json;
    // Body and head are already in place, so the tail completes the event. After a failed transfer
    // this text is incomplete, but onError is posted and it is dropped.
    if (m_context.asJson)
        json = std::move(m_context.json.append(kDataTail));
    else if (!toFile)
        json = EventJsonUtf8({{"data", data}});
    std::string().swap(m_context.json);
    std::string().swap(data);

    if (!m_close)
    {
        if (!ok)
            Post("onError", EventJson());
        else if (toFile)
            Post("onBinaryTransferComplete", EventJson({{"filename", m_local}}));
        else
            Post("onTransferComplete", std::move(json));
    }
    return ok ? 0 : -1;
}

bool CurlThread::SetupSSL(CURL* handle)
{
    // This local copy keeps c_str valid without holding the bundle lock during the option calls.
    std::string bundle = CertificateBundle();
    // The bundle alone is trusted: no built-in folder of the system.
    return curl_easy_setopt(handle, CURLOPT_CAINFO, bundle.c_str()) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
}

std::string CurlThread::CertificateBundle()
{
    std::lock_guard<std::mutex> lock(g_bundleMutex);
    // Resolved on first use and kept, so later calls don't look up the program's folder again.
    if (g_bundle.empty())
        g_bundle = ResourceFolder() + "/cacert.pem";
    return g_bundle;
}

void CurlThread::SetCertificateBundle(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_bundleMutex);
    // Applies to handles set up afterwards. An empty path brings back the default, since
    // CertificateBundle resolves it anew.
    g_bundle = path;
}
