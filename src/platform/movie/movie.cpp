#include "platform/movie/movie.h"

#include "platform/movie/timescale.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace platform
{
struct Movie::State
{
    guintptr window = 0;
    std::atomic<bool> failed{false};  // an element posted an error
    std::atomic<bool> refused{false}; // an element would have reached the network
};

namespace
{
// How long a file may take to show its first frame before it counts as no movie.
constexpr auto kPrerollLimit = std::chrono::seconds(5);
// How long a seek may take to show its frame.
constexpr auto kSeekLimit = std::chrono::seconds(2);

// decodebin's answers to "autoplug-select" (its header is not installed).
enum AutoplugSelect
{
    kAutoplugTry = 0,
    kAutoplugSkip = 2,
};

bool InitGStreamer()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = gst_init_check(nullptr, nullptr, nullptr); });
    return ok;
}

bool KlassHas(GstElementFactory* factory, const char* word)
{
    const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    return klass && std::strstr(klass, word);
}

// Adaptive demuxers fetch their fragments and playlists themselves (some
// without any element the pipeline could see), and network demuxers open
// sockets: neither is ever plugged for a local file.
gint OnAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer)
{
    return KlassHas(factory, "Adaptive") || KlassHas(factory, "Network") ? kAutoplugSkip : kAutoplugTry;
}

bool IsFileUri(const gchar* uri)
{
    gchar* scheme = uri ? gst_uri_get_protocol(uri) : nullptr;
    const bool file = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
    g_free(scheme);
    return file;
}

// A bin that is given an address to open (playbin does this itself when a
// reference movie names one) is left with none, so it fails.
void OnUriSet(GObject* object, GParamSpec*, gpointer data)
{
    gchar* uri = nullptr;
    g_object_get(object, "uri", &uri, nullptr);
    if (uri && !IsFileUri(uri))
    {
        static_cast<Movie::State*>(data)->refused = true;
        g_object_set(object, "uri", nullptr, nullptr);
    }
    g_free(uri);
}

// Every element added anywhere in the pipeline, before it starts.
void OnElementSetup(GstElement*, GstElement* element, gpointer data)
{
    auto* state = static_cast<Movie::State*>(data);
    if (Movie::ReachesNetwork(element))
    {
        // Never started by its bin; the open (or the playing) fails.
        gst_element_set_locked_state(element, TRUE);
        state->refused = true;
        return;
    }
    // Bins are added again when playbin reuses them: watch each once.
    static const char* const kWatched = "kro-movie-watched";
    if (g_object_get_data(G_OBJECT(element), kWatched))
        return;
    g_object_set_data(G_OBJECT(element), kWatched, GINT_TO_POINTER(1));
    if (g_signal_lookup("autoplug-select", G_OBJECT_TYPE(element)))
        g_signal_connect(element, "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
    GParamSpec* uri = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "uri");
    if (uri && (uri->flags & G_PARAM_WRITABLE) && uri->value_type == G_TYPE_STRING)
        g_signal_connect(element, "notify::uri", G_CALLBACK(OnUriSet), state);
}

// Streaming threads: the sink gets our window; errors are noted; the rest,
// redirects of reference movies among them, is dropped unread.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* state = static_cast<Movie::State*>(data);
    if (gst_is_video_overlay_prepare_window_handle_message(message))
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message)), state->window);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        state->failed = true;
    gst_message_unref(message);
    return GST_BUS_DROP;
}

GstCaps* SizeCaps(int width, int height)
{
    // GST_TYPE_FRACTION reads a variable of the library, which is loaded only on first use.
    return gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, std::max(width, 1), "height", G_TYPE_INT,
                               std::max(height, 1), "pixel-aspect-ratio", gst_fraction_get_type(), 1, 1, nullptr);
}

// Scaler, size filter, converter and the X sink (Xvfb has no Xv, so no
// hardware scaling), as one sink for playbin.
GstElement* MakeVideoSink(int width, int height, GstElement** scaleCaps)
{
    GstElement* bin = gst_bin_new("moviesink");
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* xsink = gst_element_factory_make("ximagesink", nullptr);
    if (!scale || !caps || !convert || !xsink)
    {
        for (GstElement* e : {scale, caps, convert, xsink})
            if (e)
                gst_object_unref(e);
        gst_object_unref(bin);
        return nullptr;
    }
    g_object_set(scale, "add-borders", TRUE, nullptr);
    GstCaps* size = SizeCaps(width, height);
    g_object_set(caps, "caps", size, nullptr);
    gst_caps_unref(size);
    gst_bin_add_many(GST_BIN(bin), scale, caps, convert, xsink, nullptr);
    gst_element_link_many(scale, caps, convert, xsink, nullptr);
    GstPad* pad = gst_element_get_static_pad(scale, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    *scaleCaps = caps;
    return bin;
}

// Waits until the pipeline has reached the state it was sent to; false on
// failure, on an error, on a refused element or at the time limit.
bool Settled(GstElement* pipeline, const Movie::State& state, std::chrono::steady_clock::duration limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        if (state.failed || state.refused)
            return false;
        const GstStateChangeReturn r = gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_MSECOND);
        if (r == GST_STATE_CHANGE_SUCCESS)
            return !state.failed && !state.refused;
        if (r != GST_STATE_CHANGE_ASYNC || std::chrono::steady_clock::now() > end)
            return false;
    }
}
} // namespace

bool Movie::ReachesNetwork(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (KlassHas(factory, "Source/Network"))
        return true;
    if (!GST_IS_URI_HANDLER(element) || gst_uri_handler_get_uri_type(GST_URI_HANDLER(element)) != GST_URI_SRC)
        return false;
    gchar* uri = gst_uri_handler_get_uri(GST_URI_HANDLER(element));
    const bool local = IsFileUri(uri);
    g_free(uri);
    return !local;
}

std::unique_ptr<Movie> Movie::FromFile(const wxString& path, unsigned long window, int width, int height)
{
    // Without a window to draw into the sink would open one of its own.
    if (!window || !InitGStreamer())
        return nullptr;
    gchar* uri = gst_filename_to_uri(path.utf8_str(), nullptr);
    if (!uri)
        return nullptr;
    std::unique_ptr<Movie> movie(new Movie);
    movie->m_state = std::make_shared<State>();
    movie->m_state->window = window;
    movie->m_playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* videoSink = MakeVideoSink(width, height, &movie->m_scaleCaps);
    if (!movie->m_playbin || !videoSink)
    {
        if (videoSink)
            gst_object_unref(videoSink);
        g_free(uri);
        return nullptr;
    }
    gst_object_ref_sink(movie->m_playbin);
    g_object_set(movie->m_playbin, "uri", uri, "video-sink", videoSink, nullptr);
    g_free(uri);
    g_signal_connect(movie->m_playbin, "element-setup", G_CALLBACK(OnElementSetup), movie->m_state.get());
    GstBus* bus = gst_element_get_bus(movie->m_playbin);
    gst_bus_set_sync_handler(bus, OnBusMessage, movie->m_state.get(), nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(movie->m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        !Settled(movie->m_playbin, *movie->m_state, kPrerollLimit))
        return nullptr;
    gint64 duration = 0;
    if (gst_element_query_duration(movie->m_playbin, GST_FORMAT_TIME, &duration) && duration > 0)
        movie->m_durationNs = duration;
    movie->m_timeScale = MovieTimeScale(path);
    return movie;
}

Movie::~Movie()
{
    if (!m_playbin)
        return;
    // Waits for the streaming threads: the sink lets go of the window.
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(m_playbin);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_playbin);
}

void Movie::Play() { gst_element_set_state(m_playbin, GST_STATE_PLAYING); }

void Movie::Pause() { gst_element_set_state(m_playbin, GST_STATE_PAUSED); }

int64_t Movie::Duration() const { return UnitsFromNs(m_durationNs, m_timeScale); }

int64_t Movie::Position()
{
    gint64 position = 0;
    // Right after a seek the answer can be missing for a moment.
    if (gst_element_query_position(m_playbin, GST_FORMAT_TIME, &position) && position >= 0)
        m_lastPositionNs = std::min<int64_t>(position, m_durationNs);
    return UnitsFromNs(m_lastPositionNs, m_timeScale);
}

void Movie::Seek(int64_t units)
{
    units = std::clamp<int64_t>(units, 0, Duration());
    // The end in units can round to just past the end in nanoseconds.
    SeekNs(std::min(NsFromUnits(units, m_timeScale), m_durationNs));
}

void Movie::SeekNs(int64_t ns)
{
    gst_element_seek_simple(m_playbin, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ns);
    m_lastPositionNs = ns;
    Settled(m_playbin, *m_state, kSeekLimit);
}

void Movie::SetVolume(float volume)
{
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    g_object_set(m_playbin, "volume", static_cast<double>(m_volume), nullptr);
}

void Movie::SetMuted(bool muted) { g_object_set(m_playbin, "mute", muted ? TRUE : FALSE, nullptr); }

void Movie::SetSize(int width, int height)
{
    GstCaps* size = SizeCaps(width, height);
    g_object_set(m_scaleCaps, "caps", size, nullptr);
    gst_caps_unref(size);
    // A paused movie shows no new frame by itself: show this one again at the new size.
    GstState state = GST_STATE_NULL;
    gst_element_get_state(m_playbin, &state, nullptr, 0);
    if (state == GST_STATE_PAUSED)
    {
        // Where it is to the nanosecond: units of a coarse scale would move it.
        Position();
        SeekNs(m_lastPositionNs);
    }
}
} // namespace platform
