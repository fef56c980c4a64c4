#include "modules/browser/pagesource.h"

#include "modules/browser/browsercocoa.h"
#include "modules/browser/textdecode.h"

#include <glib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace
{
std::function<void()> g_sourcePause;
std::function<void(std::function<void()>)> g_loadEndHold;
// How long the test's pauses took, all told: a wait for the page's process
// does not count them.
gint64 g_pausedUs = 0;

// How long get_source waits for the page's process, which cannot answer
// while it parses a big page or the page's script runs.
constexpr gint64 kAnswerWithinUs = G_USEC_PER_SEC;
// Once the page has loaded only its whole read will do: that read waits
// while the page's process lays the page out, which on a busy machine takes
// seconds even for a small page. A process that never answers (a script
// that never yields) ends the wait here.
constexpr gint64 kLoadedWithinUs = 10 * G_USEC_PER_SEC;
// Pages that replace themselves faster than they can be read are read this
// many times in a row at most.
constexpr int kTries = 20;

// The encoding is asked in a world of the reader's own, whose document the
// page's script cannot change.
const char kWorld[] = "kroSource";
const char kEncoding[] = "document.characterSet";

const char kSourcesKey[] = "kro-page-sources";

// What is known of a view's pages: its loads, as WebKit's signals tell
// them, the source last read and the read under way.
struct Sources : std::enable_shared_from_this<Sources>
{
    GWeakRef view;
    bool provisional = false;              // a load started and has neither committed nor ended
    bool failed = false;                   // the last load failed before it committed
    unsigned commits = 0;                  // the page shown, counted by its commit
    unsigned finished = 0;                 // the commit whose load last ended
    WebKitWebResource* resource = nullptr; // the committed page's main resource
    gulong resourceFinished = 0;
    unsigned arrived = 0; // the commit whose main resource has all its bytes

    bool kept = false;
    bool keptWhole = false; // its bytes were asked for once all of them had arrived
    unsigned keptCommit = 0;
    unsigned keptRead = 0;
    std::string text;

    bool reading = false;
    bool again = false; // read once more when this read ends
    unsigned reads = 0; // reads started
    gint64 waiting = 0; // since when the read waits for the page's process
    gint64 loadEnded = 0;
    int tries = 0;

    explicit Sources(WebKitWebView* v) { g_weak_ref_init(&view, v); }
    ~Sources()
    {
        g_weak_ref_clear(&view);
        Follow(nullptr);
    }
    // The main resource of the page just committed.
    void Follow(WebKitWebResource* next)
    {
        if (resource)
        {
            g_signal_handler_disconnect(resource, resourceFinished);
            g_object_unref(resource);
        }
        resource = next;
        if (!resource)
            return;
        g_object_ref(resource);
        resourceFinished = g_signal_connect_swapped(resource, "finished", G_CALLBACK(Arrived), this);
    }
    static void Arrived(Sources* s);
    bool KeptCurrent() const { return kept && keptCommit == commits; }
    bool Loaded() const { return finished == commits && commits > 0; }
    // The whole page shown, read: no need to read it again.
    bool WholeCurrent() const { return KeptCurrent() && keptWhole; }
    // A loaded page answers its whole read only, a page still loading the
    // latest read of it.
    bool Answerable() const { return WholeCurrent() || (KeptCurrent() && !Loaded()); }
};

// One read of the page: its encoding, then its bytes, decoded here.
struct Read
{
    std::weak_ptr<Sources> sources;
    unsigned number = 0;
    unsigned commit = 0;
    std::string encoding;
    bool whole = false;
};

void Start(const std::shared_ptr<Sources>& s);

// The committed page has loaded: every byte of it is in, a read from now on
// is the whole page. The view tells it twice, by its estimated progress
// reaching 1 (what get_isBusy answers) and by its load-changed signal, in
// either order and on a busy machine seconds apart: the first one counts.
void LoadEnded(Sources& s)
{
    if (s.commits == 0 || s.finished == s.commits)
        return;
    s.finished = s.commits;
    s.loadEnded = g_get_monotonic_time();
    if (!s.WholeCurrent())
        Start(s.shared_from_this());
}

// The read ends; another starts when asked for meanwhile, or when the page
// changed under this one (a few times in a row).
void End(const std::shared_ptr<Sources>& s, bool changed)
{
    s->reading = false;
    if (changed && ++s->tries < kTries)
    {
        Start(s);
        return;
    }
    s->tries = 0;
    // Nothing arrives after the load's end: its whole read stays the page's.
    if (s->again && !s->WholeCurrent())
        Start(s);
}

// The view of a read still under way and still shown, referenced; null
// ends the read.
WebKitWebView* ViewOf(const std::shared_ptr<Sources>& s, const Read& read)
{
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&s->view));
    if (view && s->commits == read.commit)
        return view;
    if (view)
        g_object_unref(view);
    End(s, view != nullptr);
    return nullptr;
}

// The bytes are all the resource's body, by the length its response gave
// (none for chunked or compressed answers, which then read as partial).
bool AllOfIt(WebKitWebResource* resource, gsize length)
{
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    if (!response)
        return false;
    const guint64 expected = webkit_uri_response_get_content_length(response);
    if (expected == 0 || expected != length)
        return false;
    // Compressed bodies are handed over decoded: their length is not the body's.
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    return !headers || !soup_message_headers_get_one(headers, "Content-Encoding");
}

void BytesRead(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    gsize length = 0;
    guchar* bytes =
        webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, nullptr);
    const std::shared_ptr<Sources> s = read->sources.lock();
    WebKitWebView* view = s ? ViewOf(s, *read) : nullptr;
    if (view)
    {
        g_object_unref(view);
        // A read asked for before the resource told it had all its bytes
        // may still have them all: a big page's read waits behind its
        // parsing, which starts long before its last bytes arrive.
        if (!read->whole && bytes)
            read->whole = AllOfIt(WEBKIT_WEB_RESOURCE(source), length);
        // An encoding the decoders lack reads as nothing, as the view shows it.
        std::optional<std::string> text = kroText::Decode(
            read->encoding, std::string_view(reinterpret_cast<const char*>(bytes), length),
            read->whole);
        s->text = text ? std::move(*text) : std::string();
        s->kept = true;
        s->keptWhole = read->whole;
        s->keptCommit = read->commit;
        s->keptRead = read->number;
        End(s, false);
    }
    g_free(bytes);
}

void EncodingRead(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
    {
        if (jsc_value_is_string(value))
        {
            gchar* encoding = jsc_value_to_string(value);
            read->encoding = encoding;
            g_free(encoding);
        }
        g_object_unref(value);
    }
    if (error)
        g_error_free(error);
    const std::shared_ptr<Sources> s = read->sources.lock();
    if (!s)
        return;
    if (read->encoding.empty())
    {
        End(s, false);
        return;
    }
    if (g_sourcePause)
    {
        const gint64 start = g_get_monotonic_time();
        g_sourcePause();
        g_pausedUs += g_get_monotonic_time() - start;
    }
    WebKitWebView* view = ViewOf(s, *read);
    if (!view)
        return;
    // The committed page's resource: from the start of the next load the
    // view's main resource is that load's.
    WebKitWebResource* resource =
        s->resource ? s->resource : webkit_web_view_get_main_resource(view);
    g_object_unref(view);
    if (!resource)
    {
        End(s, false);
        return;
    }
    // Every byte of the page has arrived once its main resource finished,
    // or at the latest when its load ended.
    read->whole = s->Loaded() || s->arrived == s->commits;
    s->waiting = g_get_monotonic_time();
    webkit_web_resource_get_data(resource, nullptr, BytesRead, read.release());
}

void Start(const std::shared_ptr<Sources>& s)
{
    if (s->reading)
    {
        s->again = true;
        return;
    }
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&s->view));
    if (!view)
        return;
    s->reading = true;
    s->again = false;
    s->waiting = g_get_monotonic_time();
    auto* read = new Read{s, ++s->reads, s->commits, std::string(), false};
    webkit_web_view_evaluate_javascript(view, kEncoding, -1, kWorld, nullptr, nullptr,
                                        EncodingRead, read);
    g_object_unref(view);
}

// Every byte is in: a read asked for now has them all. It is served as soon
// as the page's process yields, often before the load's end, after which
// laying out a big page can keep that process busy for seconds.
void Sources::Arrived(Sources* s)
{
    s->arrived = s->commits;
    Start(s->shared_from_this());
}

bool ProgressEnded(WebKitWebView* view)
{
    return webkit_web_view_get_estimated_load_progress(view) >= 1.0;
}

void LoadFinished(Sources& s, WebKitWebView* view)
{
    s.provisional = false;
    // A load that failed before it committed leaves the page shown as it
    // was; that page's own load may have ended with it.
    if (!s.failed || ProgressEnded(view))
    {
        LoadEnded(s);
        return;
    }
    s.loadEnded = g_get_monotonic_time();
    Start(s.shared_from_this());
}

void ProgressChanged(WebKitWebView* view, GParamSpec*, gpointer data)
{
    Sources& s = *static_cast<Sources*>(data);
    if (!s.provisional && ProgressEnded(view))
        LoadEnded(s);
}

void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    Sources& s = *static_cast<Sources*>(data);
    switch (event)
    {
    case WEBKIT_LOAD_STARTED:
        s.failed = false;
        [[fallthrough]];
    case WEBKIT_LOAD_REDIRECTED:
        s.provisional = true;
        return;
    case WEBKIT_LOAD_COMMITTED:
        s.provisional = false;
        ++s.commits;
        s.Follow(webkit_web_view_get_main_resource(view));
        break;
    case WEBKIT_LOAD_FINISHED:
        if (g_loadEndHold)
        {
            g_loadEndHold(
                [weak = std::weak_ptr<Sources>(s.shared_from_this())]
                {
                    const std::shared_ptr<Sources> held = weak.lock();
                    auto* alive =
                        held ? static_cast<WebKitWebView*>(g_weak_ref_get(&held->view)) : nullptr;
                    if (!alive)
                        return;
                    LoadFinished(*held, alive);
                    g_object_unref(alive);
                });
            return;
        }
        LoadFinished(s, view);
        return;
    }
    // What has arrived at the commit, and the whole page once it is in: read
    // as soon as the page's process is free, and kept.
    Start(s.shared_from_this());
}

gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data)
{
    Sources& s = *static_cast<Sources*>(data);
    if (s.provisional)
        s.failed = true;
    s.provisional = false;
    return FALSE;
}

std::shared_ptr<Sources> SourcesOf(WebKitWebView* view)
{
    auto* held =
        view
            ? static_cast<std::shared_ptr<Sources>*>(g_object_get_data(G_OBJECT(view), kSourcesKey))
            : nullptr;
    return held ? *held : nullptr;
}
} // namespace

bool kroBrowser::IsBusy(WebKitWebView* view)
{
    const double progress = view ? webkit_web_view_get_estimated_load_progress(view) : 0.0;
    return progress > 0.0 && progress < 1.0;
}

void kroBrowser::SetSourceReadPause(std::function<void()> pause)
{
    g_sourcePause = std::move(pause);
}

void kroBrowser::SetLoadEndHold(std::function<void(std::function<void()>)> hold)
{
    g_loadEndHold = std::move(hold);
}

// The sources live on the view: its handlers go when the view is disposed,
// before they are freed with the view.
void kroBrowser::KeepSources(WebKitWebView* view)
{
    auto s = std::make_shared<Sources>(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(LoadChanged), s.get());
    g_signal_connect(view, "load-failed", G_CALLBACK(LoadFailed), s.get());
    g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(ProgressChanged), s.get());
    g_object_set_data_full(G_OBJECT(view), kSourcesKey, new std::shared_ptr<Sources>(std::move(s)),
                           [](gpointer data)
                           { delete static_cast<std::shared_ptr<Sources>*>(data); });
}

std::string kroBrowser::SourceOf(WebKitWebView* view)
{
    const std::shared_ptr<Sources> s = SourcesOf(view);
    if (!s)
        return std::string();
    const auto answer = [&] { return s->Answerable() ? s->text : std::string(); };
    // Until the next page commits, the view shows the committed one.
    if ((s->provisional && s->Answerable()) || s->WholeCurrent())
        return s->text;
    // A read that has waited past the bound: the page's process is busy. A
    // read asked for while the page loaded waits behind its parsing, which
    // the load's end tells is over.
    const auto waitedPast = [&]
    {
        if (!s->Loaded())
            return s->waiting + kAnswerWithinUs;
        return std::max(s->waiting, s->loadEnded) + kLoadedWithinUs;
    };
    if (s->reading && g_get_monotonic_time() > waitedPast())
        return answer();
    // A read started from now on, to read what has arrived.
    const unsigned target = s->reads + 1;
    Start(s);
    if (!s->reading)
        return answer();
    const gint64 start = g_get_monotonic_time();
    const gint64 paused = g_pausedUs;
    // Wakes the loop to look at the time when nothing else comes.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    for (;;)
    {
        // The load may end meanwhile: then only its whole read will do.
        if (s->WholeCurrent() ||
            (s->Answerable() && (s->keptRead >= target || s->provisional)))
            break;
        // The load may end meanwhile, and the page's process then be busy
        // laying it out.
        const gint64 end =
            s->Loaded() ? waitedPast() : start + kAnswerWithinUs + (g_pausedUs - paused);
        if (!s->reading || g_get_monotonic_time() > end)
            break;
        auto* alive = static_cast<WebKitWebView*>(g_weak_ref_get(&s->view));
        if (!alive)
            break;
        g_object_unref(alive);
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return answer();
}
