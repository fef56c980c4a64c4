// The loaded plug-in as a whole: its bundle, entry points, both function
// tables, the window script object it is given and its open URL requests.
// Main thread only.
#pragma once

#include "flashhost/dynamiclibrary.h"
#include "platform/npapi/npapi.h"

#include <wx/string.h>

#include <functional>
#include <list>
#include <memory>
#include <string_view>

class FlashInstance;

class FlashHttp;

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
    static void Utf8ToVariant(std::string_view utf8, NPVariant& variant);
    static void IntToVariant(int value, NPVariant& variant);
    static void NullToVariant(NPVariant& variant);

    // A new URL request for the instance of that form, kept until it has
    // finished and the next request is made, or until shutdown.
    FlashHttp* CreateHttp(int formId);
    // The open requests, in creation order.
    const std::list<FlashHttp*>& GetHttpRequests() const { return m_httpRequests; }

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
    std::list<FlashHttp*> m_httpRequests;
    BrowserOpener m_opener;
};

// The page the plug-in believes it runs in.
extern const char kHostLocation[];
extern const char kHostTop[];
extern const char kHostUserAgent[];
