/*
 * Adjusts the GTK widget behind a wxWidgets file dialog. Both entry points check the widget's type
 * first and leave the dialog as it was if it does not fit. The name filter hands a heap copy of
 * the caller's test to GTK, which calls back through Shows and finally Forget.
 */
#include "platform/panels/panels.h"

#include <wx/dialog.h>

#include <gtk/gtk.h>

namespace platform::panels
{
namespace
{
using NameTest = std::function<bool(const char*)>;

gboolean Shows(const GtkFileFilterInfo* info, gpointer test)
{
    // The test receives null when GTK supplies no display name, so it must cope with that.
    const char* name = (info->contains & GTK_FILE_FILTER_DISPLAY_NAME) ? info->display_name : nullptr;
    return (*static_cast<NameTest*>(test))(name);
}

// GTK calls this when the filter is destroyed, which ends the test's life with it.
void Forget(gpointer test) { delete static_cast<NameTest*>(test); }
} // namespace

void SetAcceptLabel(wxDialog& fileDialog, const wxString& label)
{
    GtkWidget* widget = fileDialog.GetHandle();
    if (!widget || !GTK_IS_DIALOG(widget))
        return;
    GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
    if (!accept || !GTK_IS_BUTTON(accept))
        return;
    // With underlines on, a label such as "a_b" would lose its underscore to a mnemonic.
    gtk_button_set_use_underline(GTK_BUTTON(accept), FALSE);
    gtk_button_set_label(GTK_BUTTON(accept), label.utf8_str());
}

void ShowOnlyNames(wxDialog& fileDialog, const wxString& label, std::function<bool(const char* name)> shows)
{
    GtkWidget* widget = fileDialog.GetHandle();
    if (!widget || !GTK_IS_FILE_CHOOSER(widget))
        return;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
    // Taken before ours is added, so the removal loop cannot reach it.
    GSList* made = gtk_file_chooser_list_filters(chooser);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, label.utf8_str());
    gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, Shows, new NameTest(std::move(shows)), Forget);
    // Ours is added and chosen first, so that the chooser always has a
    // current filter that the toolkit knows while its own ones go.
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_file_chooser_set_filter(chooser, filter);
    for (GSList* f = made; f; f = f->next)
        gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(f->data));
    // Frees the list nodes only; the filters belonged to the chooser.
    g_slist_free(made);
}
} // namespace platform::panels
