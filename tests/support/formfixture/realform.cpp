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
    m_record.m_name = std::wstring(name.begin(), name.end());
    m_record.m_kind = kind;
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
    const std::string movie = swf::Builder().Version(10).End().Fws();
    m_view->LoadSwfFromRam(movie.data(), static_cast<unsigned>(movie.size()));
    Show(true);
}

RealForm::~RealForm() { Teardown(); }

void RealForm::Teardown()
{
    CommandCentre::GetSingleton().RemoveForm(m_formId);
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
    Teardown();
    Destroy();
}

bool PumpFor(const std::function<bool()>& pred, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
    PumpFor([] { return false; }, ms);
}

void DestroyAllWindows()
{
    std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* w : windows)
    {
        if (auto* form = dynamic_cast<RealForm*>(w))
            form->Teardown();
        w->Destroy();
    }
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
    GtkWidget* w = static_cast<GtkWidget*>(frame->GetHandle());
    return GDK_WINDOW_XDISPLAY(gtk_widget_get_window(w));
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
    Display* d = Dpy(frame);
    XSync(d, False);
    Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long result = -1;
    if (XGetWindowProperty(d, XidOf(frame), hints, 0, 5, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data && n > static_cast<unsigned long>(field))
        result = reinterpret_cast<long*>(data)[field];
    if (data)
        XFree(data);
    return result;
}

std::vector<wxRect> ShapeRectangles(wxWindow* frame)
{
    Display* d = Dpy(frame);
    XSync(d, False);
    int count = 0, ordering = 0;
    std::vector<wxRect> out;
    XRectangle* r = XShapeGetRectangles(d, XidOf(frame), ShapeBounding, &count, &ordering);
    for (int i = 0; r && i < count; ++i)
        out.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
    if (r)
        XFree(r);
    return out;
}

long FrameTop(wxWindow* frame)
{
    Display* d = Dpy(frame);
    XSync(d, False);
    Atom prop = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long result = -1;
    if (XGetWindowProperty(d, XidOf(frame), prop, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 4)
        result = static_cast<long>(reinterpret_cast<unsigned long*>(data)[2]);
    if (data)
        XFree(data);
    return result;
}

long WindowOpacity(wxWindow* frame)
{
    Display* d = Dpy(frame);
    XSync(d, False);
    Atom prop = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long result = -1;
    if (XGetWindowProperty(d, XidOf(frame), prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && n == 1)
        result = static_cast<long>(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul);
    if (data)
        XFree(data);
    return result;
}

std::vector<std::string> NetWmState(wxWindow* frame)
{
    Display* d = Dpy(frame);
    XSync(d, False);
    Atom prop = XInternAtom(d, "_NET_WM_STATE", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::vector<std::string> out;
    if (XGetWindowProperty(d, XidOf(frame), prop, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
            Success &&
        data)
    {
        for (unsigned long i = 0; i < n; ++i)
        {
            char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
            out.emplace_back(name);
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    return out;
}
