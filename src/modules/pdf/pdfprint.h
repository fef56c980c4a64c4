// The two modal steps of printing a PDF view, behind one seam so that tests
// can answer the dialogs: the page set-up, then the print operation.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace kroPDF
{
class PrintDialogs
{
public:
    virtual ~PrintDialogs() = default;
    // The set-up the user chose (a new reference), or null when cancelled.
    virtual GtkPageSetup* RunPageSetup(GtkWindow* parent, GtkPrintSettings* settings) = 0;
    // Runs the prepared operation (with its print dialog); true when it printed.
    virtual bool RunPrint(GtkPrintOperation* operation, GtkWindow* parent) = 0;
};

// The GTK dialogs, until a test puts others in their place (null restores them).
PrintDialogs& CurrentPrintDialogs();
void SetPrintDialogs(std::shared_ptr<PrintDialogs> dialogs);
} // namespace kroPDF
