/*
 * Runs GTK's page set-up and print dialogs modally through one replaceable object, kept in a
 * static pointer that both the getter and the setter reach.
 */
#include "modules/pdf/pdfprint.h"

#include <gtk/gtkunixprint.h>

namespace kroPDF
{
namespace
{
class GtkDialogs : public PrintDialogs
{
public:
    GtkPageSetup* RunPageSetup(GtkWindow* parent, GtkPrintSettings* settings) override
    {
        GtkWidget* dialog = gtk_page_setup_unix_dialog_new(nullptr, parent);
        auto* setupDialog = GTK_PAGE_SETUP_UNIX_DIALOG(dialog);
        gtk_page_setup_unix_dialog_set_print_settings(setupDialog, settings);
        // Stays null on any response but OK, such as Cancel or a closed window.
        GtkPageSetup* chosen = nullptr;
        // The dialog hands over a set-up of its own making (GTK's own caller unrefs it).
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK)
            chosen = gtk_page_setup_unix_dialog_get_page_setup(setupDialog);
        // gtk_dialog_run leaves the dialog alive, so it is destroyed here on both outcomes.
        gtk_widget_destroy(dialog);
        return chosen;
    }

    bool RunPrint(GtkPrintOperation* operation, GtkWindow* parent) override
    {
        // Cancel and error both give false; the null error argument drops the details.
        return gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent, nullptr) ==
               GTK_PRINT_OPERATION_RESULT_APPLY;
    }
};

std::shared_ptr<PrintDialogs>& Current()
{
    static std::shared_ptr<PrintDialogs> dialogs = std::make_shared<GtkDialogs>();
    return dialogs;
}
} // namespace

// The reference holds no ownership: a later SetPrintDialogs can destroy the object behind it.
PrintDialogs& CurrentPrintDialogs() { return *Current(); }

void SetPrintDialogs(std::shared_ptr<PrintDialogs> dialogs)
{
    Current() = dialogs ? std::move(dialogs) : std::make_shared<GtkDialogs>();
}
} // namespace kroPDF
