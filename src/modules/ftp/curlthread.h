// One whole-file transfer (FTP up or down, HTTP into a file or text) on a
// thread of its own, reporting through events to the object that started it.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

typedef void CURL;

// What the transfer library's callbacks get.
struct CurlTransferContext
{
    const std::atomic<bool>* abortFlag = nullptr;
    const std::atomic<bool>* closeFlag = nullptr;
    FILE* file = nullptr;
    int formId = 0;
    int objectId = 0;
    bool toFile = false;
    std::string data; // to-memory transfers
    // A text transfer's event JSON, written as the bytes come while they are
    // UTF-8 without NUL (else they go to data as they are); a character cut
    // by a chunk's end waits in `cut`.
    bool asJson = false;
    std::string json;
    std::string cut;
    std::atomic<int64_t> bytesTransferred{0};
    int64_t bytesTotal = -1; // -1: no progress events
    bool Stopped() const { return abortFlag->load() || closeFlag->load(); }
};

class CurlThread
{
public:
    enum eMODE
    {
        MODE_FTP_UPLOAD = 0,
        MODE_FTP_DOWNLOAD = 1,
        MODE_HTTP_FILE = 2,
        MODE_HTTP_TEXT = 3,
    };

    CurlThread(eMODE mode, int formId, int objectId, const wxString& url, const wxString& credentials,
               const wxString& proxy, const wxString& local, const wxString& remote);
    // Stops (close flag) and waits when the owner never did.
    virtual ~CurlThread();

    // Starts the thread; false when it could not be made.
    bool Run();
    // Owner's controls: set the flag, then wait for the thread to end.
    void AbortAndWait();
    void CloseAndWait();

    // FTP: bytes moved so far (uploads count what the library asked for).
    int64_t GetBytesTransferred() const { return m_context.bytesTransferred.load(); }

    // Trust settings of every HTTPS transfer: the certificate bundle only,
    // peer and host name verified. True when every option was accepted.
    static bool SetupSSL(CURL* handle);
    // The bundle: "cacert.pem" of the resource folder, resolved once.
    static std::string CertificateBundle();
    // Tests point the bundle elsewhere.
    static void SetCertificateBundle(const std::string& path);

    // The FTP URL of a remote name below a session URL; empty when the name
    // holds CR, LF or NUL.
    static std::string FtpTransferUrl(const wxString& url, const wxString& remote);

    int Entry();
    int GetFileSize();

private:
    int DoFtp(bool upload);
    int DoHttp(bool toFile);
    void Post(const char* name, const wxString& json) const;
    void Post(const char* name, std::string json) const;
    void Wait();

    eMODE m_mode;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_close{false};
    int m_formId;
    int m_objectId;
    wxString m_url;
    wxString m_credentials;
    wxString m_proxy;
    wxString m_local;
    wxString m_remote;
    int m_expectedSize = -1;
    CurlTransferContext m_context;
    std::thread m_thread;
};

// JSON text of an event object whose members are all texts ({ } when none).
wxString EventJson(std::initializer_list<std::pair<const char*, wxString>> members = {});
// The same on UTF-8 bytes, each value up to its first NUL.
std::string EventJsonUtf8(std::initializer_list<std::pair<const char*, std::string_view>> members = {});
