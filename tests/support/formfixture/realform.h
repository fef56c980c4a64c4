// A real form window for tests: a frame registered under its form id, with
// the stand-in plug-in's view playing a small movie.
#pragma once

#include "builder_package/packageform.h"
#include "vornform.h"

#include <wx/gdicmn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class FlashViewOSX;

class RealForm : public VornForm
{
public:
    // kind: the record's form kind (1 fade-in, 2 mask-shaped).
    RealForm(unsigned formId, const std::string& name, int kind = 0, long style = wxDEFAULT_FRAME_STYLE,
             wxPoint pos = wxPoint(100, 100), wxSize size = wxSize(400, 300));
    ~RealForm() override;

    CPackageForm m_record;

    // Leaves the registry and ends the plug-in instance (before the frame goes).
    void Teardown();

private:
    void OnClose(wxCloseEvent& event);

    FlashViewOSX* m_view = nullptr;
};

// Pumps the GUI until pred holds; false when the time ran out.
bool PumpFor(const std::function<bool()>& pred, int timeoutMs = 3000);
// Pumps for a while, letting the window manager catch up.
void Settle(int ms = 150);
// Pumps until the frame's position has held for holdMs (the window manager
// may still move it after a restore); the position it settled at.
wxPoint SettledPosition(wxWindow* frame, int holdMs = 300, int timeoutMs = 3000);

// What the X server holds for a frame.
unsigned long XidOf(wxWindow* frame);
// A field of _MOTIF_WM_HINTS (1 functions, 2 decorations; -1 when it is absent).
long MotifHint(wxWindow* frame, int field);
// Closes and deletes every top-level window at once.
void DestroyAllWindows();
// The frame's bounding shape as rectangles (an unshaped window gives its own rectangle).
std::vector<wxRect> ShapeRectangles(wxWindow* frame);
// _NET_WM_WINDOW_OPACITY (-1 when it is absent, which means opaque).
long WindowOpacity(wxWindow* frame);
// _NET_FRAME_EXTENTS top: the height of the title bar the window manager draws.
long FrameTop(wxWindow* frame);
// Names in _NET_WM_STATE.
std::vector<std::string> NetWmState(wxWindow* frame);
