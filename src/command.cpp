#include "command.h"

#include "sdk.h"

#include <cassert>
#include <cstring>
#include <string>
#include <utility>

namespace
{
// One buffer per thread: the main thread and the asynchronous thread both
// dispatch, and the dispatcher encodes the text before it calls again. The
// JSON is written straight into it (a big text made as JSON is handed over),
// and its memory serves the next reply.
thread_local std::string t_result;
} // namespace

const char* ProxyCallback(fnCommand_t fnCommand, const vorn4CallInfo_t* pCallInfo, int argc,
                          kroVariant* argv)
{
    assert(pCallInfo != NULL);
    kroVariantStringifyInto(fnCommand(pCallInfo, argc, argv), t_result);
    return t_result.c_str();
}

std::string_view ProxyText(const char* text)
{
    if (text == t_result.c_str())
        return t_result;
    return text;
}

bool IsProxyText(const char* text) { return text == t_result.c_str(); }

void ReleaseProxyText() { std::string().swap(t_result); }

void KeepProxyText() { kroJsonBufferKeep(std::exchange(t_result, std::string())); }
