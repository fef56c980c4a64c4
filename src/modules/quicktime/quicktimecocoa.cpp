/*
 * Plays a movie in an X window placed inside a child window of the form's plug-in view. open
 * creates a hidden View, lets it make the X window, hands that to platform::Movie::FromFile and
 * keeps and shows the view only if a movie came back. Later calls go through view() and movie();
 * once these give null, setters do nothing and getters answer -1, false or 0. The view belongs to
 * its parent and is held here by a weak reference, so it can vanish at any time between calls.
 */
#include "modules/quicktime/quicktimecocoa.h"

#include "platform/movie/movie.h"
#include "vornformosx.h"

#include <wx/dcclient.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

// The view keeps its frame as the movie set it (any size, also none); the
// window shows as much of it as a window can. The movie draws into an X
// window of our own inside it, which the toolkit does not know and so never
// paints over.
class QuickTimeCocoa::View : public wxWindow
{
public:
    // The base is built empty so that the background style and the hidden state are in place
    // before Create makes the native window. ClampedSize reads m_frame, which the initialiser list
    // has already set.
    View(wxWindow* parent, const wxRect& frame) : m_frame(frame)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Hide(); // created hidden: shown once it has a movie
        Create(parent, wxID_ANY, frame.GetPosition(), ClampedSize(), wxBORDER_NONE);
        Bind(wxEVT_PAINT, &View::OnPaint, this);
    }
    // The movie stops before its window goes.
    ~View() override
    {
        // Members are destroyed after the destructor body, so without this reset the movie would
        // still be drawing when its window is destroyed below.
        m_movie.reset();
        if (m_videoWindow)
        {
            // Gone already if the server took it with its parent.
            gdk_x11_display_error_trap_push(m_gdkDisplay);
            // Destroying a window that is gone raises an X error, which outside a trap would end
            // the program.
            XDestroyWindow(m_display, m_videoWindow);
            gdk_x11_display_error_trap_pop_ignored(m_gdkDisplay);
        }
    }

    // The X window the movie draws into; 0 when there is none.
    unsigned long VideoWindow()
    {
        // Made once and then reused, so load() puts the next movie into the same window.
        if (m_videoWindow)
            return m_videoWindow;
        // A hidden widget may not be realised yet, and before that it has no GdkWindow to hang the
        // X window on.
        gtk_widget_realize(GetHandle());
        GdkWindow* window = GTKGetDrawingWindow();
        // GDK can keep child windows without an X counterpart; this one needs a real one to serve
        // as parent.
        if (!window || !gdk_window_ensure_native(window))
            return 0;
        m_gdkDisplay = gdk_window_get_display(window);
        m_display = GDK_WINDOW_XDISPLAY(window);
        const wxSize size = ClampedSize();
        // X refuses a window with a width or height of 0, hence the clamped size: a 0 by 240 frame
        // makes a 1 by 240 window.
        m_videoWindow =
            XCreateSimpleWindow(m_display, GDK_WINDOW_XID(window), 0, 0, static_cast<unsigned>(size.x),
                                static_cast<unsigned>(size.y), 0, 0, BlackPixel(m_display, DefaultScreen(m_display)));
        // Mapping it now does not show it yet: an X window stays unseen while its parent is
        // unmapped. The flush sends the buffered requests before the id is handed out.
        XMapWindow(m_display, m_videoWindow);
        XFlush(m_display);
        return m_videoWindow;
    }

    platform::Movie* GetMovie() const { return m_movie.get(); }
    // Takes ownership; a movie that was here before is destroyed.
    void SetMovie(std::unique_ptr<platform::Movie> movie) { m_movie = std::move(movie); }

    const wxRect& Frame() const { return m_frame; }
    void SetFrame(const wxRect& frame)
    {
        // Compared before m_frame is overwritten. A mere move skips the resizing below, since the
        // X window travels with its parent.
        const bool resized = frame.GetSize() != m_frame.GetSize();
        m_frame = frame;
        const wxSize size = ClampedSize();
        // Without the flag wxWidgets reads -1 as "leave unchanged", so a frame at x = -1 would not
        // move there.
        SetSize(frame.x, frame.y, size.x, size.y, wxSIZE_ALLOW_MINUS_ONE);
        if (resized && m_videoWindow)
        {
            XResizeWindow(m_display, m_videoWindow, static_cast<unsigned>(size.x), static_cast<unsigned>(size.y));
            XFlush(m_display);
        }
        // The movie is told the frame as requested, not the clamped size: for width 0 the windows
        // are 1 wide and the movie gets 0.
        if (resized && m_movie)
            m_movie->SetSize(frame.width, frame.height);
        ShowFrame();
    }

    bool Hidden() const { return m_hidden; }
    void SetHidden(bool hidden)
    {
        // Keeps the request apart from the area test in ShowFrame. A view asked to show with width
        // 0 appears once SetFrame gives it an area; a hidden one stays hidden through any resize.
        m_hidden = hidden;
        ShowFrame();
    }

private:
    wxSize ClampedSize() const { return wxSize(std::max(m_frame.width, 1), std::max(m_frame.height, 1)); }
    // A frame without area shows nothing.
    void ShowFrame() { Show(!m_hidden && m_frame.width > 0 && m_frame.height > 0); }

    // The movie's own window covers all of it.
    void OnPaint(wxPaintEvent&) { wxPaintDC dc(this); }

    // As requested, never clamped; the position and size getters answer from it.
    wxRect m_frame;
    bool m_hidden = true;
    // Set together with m_display in VideoWindow(), and used only when m_videoWindow is not 0.
    GdkDisplay* m_gdkDisplay = nullptr;
    Display* m_display = nullptr;
    Window m_videoWindow = 0;
    std::unique_ptr<platform::Movie> m_movie;
};

// The cast holds because open is the one place that stores a window in m_view, and it stores a
// View. The weak reference turns null when that window is destroyed.
QuickTimeCocoa::View* QuickTimeCocoa::view() const { return static_cast<View*>(m_view.get()); }

platform::Movie* QuickTimeCocoa::movie() const { return view() ? view()->GetMovie() : nullptr; }

// Tells three cases without a view apart: never opened leaves m_hadView false, close() sets
// m_closed, and what remains is a view destroyed along with its parent.
bool QuickTimeCocoa::viewDied() const { return m_hadView && !m_closed && !m_view; }

bool QuickTimeCocoa::open(wxWindow* form, int x, int y, int width, int height, const wxString& path)
{
    wxWindow* parent = form ? PluginViewOf(form) : nullptr;
    if (!parent)
        return false;
    auto* view = new View(parent, wxRect(x, y, width, height));
    auto movie = platform::Movie::FromFile(path, view->VideoWindow(), width, height);
    if (!movie)
    {
        // m_view is not set yet, so after a failed open the object counts as never opened and
        // viewDied() stays false.
        view->Destroy();
        return false;
    }
    // The movie goes in before the view is shown, so an empty view never appears.
    view->SetMovie(std::move(movie));
    view->SetHidden(false);
    m_view = view;
    m_hadView = true;
    return true;
}

bool QuickTimeCocoa::load(const wxString& path)
{
    View* v = view();
    if (!v)
        return false;
    // The new movie is created while the old one is still in place, so a file that fails to open
    // costs nothing. Volume, mute and position are not carried over here.
    auto movie = platform::Movie::FromFile(path, v->VideoWindow(), v->Frame().width, v->Frame().height);
    if (!movie)
        return false;
    v->SetMovie(std::move(movie));
    return true;
}

void QuickTimeCocoa::close()
{
    if (View* v = view())
    {
        // Marked and forgotten before Destroy, so the end of the view is not taken for the form's
        // doing and no method can reach it any more.
        m_closed = true;
        m_view = nullptr;
        v->Destroy();
    }
}

void QuickTimeCocoa::show() { set_visible(true); }

void QuickTimeCocoa::hide() { set_visible(false); }

void QuickTimeCocoa::set_visible(bool visible)
{
    if (View* v = view())
        v->SetHidden(!visible);
}

bool QuickTimeCocoa::get_visible()
{
    View* v = view();
    // The requested state, not what is on screen: a view with width 0 can still answer true.
    return v && !v->Hidden();
}

// There is no controller bar to show: the request is taken as done.
bool QuickTimeCocoa::showControl() { return view() != nullptr; }

bool QuickTimeCocoa::hideControl() { return view() != nullptr; }

bool QuickTimeCocoa::play()
{
    platform::Movie* m = movie();
    if (m)
        m->Play();
    // The pointer becomes the bool: true means there was a movie to tell, not that playback
    // started.
    return m;
}

bool QuickTimeCocoa::stop()
{
    platform::Movie* m = movie();
    if (m)
        m->Pause();
    return m;
}

bool QuickTimeCocoa::pause() { return stop(); }

bool QuickTimeCocoa::mute(bool muted)
{
    platform::Movie* m = movie();
    if (m)
        m->SetMuted(muted);
    return m;
}

float QuickTimeCocoa::get_volume()
{
    platform::Movie* m = movie();
    return m ? m->Volume() : 0.0f;
}

void QuickTimeCocoa::set_volume(float volume)
{
    if (platform::Movie* m = movie())
        m->SetVolume(volume);
}

// Times in the movie's own time-scale units, low 32 bits.
int32_t QuickTimeCocoa::get_duration()
{
    platform::Movie* m = movie();
    // The double cast keeps the low 32 bits and reads them as signed: 3000000000 units come out as
    // -1294967296. Without a movie the answer is -1.
    return m ? static_cast<int32_t>(static_cast<uint32_t>(m->Duration())) : -1;
}

int32_t QuickTimeCocoa::get_position()
{
    platform::Movie* m = movie();
    return m ? static_cast<int32_t>(static_cast<uint32_t>(m->Position())) : -1;
}

bool QuickTimeCocoa::set_position(int position)
{
    platform::Movie* m = movie();
    if (m)
        m->Seek(position);
    return m;
}

int32_t QuickTimeCocoa::get_x() { return view() ? view()->Frame().x : -1; }

int32_t QuickTimeCocoa::get_y() { return view() ? view()->Frame().y : -1; }

int32_t QuickTimeCocoa::get_width() { return view() ? view()->Frame().width : -1; }

int32_t QuickTimeCocoa::get_height() { return view() ? view()->Frame().height : -1; }

void QuickTimeCocoa::SetFrameField(int wxRect::*field, int value)
{
    if (View* v = view())
    {
        // Works on a copy, because SetFrame compares the new frame with the stored one. set_x(10)
        // alters x alone and so only moves the view; set_width(320) also resizes the movie.
        wxRect frame = v->Frame();
        frame.*field = value;
        v->SetFrame(frame);
    }
}

void QuickTimeCocoa::set_x(int x) { SetFrameField(&wxRect::x, x); }

void QuickTimeCocoa::set_y(int y) { SetFrameField(&wxRect::y, y); }

void QuickTimeCocoa::set_width(int width) { SetFrameField(&wxRect::width, width); }

void QuickTimeCocoa::set_height(int height) { SetFrameField(&wxRect::height, height); }
