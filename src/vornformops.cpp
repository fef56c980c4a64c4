// The operations through which the command modules act on a form.
#include "vornform.h"

#include "app.h"
#include "bmpimage.h"
#include "builder_package/packageform.h"
#include "cocoahelper.h"
#include "commandcentre.h"
#include "flashhost/flashinstance.h"
#include "flashhost/flashviewosx.h"

#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kShakeStep = 2;
constexpr int kShakeWaitMs = 10;

// A menu bar that stays hidden while it holds no menus, so an empty bar never
// takes rows away from the movie.
class FormMenuBar : public wxMenuBar
{
public:
    bool Append(wxMenu* menu, const wxString& title) override
    {
        const bool ok = wxMenuBar::Append(menu, title);
        Follow();
        return ok;
    }
    bool Insert(size_t pos, wxMenu* menu, const wxString& title) override
    {
        const bool ok = wxMenuBar::Insert(pos, menu, title);
        Follow();
        return ok;
    }
    wxMenu* Remove(size_t pos) override
    {
        wxMenu* menu = wxMenuBar::Remove(pos);
        Follow();
        return menu;
    }
    void Follow()
    {
        const bool wanted = GetMenuCount() > 0;
        if (wanted == IsShown())
            return;
        Show(wanted);
        if (wxFrame* frame = GetFrame())
            frame->SendSizeEvent();
    }
};

int FormKind(const CPackageForm* record) { return record ? record->m_kind : 0; }

// The decorations and functions the frame's style asks for, worked out as
// the frame does when it is created, so a change after creation looks the
// same as that style given at creation.
void StyleToGdk(long style, int& decor, int& func)
{
    decor = 0;
    func = 0;
    if (style & (wxSIMPLE_BORDER | wxBORDER_NONE))
        return;
    decor = GDK_DECOR_BORDER;
    func = GDK_FUNC_MOVE;
    if (style & wxCAPTION)
        decor |= GDK_DECOR_TITLE;
    if (style & wxSYSTEM_MENU)
    {
        func |= GDK_FUNC_CLOSE;
        decor |= GDK_DECOR_MENU;
    }
    if (style & wxMINIMIZE_BOX)
    {
        func |= GDK_FUNC_MINIMIZE;
        decor |= GDK_DECOR_MINIMIZE;
    }
    if (style & wxMAXIMIZE_BOX)
    {
        func |= GDK_FUNC_MAXIMIZE;
        decor |= GDK_DECOR_MAXIMIZE;
    }
    if (style & wxRESIZE_BORDER)
    {
        func |= GDK_FUNC_RESIZE;
        decor |= GDK_DECOR_RESIZEH;
    }
}

GdkWindow* GdkOf(wxWindow* window)
{
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    return widget ? gtk_widget_get_window(widget) : nullptr;
}

// How long a move asked for counts as the frame's position while the window
// manager has not carried it out yet.
constexpr long long kMovePendingMs = 1000;
// How long the window manager may take to tell the size of its frame.
constexpr long long kFrameAnswerMs = 500;

long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The toolkit skips a move to where it believes the frame already is, so the
// request goes to the window manager in any case. The target counts from
// before the move, so the move event it sends at once reports it.
void MoveFrame(VornForm* form, int x, int y)
{
    form->m_moveTarget = wxPoint(x, y);
    form->m_moveUntilMs = NowMs() + kMovePendingMs;
    form->Move(x, y);
    if (GtkWidget* widget = static_cast<GtkWidget*>(form->GetHandle()))
        gtk_window_move(GTK_WINDOW(widget), x, y);
}

bool IsFixedSize(wxWindow* frame)
{
    GtkWidget* widget = static_cast<GtkWidget*>(frame->GetHandle());
    return widget && GTK_IS_WINDOW(widget) && !gtk_window_get_resizable(GTK_WINDOW(widget));
}

// A fixed-size frame takes a new outer size as a client size, the frame
// and bars it has around that staying as they are.
void ResizeFrame(VornForm* form, int width, int height)
{
    if (!IsFixedSize(form))
    {
        form->SetSize(width, height);
        return;
    }
    const wxSize around = form->GetSize() - form->GetClientSize();
    form->SetFormClientSize(wxSize(width - around.x, height - around.y));
}

void Flush(wxWindow* window)
{
    if (GdkWindow* gdk = GdkOf(window))
        gdk_display_flush(gdk_window_get_display(gdk));
}

// The X window is shaped directly: the toolkit applies a shape only while
// the window is not yet shown.
void ApplyShape(wxWindow* window, const wxRegion& region)
{
    GdkWindow* gdk = GdkOf(window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    const Window xid = GDK_WINDOW_XID(gdk);
    if (region.IsEmpty())
    {
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
    }
    else
    {
        std::vector<XRectangle> rects;
        for (wxRegionIterator it(region); it; ++it)
            rects.push_back(XRectangle{static_cast<short>(it.GetX()), static_cast<short>(it.GetY()),
                                       static_cast<unsigned short>(it.GetW()),
                                       static_cast<unsigned short>(it.GetH())});
        XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                                ShapeSet, Unsorted);
    }
    XFlush(display);
}

bool LoadMaskRegion(const wxString& path, wxRegion& region)
{
    wxImage image;
    if (!LoadBmpFile(path, image))
        return false;
    region = VornForm::MaskRegion(image);
    return true;
}

void AppendEscaped(wxString& out, const wxString& text, bool quote)
{
    for (wxUniChar c : text)
    {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (quote && c == '"')
            out += "&quot;";
        else
            out += c;
    }
}
} // namespace

// The toolkit's own figure subtracts one remembered frame size per kind of
// frame, which is wrong when another form of that kind has no title bar.
wxPoint VornForm::FramePosition()
{
    GdkWindow* gdk = GdkOf(this);
    if (!gdk || !gdk_window_is_viewable(gdk))
        return GetPosition();
    GdkRectangle rect;
    gdk_window_get_frame_extents(gdk, &rect);
    const wxPoint at(rect.x, rect.y);
    if (m_moveUntilMs != 0 && at != m_moveTarget && NowMs() < m_moveUntilMs)
        return m_moveTarget;
    m_moveUntilMs = 0;
    return at;
}

void VornForm::DoSetSize(int x, int y, int width, int height, int sizeFlags)
{
    const bool keepX = x == wxDefaultCoord && !(sizeFlags & wxSIZE_ALLOW_MINUS_ONE);
    const bool keepY = y == wxDefaultCoord && !(sizeFlags & wxSIZE_ALLOW_MINUS_ONE);
    const wxPoint target(keepX ? m_x : x, keepY ? m_y : y);
    if (target != wxPoint(m_x, m_y))
    {
        m_moveTarget = target;
        m_moveUntilMs = NowMs() + kMovePendingMs;
    }
    wxFrame::DoSetSize(x, y, width, height, sizeFlags);
}

VornForm::FrameSize VornForm::AskFrameSize()
{
    FrameSize frame;
    GtkWidget* widget = static_cast<GtkWidget*>(GetHandle());
    if (!widget)
        return frame;
    // The toolkit hands the frame's decorations to the window manager when
    // the client area is realised.
    GtkWidget* client = m_wxwindow ? m_wxwindow : widget;
    if (!gtk_widget_get_realized(client))
        gtk_widget_realize(client);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk) ||
        !gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(gdk),
                                             gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
        return frame;
    GdkDisplay* gdkDisplay = gdk_window_get_display(gdk);
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    const Window xid = GDK_WINDOW_XID(gdk);
    const Atom extents = gdk_x11_get_xatom_by_name_for_display(gdkDisplay, "_NET_FRAME_EXTENTS");

    // The manager sizes its frame by whether the window can be resized,
    // which the toolkit tells it only when it shows the window.
    if (IsFixedSize(this))
    {
        XSizeHints hints{};
        hints.flags = PMinSize | PMaxSize;
        hints.min_width = hints.max_width = std::max(1, GetClientSize().x);
        hints.min_height = hints.max_height = std::max(1, GetClientSize().y);
        XSetWMNormalHints(display, xid, &hints);
    }
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = xid;
    request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gdkDisplay, "_NET_REQUEST_FRAME_EXTENTS");
    request.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &request);
    XFlush(display);
    // The manager answers by setting the property; only that is read here,
    // so no event of the toolkit runs while the form is half made.
    const long long until = NowMs() + kFrameAnswerMs;
    do
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        gdk_x11_display_error_trap_push(gdkDisplay);
        const int rc = XGetWindowProperty(display, xid, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                          &after, &data);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        const bool answered = rc == Success && type == XA_CARDINAL && format == 32 && count == 4 && data;
        if (answered)
        {
            const long* v = reinterpret_cast<const long*>(data);
            frame.left = static_cast<int>(v[0]);
            frame.right = static_cast<int>(v[1]);
            frame.top = static_cast<int>(v[2]);
            frame.bottom = static_cast<int>(v[3]);
        }
        if (data)
            XFree(data);
        if (answered)
            return frame;
        wxMilliSleep(2);
    } while (NowMs() < until);
    return frame;
}

void VornForm::SetFormClientSize(const wxSize& client)
{
    SetClientSize(client);
    // The toolkit sets a fixed-size frame's client request from its cached
    // client size, which is stale when the outer size did not change: the
    // window would come out 1x1.
    if (IsFixedSize(this) && m_wxwindow)
        gtk_widget_set_size_request(m_wxwindow, std::max(1, client.x), std::max(1, client.y));
}

void VornForm::show() { Show(true); }
void VornForm::hide() { Show(false); }
bool VornForm::get_visible() { return IsShown(); }
void VornForm::set_visible(bool visible) { Show(visible); }

int32_t VornForm::get_x() { return FramePosition().x; }
int32_t VornForm::get_y() { return FramePosition().y; }
void VornForm::set_x(int32_t x) { MoveFrame(this, x, get_y()); }
void VornForm::set_y(int32_t y) { MoveFrame(this, get_x(), y); }
int32_t VornForm::get_width() { return GetSize().x; }
int32_t VornForm::get_height() { return GetSize().y; }
void VornForm::set_width(int32_t width) { ResizeFrame(this, width, GetSize().y); }
void VornForm::set_height(int32_t height) { ResizeFrame(this, GetSize().x, height); }

void VornForm::constraints(int32_t a, int32_t b, int32_t c, int32_t d)
{
    SetMinSize(wxSize(c, d));
    SetMaxSize(wxSize(a, b));
}

wxString VornForm::get_title() { return GetTitle(); }
void VornForm::set_title(const wxString& title) { SetTitle(title); }
wxString VornForm::get_name() { return m_pForm ? wxString(m_pForm->m_name) : m_formName; }

wxString VornForm::get_windowState()
{
    if (IsIconized())
        return "min";
    return IsMaximized() ? "max" : "nor";
}

void VornForm::maximize() { Maximize(true); }
void VornForm::minimize() { Iconize(true); }

// The frame's own Restore only raises the window here; un-maximising has to
// be asked for.
void VornForm::restore()
{
    if (IsIconized())
        Iconize(false);
    else
        Maximize(false);
}

// The keyboard focus goes to the plug-in's view, which takes the movie's keys.
void VornForm::setFocus()
{
    Raise();
    wxWindow* view = m_pFlash ? static_cast<wxWindow*>(m_pFlash->GetWindowHandle()) : nullptr;
    if (view)
        view->SetFocus();
    else
        SetFocus();
}

void VornForm::showFullScreen(bool on) { ShowFullScreen(on, wxFULLSCREEN_ALL); }
void VornForm::showInScreen(int32_t) {}

// The frame re-applies only some style bits after creation; the caption and
// the buttons are handed to the window manager again here.
void VornForm::hideCaption(bool hide)
{
    SetWindowStyleFlag(hide ? GetWindowStyleFlag() & ~wxCAPTION : GetWindowStyleFlag() | wxCAPTION);
    const int closeOff = (m_gdkFunc & GDK_FUNC_CLOSE) ? 0 : GDK_FUNC_CLOSE;
    StyleToGdk(GetWindowStyleFlag(), m_gdkDecor, m_gdkFunc);
    m_gdkFunc &= ~closeOff; // a close button turned off stays off
    if (GdkWindow* gdk = GdkOf(this))
    {
        gdk_window_set_decorations(gdk, GdkWMDecoration(m_gdkDecor));
        gdk_window_set_functions(gdk, GdkWMFunction(m_gdkFunc));
    }
}

void VornForm::set_showMaxBtn(bool show)
{
    SetWindowStyleFlag(show ? GetWindowStyleFlag() | wxMAXIMIZE_BOX : GetWindowStyleFlag() & ~wxMAXIMIZE_BOX);
    hideCaption(!HasFlag(wxCAPTION));
}

void VornForm::set_showMinBtn(bool show)
{
    SetWindowStyleFlag(show ? GetWindowStyleFlag() | wxMINIMIZE_BOX : GetWindowStyleFlag() & ~wxMINIMIZE_BOX);
    hideCaption(!HasFlag(wxCAPTION));
}

void VornForm::set_showSysBtn(bool show) { EnableCloseButton(show); }

void VornForm::SetWindowStaysOnTop(bool onTop)
{
    SetWindowStyleFlag(onTop ? GetWindowStyleFlag() | wxSTAY_ON_TOP : GetWindowStyleFlag() & ~wxSTAY_ON_TOP);
}

int32_t VornForm::get_alpha() { return FormKind(m_pForm) == 1 ? m_currentAlpha : 255; }

void VornForm::set_alpha(int32_t alpha)
{
    if (FormKind(m_pForm) != 1)
        return;
    m_currentAlpha = alpha & 0xFF;
    SetAlpha(m_currentAlpha);
}

// Each move is flushed at once: the event loop does not run while this
// thread waits, and buffered moves would never show.
void VornForm::shake(int32_t count)
{
    const wxPoint start = FramePosition();
    for (int32_t i = 0; i < count; ++i)
    {
        MoveFrame(this, start.x + kShakeStep, start.y + kShakeStep);
        Flush(this);
        wxMilliSleep(kShakeWaitMs);
        MoveFrame(this, start.x - kShakeStep, start.y - kShakeStep);
        Flush(this);
        wxMilliSleep(kShakeWaitMs);
    }
    MoveFrame(this, start.x, start.y);
    Flush(this);
}

// Only the moves go to the main thread, so the windows stay live while the
// worker waits.
void VornForm::ShakeFromWorker(int formId, int32_t count)
{
    CommandCentre& centre = CommandCentre::GetSingleton();
    wxPoint start;
    if (!CallOnMainThread(
            [&]
            {
                VornForm* form = centre.FormById(formId);
                if (form)
                    start = form->FramePosition();
                return form != nullptr;
            },
            false))
        return;
    auto moveTo = [&](int x, int y)
    {
        return CallOnMainThread(
            [&]
            {
                VornForm* form = centre.FormById(formId);
                if (form)
                {
                    MoveFrame(form, x, y);
                    Flush(form);
                }
                return form != nullptr;
            },
            false);
    };
    for (int32_t i = 0; i < count; ++i)
    {
        if (!moveTo(start.x + kShakeStep, start.y + kShakeStep))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kShakeWaitMs));
        if (!moveTo(start.x - kShakeStep, start.y - kShakeStep))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kShakeWaitMs));
    }
    moveTo(start.x, start.y);
}

void VornForm::showStatusBar()
{
    wxStatusBar* bar = GetStatusBar();
    if (!bar)
        bar = CreateStatusBar(1, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE, static_cast<int>(m_formId) + 1000,
                              "status_line");
    if (bar && !bar->IsShown())
    {
        bar->Show();
        SendSizeEvent();
    }
}

void VornForm::hideStatusBar()
{
    wxStatusBar* bar = GetStatusBar();
    if (bar && bar->IsShown())
    {
        bar->Hide();
        SendSizeEvent();
    }
}

void VornForm::setStatusBarText(const wxString& text)
{
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(text, 0);
}

namespace
{
// Unions rectangles pairwise, as a binary counter does, so that n of them
// cost n log n steps: adding each to one growing region costs n squared,
// which a mask of alternating pixels turns into hours.
class RegionBuilder
{
public:
    void Add(int x, int y, int width)
    {
        wxRegion part(x, y, width, 1);
        int level = 0;
        while (!m_parts.empty() && m_parts.back().first == level)
        {
            part.Union(m_parts.back().second);
            m_parts.pop_back();
            ++level;
        }
        m_parts.emplace_back(level, part);
    }
    wxRegion Take()
    {
        wxRegion all;
        while (!m_parts.empty())
        {
            all.Union(m_parts.back().second);
            m_parts.pop_back();
        }
        return all;
    }

private:
    std::vector<std::pair<int, wxRegion>> m_parts;
};
} // namespace

wxRegion VornForm::MaskRegion(const wxImage& image)
{
    if (!image.IsOk())
        return wxRegion();
    const unsigned char* rgb = image.GetData();
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (!rgb)
        return wxRegion();
    RegionBuilder region;
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* row = rgb + static_cast<size_t>(y) * width * 3;
        int x = 0;
        while (x < width)
        {
            while (x < width && !(row[x * 3] | row[x * 3 + 1] | row[x * 3 + 2]))
                ++x;
            const int from = x;
            while (x < width && (row[x * 3] | row[x * 3 + 1] | row[x * 3 + 2]))
                ++x;
            if (x > from)
                region.Add(from, y, x - from);
        }
    }
    return region.Take();
}

void VornForm::ShapeWindow(wxWindow* frame, const wxRegion& region)
{
    GtkWidget* widget = static_cast<GtkWidget*>(frame->GetHandle());
    if (widget && !gtk_widget_get_realized(widget))
        gtk_widget_realize(widget);
    ApplyShape(frame, region);
}

void VornForm::showMask(const wxString& path) { addMask(0, 0, path); }

void VornForm::addMask(int32_t x, int32_t y, const wxString& path)
{
    if (FormKind(m_pForm) != 2)
        return;
    wxRegion region;
    if (!LoadMaskRegion(path, region))
        return;
    region.Offset(x, y);
    m_mask = region;
    ApplyShape(this, m_mask);
}

void VornForm::hideMask()
{
    if (FormKind(m_pForm) != 2)
        return;
    ApplyShape(this, wxRegion());
}

void VornForm::startDrag() { CocoaHelper::GetSingleton().SetWindowCanDrag(this, true); }
void VornForm::stopDrag() { CocoaHelper::GetSingleton().SetWindowCanDrag(this, false); }

void VornForm::dndEnable()
{
    if (auto* view = dynamic_cast<FlashViewOSX*>(m_pFlash))
        view->EnableDnd(true);
}

void VornForm::dndDisable()
{
    if (auto* view = dynamic_cast<FlashViewOSX*>(m_pFlash))
        view->EnableDnd(false);
}

void VornForm::close()
{
    if (App::GetSingleton().m_exitHandlerOn && m_formId != 0)
        Show(false);
    else
        Close(false);
}

wxMenuBar* VornForm::GetMenu()
{
    if (!GetMenuBar())
    {
        auto* bar = new FormMenuBar;
        SetMenuBar(bar);
        bar->Follow();
    }
    return GetMenuBar();
}

bool VornForm::goToFrame(int32_t frame) { return m_pFlash && m_pFlash->GotoFrame(frame); }

void VornForm::goToLabel(const wxString& label)
{
    if (m_pFlash)
        m_pFlash->TGotoLabel("/", label);
}

wxString VornForm::GetVariable(const wxString& name)
{
    wxString value;
    if (!m_pFlash || !m_pFlash->GetVariable(name, value))
        return wxString();
    return value;
}

bool VornForm::SetVariable(const wxString& name, const wxString& value)
{
    return m_pFlash && m_pFlash->SetVariable(name, value);
}

bool VornForm::LoadMovie(int32_t level, const wxString& url) { return m_pFlash && m_pFlash->LoadMovie(level, url); }

// Tokens and the name are escaped, so text from outside cannot change the
// request's structure; the player unescapes them again.
wxString VornForm::BuildCallFunctionRequest(const wxString& function, const wxString& arguments,
                                            const wxString& delimiters)
{
    wxString request = "<invoke name=\"";
    AppendEscaped(request, function, true);
    request += "\" returntype=\"xml\"><arguments>";
    wxStringTokenizer tokens(arguments, delimiters);
    while (tokens.HasMoreTokens())
    {
        request += "<string>";
        AppendEscaped(request, tokens.GetNextToken(), false);
        request += "</string>";
    }
    request += "</arguments></invoke>";
    return request;
}

void VornForm::callFunction(const wxString& function, const wxString& arguments, const wxString& delimiters)
{
    if (m_pFlash)
        m_pFlash->CallFunction(BuildCallFunctionRequest(function, arguments, delimiters));
}

wxString VornForm::callFunction2(const wxString& request)
{
    return m_pFlash ? m_pFlash->CallFunction(request) : wxString();
}
