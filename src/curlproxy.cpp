#include "curlproxy.h"

#include <curl/curl.h>
#include <proxy.h>

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
std::atomic<bool> g_disableProxy{false};
}

void DisableProxy() { g_disableProxy = true; }
bool IsProxyDisabled() { return g_disableProxy; }

wxString ProxyHostPort(const wxString& proxyUrl)
{
    const size_t scheme = proxyUrl.find("://");
    if (scheme == wxString::npos || proxyUrl.Left(scheme) == "direct")
        return wxString();
    wxString rest = proxyUrl.Mid(scheme + 3);
    rest = rest.BeforeFirst('/');
    if (rest.Contains("@"))
        rest = rest.AfterLast('@');
    // An IPv6 literal keeps its brackets; the port follows the last colon.
    const size_t colon = rest.find_last_of(':');
    if (colon == wxString::npos || colon == 0 || (rest.StartsWith("[") && colon < rest.find(']')))
        return wxString();
    const wxString host = rest.Left(colon);
    const wxString port = rest.Mid(colon + 1);
    unsigned long number = 0;
    if (host.empty() || !port.ToULong(&number, 10) || number == 0 || number > 65535)
        return wxString();
    return host + ":" + wxString::Format("%lu", number);
}

namespace
{
// The transfer library would otherwise take the proxy from the environment on
// its own; the empty text means no proxy at all.
void NoProxy(void* curlHandle) { curl_easy_setopt(static_cast<CURL*>(curlHandle), CURLOPT_PROXY, ""); }

// libproxy unloads its PAC runner with each factory while the JavaScript
// engine's own threads still run, which crashes; the engine stays loaded.
void KeepScriptEngineLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] { dlopen("libjavascriptcoregtk-4.0.so.18", RTLD_LAZY | RTLD_NODELETE); });
}
} // namespace

void SetProxyToCurl(void* curlHandle, const wxString& url)
{
    if (!curlHandle)
        return;
    NoProxy(curlHandle);
    if (g_disableProxy)
        return;
    KeepScriptEngineLoaded();
    // One factory per request: it reads the settings and runs a PAC script anew.
    std::unique_ptr<pxProxyFactory, void (*)(pxProxyFactory*)> factory(px_proxy_factory_new(),
                                                                       px_proxy_factory_free);
    if (!factory)
        return;
    char** proxies = px_proxy_factory_get_proxies(factory.get(), url.utf8_str());
    if (!proxies)
        return;
    // Only the first entry counts, whatever its kind.
    const wxString first = proxies[0] ? wxString::FromUTF8(proxies[0]) : wxString();
    px_proxy_factory_free_proxies(proxies);
    const wxString hostPort = ProxyHostPort(first);
    if (hostPort.empty())
        return;
    CURL* handle = static_cast<CURL*>(curlHandle);
    curl_easy_setopt(handle, CURLOPT_PROXY, static_cast<const char*>(hostPort.utf8_str()));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
}
