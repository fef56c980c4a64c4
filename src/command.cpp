#include "command.h"

#include <cassert>
#include <string>

const char* ProxyCallback(fnCommand_t fnCommand, const vorn4CallInfo_t* pCallInfo, int argc,
                          kroVariant* argv)
{
    assert(pCallInfo != NULL);
    // One buffer per thread: the main thread and the asynchronous thread both
    // dispatch, and the dispatcher encodes the text before it calls again. The
    // JSON is written straight into it, and its memory serves the next reply.
    thread_local std::string result;
    kroVariant value = fnCommand(pCallInfo, argc, argv);
    result.clear();
    kroVariantStringifyAppend(value, result);
    kroVariantFree(value);
    return result.c_str();
}
