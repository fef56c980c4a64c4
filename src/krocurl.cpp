#include "krocurl.h"

#include <curl/curl.h>

namespace KRO::Curl
{
namespace
{
bool g_bInitialised = false; // main thread only: start-up and shutdown
}

void Initialise()
{
    if (g_bInitialised)
        return;
    curl_global_init(CURL_GLOBAL_ALL);
    g_bInitialised = true;
}

void Shutdown()
{
    if (!g_bInitialised)
        return;
    curl_global_cleanup();
    g_bInitialised = false;
}

bool IsInitialised() { return g_bInitialised; }
} // namespace KRO::Curl
