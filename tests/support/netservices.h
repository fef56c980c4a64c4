// The loopback HTTP/HTTPS/FTP test services that the test script starts.
#pragma once

#include <string>

// The variable's value, or empty when unset.
std::string EnvOr(const char* name);
// GET of a URL on a test server with the transfer library; the body, or
// empty on failure. caFile verifies HTTPS against that bundle.
std::string FetchUrl(const std::string& url, const std::string& caFile = std::string());
// A 127.0.0.1 port with nothing listening on it.
int ClosedLoopbackPort();
