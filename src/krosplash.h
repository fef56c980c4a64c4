// The package's splash image; its closing is told to the movies.
#pragma once

#include <wx/splash.h>

class kroSplash : public wxSplashScreen
{
public:
    kroSplash(const wxBitmap& bitmap, long splashStyle, int milliseconds, wxWindow* parent, wxWindowID id,
              const wxPoint& pos, const wxSize& size, long style);
    void OnCloseWindow(wxCloseEvent& event);

private:
    wxDECLARE_EVENT_TABLE();
};
