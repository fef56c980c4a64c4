#include "platform/clipboard/clipboard.h"

#include <wx/app.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace platform::clipboard
{
namespace
{
// GTK's display, when this process runs a GUI on X11.
GdkDisplay* GuiDisplay()
{
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app || !app->IsGUI())
        return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}
} // namespace

void SetText(const std::string& utf8)
{
    GdkDisplay* display = GuiDisplay();
    if (!display)
        return;
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, utf8.data(), static_cast<gint>(utf8.size()));
    // A clipboard manager, where one runs, keeps the text after the program ends.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

void Clear()
{
    GdkDisplay* display = GuiDisplay();
    if (!display)
        return;
    gtk_clipboard_clear(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
    // GTK only gives up its own ownership; another program's goes this way.
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    XSetSelectionOwner(x, XInternAtom(x, "CLIPBOARD", False), None, CurrentTime);
    XFlush(x);
}

void PostShortcut(char letter)
{
    GdkDisplay* display = GuiDisplay();
    if (!display)
        return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int event, error, major, minor;
    const KeyCode control = XKeysymToKeycode(x, XK_Control_L);
    const KeyCode key = XKeysymToKeycode(x, static_cast<KeySym>(static_cast<unsigned char>(letter)));
    if (!XTestQueryExtension(x, &event, &error, &major, &minor) || !control || !key)
        return;
    XTestFakeKeyEvent(x, control, True, CurrentTime);
    XTestFakeKeyEvent(x, key, True, CurrentTime);
    XTestFakeKeyEvent(x, key, False, CurrentTime);
    XTestFakeKeyEvent(x, control, False, CurrentTime);
    XFlush(x);
}
} // namespace platform::clipboard
