// The system proxy for the plug-in's own URL requests.
#pragma once

#include <wx/string.h>

// From now on no system proxy is used; set once at start-up, never cleared.
void DisableProxy();
bool IsProxyDisabled();

// Gives the transfer handle the proxy the system names for url (manual
// settings or a PAC script), and lets it follow redirections then. Without a
// proxy (none, not found, or disabled) the handle goes direct. Any thread.
void SetProxyToCurl(void* curlHandle, const wxString& url);

// "host:port" of a proxy URL as the system reports it ("http://h:3128"), or
// empty for a direct connection or an entry without host or port.
wxString ProxyHostPort(const wxString& proxyUrl);
