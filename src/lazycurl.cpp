// libcurl, loaded with the first transfer (see lazylibrary.h).
#define CURL_DISABLE_TYPECHECK // the type-checking macros would hide the functions defined here
#include "krocurl.h"
#include "lazylibrary.h"

#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

namespace
{
constexpr const char* kCurl = KRO_SONAME_CURL;

// The library's process-wide set-up, once, before its first handle.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (auto* init = kroLazy::Resolve<decltype(curl_global_init)>(kCurl, "curl_global_init"))
            init(CURL_GLOBAL_ALL);
    });
}
} // namespace

bool KRO::Curl::IsLoaded() { return kroLazy::IsLoaded(kCurl); }

CURLcode curl_global_init(long flags) { KRO_LAZY_FORWARD(kCurl, curl_global_init, flags); }
void curl_global_cleanup(void) { KRO_LAZY_FORWARD(kCurl, curl_global_cleanup); }

CURL* curl_easy_init(void)
{
    GlobalInit();
    KRO_LAZY_FORWARD(kCurl, curl_easy_init);
}
CURLcode curl_easy_perform(CURL* curl) { KRO_LAZY_FORWARD(kCurl, curl_easy_perform, curl); }
void curl_easy_cleanup(CURL* curl) { KRO_LAZY_FORWARD(kCurl, curl_easy_cleanup, curl); }
curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    KRO_LAZY_FORWARD(kCurl, curl_slist_append, list, text);
}
void curl_slist_free_all(curl_slist* list) { KRO_LAZY_FORWARD(kCurl, curl_slist_free_all, list); }

#ifdef __clang__
// CURLoption and CURLINFO are int-sized enums, unchanged by promotion: va_start
// after them is what the library's own definitions do.
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The value's type follows from the option's number, as the library reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    static auto* const real = kroLazy::Resolve<decltype(curl_easy_setopt)>(kCurl, "curl_easy_setopt");
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T)
        result = real(curl, option, va_arg(args, void*)); // objects and functions
    else if (option < CURLOPTTYPE_BLOB)
        result = real(curl, option, va_arg(args, curl_off_t));
    else
        result = real(curl, option, va_arg(args, void*));
    va_end(args);
    return result;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    static auto* const real = kroLazy::Resolve<decltype(curl_easy_getinfo)>(kCurl, "curl_easy_getinfo");
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode result = real(curl, info, va_arg(args, void*));
    va_end(args);
    return result;
}
