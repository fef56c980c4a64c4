#include "modules/browser/pagesource.h"

#include "modules/browser/browsercocoa.h"

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace
{
std::function<void()> g_sourcePause;
// How long the test's pauses took, all told: a wait for the page's process
// does not count them.
gint64 g_pausedUs = 0;

// How long get_source waits for the page's process, which cannot answer
// while the page's script runs.
constexpr gint64 kAnswerWithinUs = G_USEC_PER_SEC;
// Pages that replace themselves faster than they can be read are read this
// many times in a row at most.
constexpr int kTries = 20;

// The reads run in a world of their own, whose script the page's cannot
// change. The mark is left on the page's document and the next page's
// document lacks it: bytes read between two looks that find the same mark
// are that document's.
const char kWorld[] = "kroSource";
const char kMark[] = "document.kroSourceMark = document.kroSourceMark || "
                     "String(Math.random()).slice(2) + '.' + Date.now()";
// The bytes through WebKit's own decoder, in the encoding the view decoded
// the page with; null when the page is no longer the marked one. The
// replacement encoding has no TextDecoder: the view shows one U+FFFD for
// any bytes of it.
const char kDecode[] = "(function (mark, data) {"
                       " if (document.kroSourceMark !== mark) return null;"
                       " var s = atob(data), b = new Uint8Array(s.length);"
                       " for (var i = 0; i < s.length; ++i) b[i] = s.charCodeAt(i);"
                       " var encoding = document.characterSet;"
                       " if (encoding === 'replacement') return b.length ? '\\ufffd' : '';"
                       " try { return new TextDecoder(encoding).decode(b); }"
                       " catch (e) { return ''; }"
                       "})";

const char kSourcesKey[] = "kro-page-sources";

// What is known of a view's pages: its loads, as WebKit's signals tell
// them, the source last read and the read under way.
struct Sources : std::enable_shared_from_this<Sources>
{
    GWeakRef view;
    bool provisional = false;              // a load started and has neither committed nor ended
    bool failed = false;                   // the last load failed before it committed
    unsigned commits = 0;                  // the page shown, counted by its commit
    unsigned finished = 0;                 // the commit whose load last finished
    WebKitWebResource* resource = nullptr; // the committed page's main resource

    bool kept = false;
    unsigned keptCommit = 0;
    unsigned keptRead = 0;
    std::string text;

    bool reading = false;
    bool again = false; // read once more when this read ends
    unsigned reads = 0; // reads started
    gint64 waiting = 0; // since when the read waits for the page's process
    int tries = 0;

    explicit Sources(WebKitWebView* v) { g_weak_ref_init(&view, v); }
    ~Sources()
    {
        g_weak_ref_clear(&view);
        if (resource)
            g_object_unref(resource);
    }
    bool KeptCurrent() const { return kept && keptCommit == commits; }
};

// One read of the page, from the mark to the decoded text.
struct Read
{
    std::weak_ptr<Sources> sources;
    unsigned number = 0;
    unsigned commit = 0;
    std::string mark;
};

void Start(const std::shared_ptr<Sources>& s);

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
    if (s->again)
        Start(s);
}

// The result of a script of the read, or null when the page's process gave
// none (the view went, or the script failed).
JSCValue* ScriptResult(GObject* source, GAsyncResult* result)
{
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error)
        g_error_free(error);
    return value;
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

void Decoded(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    JSCValue* value = ScriptResult(source, result);
    const std::shared_ptr<Sources> s = read->sources.lock();
    if (!s)
    {
        if (value)
            g_object_unref(value);
        return;
    }
    const bool same = value && jsc_value_is_string(value) && s->commits == read->commit;
    if (same)
    {
        // JSC's C strings would end at a NUL character of the page.
        GBytes* bytes = jsc_value_to_string_as_bytes(value);
        gsize length = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &length));
        s->text.assign(text ? text : "", length);
        g_bytes_unref(bytes);
        s->kept = true;
        s->keptCommit = read->commit;
        s->keptRead = read->number;
    }
    // A page that did not answer is read again only when asked.
    End(s, value && !same);
    if (value)
        g_object_unref(value);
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
        gchar* encoded = g_base64_encode(bytes, length);
        const std::string script =
            std::string(kDecode) + "('" + read->mark + "', '" + encoded + "')";
        g_free(encoded);
        s->waiting = g_get_monotonic_time();
        webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), kWorld,
                                            nullptr, nullptr, Decoded, read.release());
        g_object_unref(view);
    }
    g_free(bytes);
}

void Marked(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    JSCValue* value = ScriptResult(source, result);
    if (value && jsc_value_is_string(value))
    {
        gchar* mark = jsc_value_to_string(value);
        read->mark = mark;
        g_free(mark);
    }
    if (value)
        g_object_unref(value);
    const std::shared_ptr<Sources> s = read->sources.lock();
    if (!s)
        return;
    // Only digits and a point go into the next script.
    if (read->mark.empty() || read->mark.find_first_not_of("0123456789.") != std::string::npos)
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
    auto* read = new Read{s, ++s->reads, s->commits, std::string()};
    webkit_web_view_evaluate_javascript(view, kMark, -1, kWorld, nullptr, nullptr, Marked, read);
    g_object_unref(view);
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
        if (s.resource)
            g_object_unref(s.resource);
        s.resource = webkit_web_view_get_main_resource(view);
        if (s.resource)
            g_object_ref(s.resource);
        break;
    case WEBKIT_LOAD_FINISHED:
        s.provisional = false;
        if (!s.failed)
            s.finished = s.commits;
        break;
    }
    // What has arrived at the commit, and the whole page once it is in.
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

void kroBrowser::SetSourceReadPause(std::function<void()> pause)
{
    g_sourcePause = std::move(pause);
}

// The sources live on the view: its handlers go when the view is disposed,
// before they are freed with the view.
void kroBrowser::KeepSources(WebKitWebView* view)
{
    auto s = std::make_shared<Sources>(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(LoadChanged), s.get());
    g_signal_connect(view, "load-failed", G_CALLBACK(LoadFailed), s.get());
    g_object_set_data_full(G_OBJECT(view), kSourcesKey, new std::shared_ptr<Sources>(std::move(s)),
                           [](gpointer data)
                           { delete static_cast<std::shared_ptr<Sources>*>(data); });
}

std::string kroBrowser::SourceOf(WebKitWebView* view)
{
    const std::shared_ptr<Sources> s = SourcesOf(view);
    if (!s)
        return std::string();
    const auto answer = [&] { return s->KeptCurrent() ? s->text : std::string(); };
    // Until the next page commits, the view shows the committed one.
    if (s->provisional && s->KeptCurrent())
        return s->text;
    // A read that has waited past the bound: the page's script keeps its
    // process busy.
    if (s->reading && g_get_monotonic_time() - s->waiting > kAnswerWithinUs)
        return answer();
    // A read started from now on, to read what has arrived.
    const unsigned target = s->reads + 1;
    Start(s);
    if (!s->reading)
        return answer();
    const gint64 end = g_get_monotonic_time() + kAnswerWithinUs;
    const gint64 paused = g_pausedUs;
    // Wakes the loop to look at the time when nothing else comes.
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    for (;;)
    {
        if (s->KeptCurrent() && (s->keptRead >= target || s->provisional))
            break;
        if (!s->reading || g_get_monotonic_time() > end + (g_pausedUs - paused))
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
