// The baseline: a bare wx program that opens one window and ends once it is drawn.
#include <wx/wx.h>

#include <cstdio>

class BareApp : public wxApp
{
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(400, 300));
        frame->Bind(wxEVT_PAINT, [frame](wxPaintEvent&) {
            wxPaintDC dc(frame);
            std::printf("drawn\n");
            std::fflush(stdout);
            frame->CallAfter([frame] { frame->Destroy(); });
        });
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(BareApp);
