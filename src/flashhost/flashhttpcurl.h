// The plug-in's URL requests served by the transfer library: one transfer per
// request on a worker thread of its own, its data carried to the main thread
// as events and handed to the plug-in as an NPAPI stream, then a URL
// notification.
#pragma once

#include "flashhost/flashhttp.h"

#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

typedef void CURL;
struct curl_slist;
class FlashHttpCurl;

// The request's events, in the order they are made.
extern const wxEventType wxDidFinishLoading;
extern const wxEventType wxDidFailWithError;
extern const wxEventType wxDidReceiveData;

// One received block on its way to the main thread (the payload of a
// wxDidReceiveData event).
struct ReceivedChunk
{
    std::string contentType; // "" when the server names none
    int64_t contentLength = -1; // -1 when the server gives none
    std::string bytes;
};

class PollThread : public wxThread
{
public:
    PollThread(FlashHttpCurl* handler, const std::string& url, const char* postBuffer, uint32_t postLength,
               bool isFile);
    ~PollThread() override;

    // Set by the request when it is deleted: nothing more is posted.
    std::atomic<bool> m_stop{false};

    // A URL without a scheme names a local file: "file://" + its full path
    // (relative names against folder). Empty when a relative name names no
    // file there.
    static std::string ResolveUrl(const std::string& url, const std::string& folder);
    // Splits a POST buffer at its first blank line into header lines and the
    // body; a buffer without a blank line is all body.
    static void SplitPostBuffer(const std::string& buffer, std::vector<std::string>& headers, std::string& body);

protected:
    ExitCode Entry() override;

private:
    bool Init();
    static size_t curl_callback(char* data, size_t size, size_t count, void* context);

    struct WriteContext
    {
        CURL* curl = nullptr;
        FlashHttpCurl* handler = nullptr;
    };

    CURL* m_curl = nullptr;
    FlashHttpCurl* m_handler;
    std::string m_url;
    curl_slist* m_headerList = nullptr;
    std::vector<std::string> m_headers;
    bool m_post;
    std::string m_postBuffer;
    bool m_isFile; // kept; not used
    std::string m_body;
    WriteContext m_context;
};

class FlashHttpCurl : public FlashHttp
{
public:
    static const int32_t kChunkSize = 32768;

    explicit FlashHttpCurl(int formId);
    // Ends the request: the worker is stopped and waited for; events not yet
    // handled are dropped and the plug-in hears nothing more.
    ~FlashHttpCurl() override;

    NPError GetURL(NPP npp, const char* url, const char* target) override;
    NPError PostURL(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                    bool isFile) override;
    NPError GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) override;
    NPError PostURLNotify(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                          bool isFile, void* notifyData) override;
    bool IsComplete() override { return m_complete; }

    bool IsCancelled() const { return m_cancelled.load(); }

    // Hands one received block to the plug-in (and the temporary file).
    void OnData(const char* bytes, size_t length, int64_t contentLength, const std::string& contentType);

    // The stream's end field for a reported content length.
    static uint32_t StreamEnd(int64_t contentLength);

private:
    NPError OpenURL(NPP npp, const char* url, const char* target, void* notifyData, bool post,
                    const char* postBuffer, uint32_t postLength, bool isFile);
    void OnDidFinishLoading(wxCommandEvent& event);
    void OnDidFailWithError(wxCommandEvent& event);
    void OnDidReceiveData(wxThreadEvent& event);
    void Finish(NPReason reason);
    void WriteToFile(const char* bytes, size_t length);
    void DropTempFile();

    // Calls into the plug-in; each does nothing once the instance is gone.
    bool PluginAlive() const;
    void OnNewStream(const char* type, uint16_t* stype);
    void OnWriteReady();
    void OnWrite(int32_t offset, int32_t length, const char* buffer);
    void OnStreamAsFile(const char* path);
    void OnDestroyStream(NPReason reason);
    void OnUrlNotify(NPReason reason);

    bool m_asFile = false;
    bool m_toPlugin = false;
    FILE* m_tempFile = nullptr;
    std::string m_tempPath;
    bool m_tempFailed = false; // not created, or a write failed
    std::string m_url;
    std::string m_target;
    std::string m_mimeType;
    void* m_notifyData = nullptr;
    NPP m_npp = nullptr;
    bool m_firstData = true;
    NPStream m_stream{};
    PollThread* m_thread = nullptr;
    std::atomic<bool> m_cancelled{false};
    int32_t m_written = 0;
    bool m_complete = false;

    wxDECLARE_CLASS(FlashHttpCurl);
    wxDECLARE_EVENT_TABLE();
};
