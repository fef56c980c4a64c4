// The source of the page a web view shows: its bytes as WebKit received
// them, decoded by WebKit's own decoder in the encoding the view decoded the
// page with, read when the page commits and finishes and kept with the view.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace kroBrowser
{
// Follows the view's loads from now on and keeps what is read of each page.
void KeepSources(WebKitWebView* view);

// The committed page's source as UTF-8, without waiting for a load: during
// a load that has not committed, the page's source as kept; else read again
// (what has arrived of a page still loading), answering the kept source or
// the empty text when the page's process does not answer within a second.
std::string SourceOf(WebKitWebView* view);
} // namespace kroBrowser
