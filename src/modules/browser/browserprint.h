// Printing a browser view's page, behind one seam so that tests can answer
// the print dialog: by default the dialog runs, modally, and prints what the
// user chose.
#pragma once

#include <gtk/gtk.h>

#include <memory>

typedef struct _WebKitPrintOperation WebKitPrintOperation;

namespace kroBrowser
{
class PagePrinting
{
public:
    virtual ~PagePrinting() = default;
    // Runs the page's prepared print operation; main thread.
    virtual void Run(WebKitPrintOperation* operation, GtkWindow* parent) = 0;
};

// The print dialog, until a test puts another runner in its place (null restores it).
PagePrinting& CurrentPagePrinting();
void SetPagePrinting(std::shared_ptr<PagePrinting> printing);
} // namespace kroBrowser
