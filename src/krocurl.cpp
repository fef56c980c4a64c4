#include "krocurl.h"

#include <curl/curl.h>

namespace KRO::Curl
{
namespace
{
bool g_bInitialised = false; // main thread only: start-up and shutdown
}

// The library itself is set up when its first handle is made (src/lazycurl.cpp).
void Initialise() { g_bInitialised = true; }

void Shutdown()
{
    if (!g_bInitialised)
        return;
    if (IsLoaded())
        curl_global_cleanup();
    g_bInitialised = false;
}

bool IsInitialised() { return g_bInitialised; }
} // namespace KRO::Curl
