/*
 * Reports the closing of the splash window as an application event, then lets normal closing
 * continue.
 */
#include "krosplash.h"

#include "modules/application/kroapplication.h"

// This table is searched before the base class's, so OnCloseWindow runs first.
wxBEGIN_EVENT_TABLE(kroSplash, wxSplashScreen)
    EVT_CLOSE(kroSplash::OnCloseWindow)
wxEND_EVENT_TABLE()

kroSplash::kroSplash(const wxBitmap& bitmap, long splashStyle, int milliseconds, wxWindow* parent,
                     wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxSplashScreen(bitmap, splashStyle, milliseconds, parent, id, pos, size, style)
{
}

void kroSplash::OnCloseWindow(wxCloseEvent& event)
{
    kroApplication::DispatchAppEvents("onSplashClosed", "{}");
    event.Skip(); // the splash screen's own handling destroys the window
}
