/*
 * Puts a real top-level form on the display, with a plug-in view that plays an empty movie, and
 * reads back what X and the window manager made of it. The constructor registers the form and
 * starts the view; Teardown undoes both, on close, on DestroyAllWindows or in the destructor.
 * Changes reach the window only while events are handled, so tests pump with PumpFor, Settle or
 * SettledPosition before they use the readers at the end.
 */
#include "realform.h"

#include "commandcentre.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "harness.h"
#include "swfbuilder.h"

#include <wx/app.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

RealForm::RealForm(unsigned formId, const std::string& name, int kind, long style, wxPoint pos, wxSize size)
{
    // Widens byte by byte, so the record's name matches m_formName only for ASCII names.
    m_record.m_name = std::wstring(name.begin(), name.end());
    m_record.m_kind = kind;
    // The record is a member of the form, so the pointer stays good for the form's whole life.
    m_pForm = &m_record;
    Create(nullptr, wxID_ANY, wxString::FromUTF8(name), pos, size, style, "VornFormOSX");
    m_formId = formId;
    m_formName = wxString::FromUTF8(name);
    CommandCentre::GetSingleton().AddForm(m_formId, this);
    Bind(wxEVT_CLOSE_WINDOW, &RealForm::OnClose, this);

    FlashHost& host = FlashHost::GetSingleton();
    m_view = new FlashViewOSX(host.GetPluginFuncs(), this, 0, 0);
    m_view->SetFormId(static_cast<int>(formId));
    m_view->SetFormIdToCocoaView(static_cast<int>(formId));
    m_pFlash = m_view;
    createParams_t params;
    m_view->New(nullptr, params);
    m_view->Start();
    // A movie of just an end tag on the default stage: 8 bytes of file header, 9 of rectangle, 2
    // each of rate, frame count and end tag, 23 in all.
    const std::string movie = swf::Builder().Version(10).End().Fws();
    m_view->LoadSwfFromRam(movie.data(), static_cast<unsigned>(movie.size()));
    Show(true);
}

RealForm::~RealForm() { Teardown(); }

void RealForm::Teardown()
{
    CommandCentre::GetSingleton().RemoveForm(m_formId);
    // Teardown runs again from the destructor after a close; the cleared pointer keeps the view
    // from being deleted twice.
    if (m_view)
    {
        m_view->Stop();
        m_view->Destroy();
        delete m_view;
        m_view = nullptr;
        m_pFlash = nullptr;
    }
}

void RealForm::OnClose(wxCloseEvent&)
{
    // Destroy only queues a top-level window for deletion in idle time, so the view and the
    // registration are ended here at once.
    Teardown();
    Destroy();
}

bool PumpFor(const std::function<bool()>& pred, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before any event is handled and again before each look at the clock,
    // so one that already holds returns true even with a zero timeout.
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpEventsOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Settle(int ms)
{
    // The condition never holds, so events are handled for the full time.
    PumpFor([] { return false; }, ms);
}

wxPoint SettledPosition(wxWindow* frame, int holdMs, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    wxPoint last = frame->GetPosition();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end)
    {
        PumpEventsOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const wxPoint now = frame->GetPosition();
        // Each move restarts the hold: with holdMs 200 and a last move at 120 ms, the wait ends
        // near 320 ms. At the timeout the last position seen is returned, settled or not.
        if (now != last)
        {
            last = now;
            since = std::chrono::steady_clock::now();
        }
        else if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(holdMs))
            break;
    }
    return last;
}

void DestroyAllWindows()
{
    // A copy, because destroying windows changes wxTopLevelWindows during the walk.
    std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* w : windows)
    {
        if (auto* form = dynamic_cast<RealForm*>(w))
            form->Teardown();
        w->Destroy();
    }
    // Deletion happens in idle processing, which is driven by hand here; the 20 rounds bound the
    // wait if a window stays.
    for (int i = 0; i < 20 && !wxTopLevelWindows.empty(); ++i)
    {
        PumpEventsOnce();
        wxTheApp->ProcessIdle();
    }
}

namespace
{
Display* Dpy(wxWindow* frame)
{
    // GTK has a window here only once the widget is realised, so the frame must have been shown or
    // realised before.
    GtkWidget* w = static_cast<GtkWidget*>(frame->GetHandle());
    return GDK_WINDOW_XDISPLAY(gtk_widget_get_window(w));
}

// A property of the frame in 32-bit items (longs to Xlib); empty when absent.
std::vector<unsigned long> WindowProperty(wxWindow* frame, const char* name, long maxItems, Atom kind)
{
    Display* d = Dpy(frame);
    // Sends the frame's pending requests and waits until the server has handled them, so the
    // property is not read ahead of them.
    XSync(d, False);
    Atom type;
    int format = 0;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, XidOf(frame), XInternAtom(d, name, False), 0, maxItems, False, kind, &type, &format,
                           &n, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
    if (data)
        XFree(data);
    return out;
}
} // namespace

unsigned long XidOf(wxWindow* frame)
{
    GtkWidget* w = static_cast<GtkWidget*>(frame->GetHandle());
    GdkWindow* gdk = gtk_widget_get_window(w);
    return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

long MotifHint(wxWindow* frame, int field)
{
    // The property's type is an atom of its own, so any type is accepted. Field counts from 0, and
    // -1 stands for a field that is not there.
    const std::vector<unsigned long> v = WindowProperty(frame, "_MOTIF_WM_HINTS", 5, AnyPropertyType);
    return v.size() > static_cast<size_t>(field) ? static_cast<long>(v[field]) : -1;
}

std::vector<wxRect> ShapeRectangles(wxWindow* frame)
{
    Display* d = Dpy(frame);
    XSync(d, False);
    int count = 0, ordering = 0;
    std::vector<wxRect> out;
    // Rectangles are relative to the window's own origin. A window without a shape gives one
    // rectangle covering it.
    XRectangle* r = XShapeGetRectangles(d, XidOf(frame), ShapeBounding, &count, &ordering);
    for (int i = 0; r && i < count; ++i)
        out.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
    if (r)
        XFree(r);
    return out;
}

long FrameTop(wxWindow* frame)
{
    const std::vector<unsigned long> v = WindowProperty(frame, "_NET_FRAME_EXTENTS", 4, XA_CARDINAL);
    // The extents come as left, right, top, bottom. A frame without a title bar can give 0, while
    // -1 means the manager has set nothing.
    return v.size() == 4 ? static_cast<long>(v[2]) : -1;
}

long WindowOpacity(wxWindow* frame)
{
    const std::vector<unsigned long> v = WindowProperty(frame, "_NET_WM_WINDOW_OPACITY", 1, XA_CARDINAL);
    // The mask drops sign extension, so full opacity reads as 4294967295 and stays apart from -1
    // for unset.
    return v.size() == 1 ? static_cast<long>(v[0] & 0xFFFFFFFFul) : -1;
}

std::vector<std::string> NetWmState(wxWindow* frame)
{
    std::vector<std::string> out;
    for (unsigned long atom : WindowProperty(frame, "_NET_WM_STATE", 64, XA_ATOM))
    {
        // Each name is a round trip to the server and belongs to Xlib until freed; an atom without
        // a name becomes an empty string, so the count still matches the property.
        char* name = XGetAtomName(Dpy(frame), atom);
        out.emplace_back(name ? name : "");
        if (name)
            XFree(name);
    }
    return out;
}
