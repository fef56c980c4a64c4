// The proxy through which every built-in command is called.
#pragma once

#include "module.h"

#include <string_view>

// Runs the handler and answers its result as JSON text. The text belongs to
// the calling thread and stays valid until that thread's next proxy call.
const char* ProxyCallback(fnCommand_t fnCommand, const vorn4CallInfo_t* pCallInfo, int argc,
                          kroVariant* argv);

// The text a proxy answered, with its length known without a scan when it is
// ProxyCallback's own reply on this thread.
std::string_view ProxyText(const char* text);
// Whether text is this thread's reply text (which the caller may then give up).
bool IsProxyText(const char* text);
// Gives up the memory of this thread's reply text once it has been read (a
// big reply's JSON, once its Base64 is written).
void ReleaseProxyText();
// The same, its memory kept for the next big text on this thread.
void KeepProxyText();
