/*
 * Produces small test movies by running textual GStreamer pipelines to their end, and reads back
 * what the X server shows of a view. The makers join picture pieces through a concat element named
 * c and hand the whole text to RunToEnd. On the reading side a wx view is reduced to its X window
 * id, which is then examined over a separate display connection with X errors ignored. Pixels
 * become 8-bit colours, and ColoursAcross condenses a row of them into seven letters that tests
 * can compare.
 */
#include "movies.h"

#include "flashhost/flashviewosx.h"
#include "vornform.h"

#include <wx/window.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gst/gst.h>

#include <memory>

namespace
{
// Runs the pipeline to its end; empty on success, else why not.
std::string RunToEnd(const std::string& description)
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return "GStreamer does not start";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline)
    {
        std::string why = error ? error->message : "no pipeline";
        g_clear_error(&error);
        return why;
    }
    // GStreamer can return a pipeline and still set an error for a recoverable problem, so the
    // error is freed on this path too.
    g_clear_error(&error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks until the stream ends or fails, for at most 60 seconds; a null message means the time
    // ran out.
    GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    std::string why;
    if (!end)
        why = "the movie took too long";
    else if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR)
    {
        GError* e = nullptr;
        gst_message_parse_error(end, &e, nullptr);
        why = e ? e->message : "error";
        g_clear_error(&e);
    }
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes; this also stops
    // the streaming threads and closes the output file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return why;
}

std::string FileSink(const std::string& path)
{
    // Escaping and the quotes around it keep a path with spaces, such as "two seconds.mp4", one
    // value in the pipeline text.
    gchar* location = g_strescape(path.c_str(), nullptr);
    const std::string sink = "filesink location=\"" + std::string(location) + "\"";
    g_free(location);
    return sink;
}

std::string Frames(const char* pattern, int frames)
{
    // The closing "c. " links this source to the concat element, and its trailing space lets calls
    // be strung together. The pieces play in the order they are written; at 25 frames a second, 10
    // frames last 0.4 s.
    return "videotestsrc pattern=" + std::string(pattern) + " num-buffers=" + std::to_string(frames) +
           " ! video/x-raw,width=" + std::to_string(kMovieWidth) + ",height=" + std::to_string(kMovieHeight) +
           ",framerate=25/1 ! c. ";
}
} // namespace

std::string MakeTestMovie(const std::string& path, int seconds, unsigned timeScale)
{
    // The picture has 25 + (seconds - 1) * 25 frames, so 50 for 2 seconds. At 44100 samples a
    // second a buffer of 441 lasts 10 ms, hence 100 buffers a second for a tone of equal length. A
    // key frame at least every 5 frames keeps seek points within 0.2 s of each other.
    return RunToEnd("concat name=c ! videoconvert ! x264enc speed-preset=ultrafast key-int-max=5 bframes=0 "
                    "! mp4mux name=m movie-timescale=" + std::to_string(timeScale) + " ! " + FileSink(path) + " " +
                    Frames("smpte", 25) + Frames("blue", (seconds - 1) * 25) +
                    "audiotestsrc wave=sine freq=" + std::to_string(kMovieToneHz) +
                    " volume=0.5 samplesperbuffer=441 num-buffers=" + std::to_string(seconds * 100) +
                    " ! audioconvert ! avenc_aac ! m.");
}

std::string MakeStepsMovie(const std::string& path, StepsKind kind, unsigned timeScale)
{
    std::string encode;
    // Only the MP4 branch uses timeScale; the other two kinds ignore it.
    switch (kind)
    {
    case StepsKind::Mp4:
        encode = "x264enc speed-preset=ultrafast key-int-max=5 bframes=0 ! mp4mux movie-timescale=" +
                 std::to_string(timeScale);
        break;
    case StepsKind::WebM:
        encode = "vp8enc deadline=1 keyframe-max-dist=5 ! webmmux";
        break;
    case StepsKind::Ogg:
        encode = "theoraenc ! oggmux";
        break;
    }
    // Five pieces of 10 frames make 50 frames, or 2 s. Their order has to match kStepColours.
    return RunToEnd("concat name=c ! videoconvert ! " + encode + " ! " + FileSink(path) + " " +
                    Frames("white", 10) + Frames("red", 10) + Frames("green", 10) + Frames("blue", 10) +
                    Frames("smpte", 10));
}

std::vector<wxWindow*> ViewsOn(wxWindow* form)
{
    std::vector<wxWindow*> out;
    // A null form, another kind of window or a form without a plug-in view all end in an empty
    // list.
    auto* vorn = dynamic_cast<VornForm*>(form);
    auto* flash = vorn ? dynamic_cast<FlashViewOSX*>(vorn->GetFlashInstance()) : nullptr;
    if (!flash || !flash->GetView())
        return out;
    for (wxWindow* child : flash->GetView()->GetChildren())
        out.push_back(child);
    return out;
}

namespace
{
unsigned long XidOfView(wxWindow* view)
{
    GdkWindow* window = view->GTKGetDrawingWindow();
    // 0 stands for a view without an X window of its own; XPixels then stays empty and XViewable
    // answers false.
    return window && gdk_window_has_native(window) ? GDK_WINDOW_XID(window) : 0;
}

int Channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no lowest set bit, so the loop below would never end.
    if (!mask)
        return 0;
    int shift = 0;
    while (!(mask & 1))
    {
        mask >>= 1;
        ++shift;
    }
    // The shifted mask is also the channel's largest value, which scales the result to 0..255.
    // With mask 0xF800 the shift is 11 and the mask becomes 31, so a stored 16 gives 16 * 255 / 31
    // = 131.
    return static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
}

struct DisplayCloser
{
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Windows of another program can go while they are read: their errors are
// answers, not the end of the test (Xlib's handlers are per process).
int IgnoreError(Display*, XErrorEvent*) { return 0; }

class IgnoringErrors
{
public:
    explicit IgnoringErrors(Display* display) : m_display(display), m_old(XSetErrorHandler(IgnoreError)) {}
    ~IgnoringErrors()
    {
        // X errors arrive late. XSync waits for those of earlier requests while IgnoreError is
        // still installed; the display must therefore still be open, which is why callers declare
        // this object after it.
        XSync(m_display, False);
        XSetErrorHandler(m_old);
    }

private:
    Display* m_display;
    XErrorHandler m_old;
};
} // namespace

XPixels::XPixels(wxWindow* view) : XPixels(XidOfView(view)) {}

XPixels::XPixels(unsigned long xid)
{
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!xid || !display)
        return;
    IgnoringErrors ignoring(display.get());
    XWindowAttributes attributes;
    // Reading the image of a window that is not viewable is an X error, so such a window leaves
    // the object empty.
    if (!XGetWindowAttributes(display.get(), xid, &attributes) || attributes.map_state != IsViewable)
        return;
    XImage* image = XGetImage(display.get(), xid, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return;
    m_width = attributes.width;
    m_height = attributes.height;
    m_pixels.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
        {
            const unsigned long p = XGetPixel(image, x, y);
            m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = {
                Channel(p, image->red_mask), Channel(p, image->green_mask), Channel(p, image->blue_mask)};
        }
    XDestroyImage(image);
}

Rgb XPixels::At(int x, int y) const
{
    // Points outside read as black, including every point of an empty object.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

std::string ColoursAcross(const XPixels& pixels, double down)
{
    std::string out;
    const int y = static_cast<int>(pixels.Height() * down);
    for (int i = 0; i < 7; ++i)
    {
        // Samples column middles: at width 320 the first is x = 22 and the last x = 297. An empty
        // object gives "KKKKKKK", so only Empty tells it from a black picture.
        const Rgb c = pixels.At(static_cast<int>((i + 0.5) * pixels.Width() / 7), y);
        // Red counts 4, green 2 and blue 1 as an index into the letters; yellow is 4 + 2 = 6,
        // which is Y.
        const int key = (c.r > 128 ? 4 : 0) | (c.g > 128 ? 2 : 0) | (c.b > 128 ? 1 : 0);
        out += "KBGCRMYW"[key];
    }
    return out;
}

namespace
{
void Collect(Display* display, Window window, int width, int height, std::vector<unsigned long>& out)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable && a.width == width &&
        a.height == height)
        out.push_back(window);
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    // A window that vanished during the walk fails here and ends only its own branch.
    if (!XQueryTree(display, window, &root, &parent, &children, &n))
        return;
    for (unsigned int i = 0; i < n; ++i)
        Collect(display, children[i], width, height, out);
    if (children)
        XFree(children);
}
} // namespace

std::vector<unsigned long> XWindowsSized(int width, int height)
{
    std::vector<unsigned long> out;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (display)
    {
        IgnoringErrors ignoring(display.get());
        Collect(display.get(), DefaultRootWindow(display.get()), width, height, out);
    }
    return out;
}

bool XViewable(wxWindow* view)
{
    const unsigned long xid = XidOfView(view);
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    XWindowAttributes attributes;
    return xid && display && XGetWindowAttributes(display.get(), xid, &attributes) &&
           attributes.map_state == IsViewable;
}
