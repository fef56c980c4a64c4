// The source of the page a web view shows: its bytes as WebKit received
// them, decoded here in the encoding the view decoded the page with, read
// when the page commits, once all its bytes have arrived and once its load
// has ended unless it was read whole by then (each as soon as the page's
// process is free), and kept with the view.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace kroBrowser
{
// Follows the view's loads from now on and keeps what is read of each page.
void KeepSources(WebKitWebView* view);

// While the view's estimated progress is above 0 and below 1. Once it
// reaches 1 the page has loaded for SourceOf too, though the view has not
// told the load's end yet.
bool IsBusy(WebKitWebView* view);

// The committed page's source as UTF-8, without waiting for a load. A page
// read whole (all its bytes had arrived) answers that read and is not read
// again; a page still loading is read again (what has arrived). Waits a
// second at most for the page's process, then answers the latest read of a
// page still loading, or the empty text.
std::string SourceOf(WebKitWebView* view);
} // namespace kroBrowser
