// The loaded plug-in as a whole: its bundle, entry points, both function
// tables and the window script object it is given. Main thread only.
#pragma once

#include "flashhost/dynamiclibrary.h"
#include "platform/npapi/npapi.h"

#include <wx/string.h>

#include <functional>
#include <memory>

class FlashInstance;

// One URL request of the plug-in, as the browser functions receive it.
struct UrlRequest
{
    NPP npp;
    int formId;           // of the calling instance
    const char* url;
    const char* target;   // always null for requests that reach the factory
    bool post;
    uint32_t length;      // POST body
    const char* buffer;
    NPBool isFile;
    void* notifyData;
};

class FlashHost
{
public:
    static FlashHost& GetSingleton();

    bool Initialise(const wxString& bundlePath);
    void Shutdown();

    NPNetscapeFuncs& GetBrowserFuncs() { return m_browserFuncs; }
    NPPluginFuncs& GetPluginFuncs() { return m_pluginFuncs; }
    NPObject* GetWindowObject() { return m_windowObject; }

    static void StringToVariant(const wxString& text, NPVariant& variant);
    static void IntToVariant(int value, NPVariant& variant);
    static void NullToVariant(NPVariant& variant);

    // The plug-in's URL requests go to the factory that the request code
    // registers; it answers the NPError for the plug-in. Without one, a
    // request answers 1. The shutdown hook ends every open request.
    using UrlRequestFactory = std::function<NPError(const UrlRequest&)>;
    void SetUrlRequestFactory(UrlRequestFactory factory) { m_urlFactory = std::move(factory); }
    void SetUrlRequestsShutdown(std::function<void()> shutdown) { m_urlShutdown = std::move(shutdown); }
    NPError CreateRequest(const UrlRequest& request);

    // Opens a URL in the user's default web browser, in a new window; true
    // when the browser was launched. Tests replace the opener.
    using BrowserOpener = std::function<bool(const wxString& url)>;
    void SetBrowserOpener(BrowserOpener opener) { m_opener = std::move(opener); }
    bool OpenInBrowser(const wxString& url);

    // Entry points, null until bound.
    NP_GetEntryPointsFunc m_NP_GetEntryPoints = nullptr;
    NP_InitializeFunc m_NP_Initialize = nullptr;
    NP_ShutdownFunc m_NP_Shutdown = nullptr;
    Flash_EnforceLocalSecurityFunc m_Flash_EnforceLocalSecurity = nullptr;
    Flash_DisableLocalSecurityFunc m_Flash_DisableLocalSecurity = nullptr;

    bool HasLibrary() const { return m_library != nullptr; }

private:
    FlashHost();
    ~FlashHost();

    std::shared_ptr<DynamicLibrary> m_library;
    NPNetscapeFuncs m_browserFuncs{};
    NPPluginFuncs m_pluginFuncs{};
    NPObject* m_windowObject = nullptr;
    UrlRequestFactory m_urlFactory;
    std::function<void()> m_urlShutdown;
    BrowserOpener m_opener;
};

// The page the plug-in believes it runs in.
extern const char kHostLocation[];
extern const char kHostTop[];
extern const char kHostUserAgent[];
