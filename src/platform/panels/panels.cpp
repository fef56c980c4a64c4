#include "platform/panels/panels.h"

#include <wx/dialog.h>

#include <gtk/gtk.h>

namespace platform::panels
{
void SetAcceptLabel(wxDialog& fileDialog, const wxString& label)
{
    GtkWidget* widget = fileDialog.GetHandle();
    if (!widget || !GTK_IS_DIALOG(widget))
        return;
    GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
    if (!accept || !GTK_IS_BUTTON(accept))
        return;
    gtk_button_set_use_underline(GTK_BUTTON(accept), FALSE);
    gtk_button_set_label(GTK_BUTTON(accept), label.utf8_str());
}
} // namespace platform::panels
