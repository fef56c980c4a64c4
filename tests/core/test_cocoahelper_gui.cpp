/*
 * Shows real wx frames and checks what CocoaHelper does to the GTK window behind them, so it needs
 * a running display. Each test passes the panel inside a ShownFrame as often as the frame itself,
 * since the helper must reach the same top-level window from either.
 */
#include "cocoahelper.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <gtk/gtk.h>

namespace
{
struct ShownFrame
{
    wxFrame* frame;
    wxPanel* view;
    explicit ShownFrame(const wxRect& r)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "t", r.GetPosition(), r.GetSize());
        view = new wxPanel(frame);
        frame->Show();
        PumpUntil([] { return false; }, 300);
    }
    // wxWidgets puts off deleting a top-level window until idle time, so events are pumped for 5
    // more rounds after Destroy.
    ~ShownFrame() { frame->Destroy(); PumpUntil([] { return false; }, 50); }
    // The predicate is tested before each round, and nothing tells whether it or the time ended
    // the wait, so callers check their condition again. A predicate that stays false makes a fixed
    // wait: 300 ms is 30 rounds.
    static void PumpUntil(const std::function<bool()>& pred, int ms)
    {
        for (int i = 0; i < ms / 10 && !pred(); ++i)
        {
            PumpEventsOnce();
            wxMilliSleep(10);
        }
    }
};
} // namespace

TEST(CocoaHelperWindows, ConstrainMovesAShownFrameOnScreen)
{
    const wxRect area = wxDisplay(0u).GetClientArea();
    // Starts 100 pixels left of the right edge but 400 wide, so about 300 pixels hang off the
    // screen.
    ShownFrame f(wxRect(area.GetRight() - 100, area.y + 50, 400, 300));
    CocoaHelper::GetSingleton().ConstrainWindowToScreen(f.view);
    ShownFrame::PumpUntil([&] { return area.Contains(f.frame->GetRect()); }, 2000);
    EXPECT_TRUE(area.Contains(f.frame->GetRect()))
        << f.frame->GetRect().x << "," << f.frame->GetRect().y << " in " << area.width << "x" << area.height;
    EXPECT_EQ(f.frame->GetSize().x, 400) << "the width never changes";
}

TEST(CocoaHelperWindows, BorderlessAndDragFlagsReachTheFrame)
{
    ShownFrame f(wxRect(100, 100, 300, 200));
    CocoaHelper& h = CocoaHelper::GetSingleton();
    GtkWindow* gtk = GTK_WINDOW(f.frame->GetHandle());
    EXPECT_TRUE(gtk_window_get_decorated(gtk));
    h.MakeWindowBorderless(f.view);
    EXPECT_FALSE(gtk_window_get_decorated(gtk));

    EXPECT_FALSE(h.CanDragWindow(f.view));
    h.SetWindowCanDrag(f.view, true);
    EXPECT_TRUE(h.CanDragWindow(f.frame));
    h.SetWindowCanDrag(f.frame, false);
    EXPECT_FALSE(h.CanDragWindow(f.view));
    EXPECT_FALSE(h.BeginWindowDrag(f.view));
    EXPECT_FALSE(h.CanDragWindow(nullptr));
}
