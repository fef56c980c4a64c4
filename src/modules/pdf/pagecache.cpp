#include "modules/pdf/pagecache.h"

#include <cairo.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace kroPDF
{
void SurfaceDestroy::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

Surface DrawPart(PopplerPage* page, const wxRect& part, int scale)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, part.width * scale, part.height * scale));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Scaled here rather than by the picture's device scale: poppler sizes
    // its images by the context's own matrix.
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -part.x, -part.y);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

PageCache& PageCache::Get()
{
    static PageCache cache;
    return cache;
}

void PageCache::Add(uint64_t owner, const wxRect& part, int scale, Surface surface)
{
    if (!surface)
        return;
    const size_t bytes =
        size_t(cairo_image_surface_get_stride(surface.get())) * size_t(cairo_image_surface_get_height(surface.get()));
    m_pieces.push_front(Piece{owner, part, scale, std::move(surface), bytes});
    m_total += bytes;
    while (m_total > kKeptTotal && m_pieces.size() > 1)
    {
        m_total -= m_pieces.back().bytes;
        m_pieces.pop_back();
    }
    if (m_total > kKeptTotal)
        Erase([](const Piece&) { return true; });
}

std::vector<const Piece*> PageCache::Use(uint64_t owner)
{
    std::vector<const Piece*> out;
    for (auto it = m_pieces.begin(); it != m_pieces.end();)
    {
        auto next = std::next(it);
        if (it->owner == owner)
        {
            m_pieces.splice(m_pieces.begin(), m_pieces, it);
            out.push_back(&*it);
        }
        it = next;
    }
    // Spliced to the front one by one, the newest came last.
    std::reverse(out.begin(), out.end());
    return out;
}

void PageCache::Erase(const std::function<bool(const Piece&)>& which)
{
    for (auto it = m_pieces.begin(); it != m_pieces.end();)
        if (which(*it))
        {
            m_total -= it->bytes;
            it = m_pieces.erase(it);
        }
        else
            ++it;
}

void PageCache::Drop(uint64_t owner)
{
    Erase([&](const Piece& p) { return p.owner == owner; });
}

void PageCache::DropOff(uint64_t owner, const wxRect& keep)
{
    Erase([&](const Piece& p) { return p.owner == owner && !p.part.Intersects(keep); });
}

void PageCache::DropWithin(uint64_t owner, const wxRect& part)
{
    Erase([&](const Piece& p) { return p.owner == owner && part.Contains(p.part); });
}

size_t PageCache::Bytes(uint64_t owner) const
{
    size_t bytes = 0;
    for (const Piece& p : m_pieces)
        if (p.owner == owner)
            bytes += p.bytes;
    return bytes;
}

namespace
{
// A memory stream whose reads fail once its cancellable is cancelled. Poppler
// reads a document's streams as it draws their content, so a drawing of a
// document read through it ends soon after the cancel; GMemoryInputStream
// never looks at the cancellable.
struct StopStream
{
    GMemoryInputStream parent;
};
struct StopStreamClass
{
    GMemoryInputStreamClass parent;
};
G_DEFINE_TYPE(StopStream, stop_stream, G_TYPE_MEMORY_INPUT_STREAM)

gssize StopStreamRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error)
{
    if (g_cancellable_set_error_if_cancelled(cancellable, error))
        return -1;
    return G_INPUT_STREAM_CLASS(stop_stream_parent_class)->read_fn(stream, buffer, count, cancellable, error);
}
void stop_stream_class_init(StopStreamClass* c) { G_INPUT_STREAM_CLASS(c)->read_fn = StopStreamRead; }
void stop_stream_init(StopStream*) {}

// One thread draws every view's surroundings, a job at a time; it keeps the
// last few documents it opened. What it draws goes back to the main thread
// through a queue of its own, the main loop woken through an eventfd: the
// worker touches nothing of GLib's, and the hand-off is ordered by a mutex
// and a file that sanitizers see.
class PartDrawer
{
public:
    ~PartDrawer()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stop = true;
        for (Queued& q : m_queue)
            g_bytes_unref(q.job.bytes);
        m_queue.clear();
        DropDoneLocked(0, true);
        // A drawing nobody will show is given up, not waited for.
        if (m_running)
            g_cancellable_cancel(m_running);
        m_wake.notify_all();
        if (m_wakeSource)
            g_source_remove(m_wakeSource);
        if (!m_thread.joinable())
        {
            CloseWake();
            return;
        }
        // Poppler ends a given-up drawing at its next read; one that reads
        // nothing more is left behind rather than holding up the exit.
        if (m_wake.wait_for(lock, std::chrono::seconds(2), [&] { return m_finished; }))
        {
            lock.unlock();
            m_thread.join();
            CloseWake();
        }
        else
            m_thread.detach();
    }

    void Post(const PartJob& job, PartDone done)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            RemoveLocked(job.owner);
            m_queue.push_back({job, std::move(done)});
            g_bytes_ref(job.bytes);
            if (m_wakeFd < 0)
            {
                m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                if (m_wakeFd >= 0)
                    m_wakeSource = g_unix_fd_add(m_wakeFd, G_IO_IN, DeliverAll, this);
            }
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Run(); });
        }
        m_wake.notify_all();
    }

    void Cancel(uint64_t owner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        RemoveLocked(owner);
        DropDoneLocked(owner, false);
        if (m_runningOwner == owner && owner != 0)
        {
            m_runningDropped = true;
            if (m_running)
                g_cancellable_cancel(m_running);
        }
    }

    std::unique_lock<std::mutex> Take()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_wanted;
            if (m_runningOwner != 0)
                m_giveUp = true;
            if (m_running)
                g_cancellable_cancel(m_running);
        }
        std::unique_lock<std::mutex> renderer(m_renderer);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_wanted;
        }
        m_wake.notify_all();
        return renderer;
    }

private:
    struct Queued
    {
        PartJob job;
        PartDone done;
    };
    struct Delivery
    {
        Queued queued;
        Surface surface;
    };
    struct Opened
    {
        GBytes* bytes;
        PopplerDocument* document;
        GCancellable* cancellable;
    };

    void RemoveLocked(uint64_t owner)
    {
        for (auto it = m_queue.begin(); it != m_queue.end();)
            if (it->job.owner == owner)
            {
                g_bytes_unref(it->job.bytes);
                it = m_queue.erase(it);
            }
            else
                ++it;
    }

    void DropDoneLocked(uint64_t owner, bool all)
    {
        for (auto it = m_done.begin(); it != m_done.end();)
            if (all || it->queued.job.owner == owner)
            {
                g_bytes_unref(it->queued.job.bytes);
                it = m_done.erase(it);
            }
            else
                ++it;
    }

    void CloseWake()
    {
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        m_wakeFd = -1;
    }

    static gboolean DeliverAll(gint fd, GIOCondition, gpointer data)
    {
        uint64_t count;
        if (fd >= 0)
            while (::read(fd, &count, sizeof count) > 0)
            {
            }
        auto* self = static_cast<PartDrawer*>(data);
        std::deque<Delivery> done;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            done.swap(self->m_done);
        }
        for (Delivery& d : done)
        {
            d.queued.done(d.queued.job, std::move(d.surface));
            g_bytes_unref(d.queued.job.bytes);
        }
        return G_SOURCE_CONTINUE;
    }

    static void Close(const Opened& o)
    {
        g_object_unref(o.document);
        g_object_unref(o.cancellable);
        g_bytes_unref(o.bytes);
    }

    // The thread's own document of the bytes, read through a stream that its
    // cancellable stops.
    Opened* Open(GBytes* bytes)
    {
        auto it = std::find_if(m_opened.begin(), m_opened.end(), [&](const Opened& o) { return o.bytes == bytes; });
        if (it != m_opened.end())
        {
            std::rotate(m_opened.begin(), it, it + 1);
            return &m_opened.front();
        }
        GInputStream* stream = G_INPUT_STREAM(g_object_new(stop_stream_get_type(), nullptr));
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
        GCancellable* cancellable = g_cancellable_new();
        PopplerDocument* document =
            poppler_document_new_from_stream(stream, goffset(g_bytes_get_size(bytes)), nullptr, cancellable, nullptr);
        g_object_unref(stream);
        if (!document)
        {
            g_object_unref(cancellable);
            return nullptr;
        }
        m_opened.insert(m_opened.begin(), {g_bytes_ref(bytes), document, cancellable});
        if (m_opened.size() > 4)
        {
            Close(m_opened.back());
            m_opened.pop_back();
        }
        return &m_opened.front();
    }

    void Run()
    {
        for (;;)
        {
            Queued queued;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The main thread goes first when it wants the renderer.
                m_wake.wait(lock, [&] { return m_stop || (!m_queue.empty() && m_wanted == 0); });
                if (m_stop)
                    break;
                queued = std::move(m_queue.front());
                m_queue.pop_front();
                m_runningOwner = queued.job.owner;
                m_runningDropped = false;
                m_giveUp = false;
            }
            Surface surface;
            bool givenUp = false;
            {
                std::lock_guard<std::mutex> renderer(m_renderer);
                Opened* opened = Open(queued.job.bytes);
                if (opened)
                {
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_running = opened->cancellable;
                        if (m_stop || m_giveUp || m_runningDropped)
                            g_cancellable_cancel(m_running);
                    }
                    if (!g_cancellable_is_cancelled(opened->cancellable))
                        if (PopplerPage* page = poppler_document_get_page(opened->document, queued.job.page))
                        {
                            surface = DrawPart(page, queued.job.part, queued.job.scale);
                            g_object_unref(page);
                        }
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_running = nullptr;
                    // A stopped document's reads fail from then on.
                    givenUp = g_cancellable_is_cancelled(opened->cancellable);
                    if (givenUp)
                    {
                        Close(*opened);
                        m_opened.erase(m_opened.begin());
                    }
                }
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_runningOwner = 0;
            if (m_stop || m_runningDropped)
            {
                g_bytes_unref(queued.job.bytes);
                continue;
            }
            if (givenUp)
                surface.reset();
            m_done.push_back({std::move(queued), std::move(surface)});
            const uint64_t one = 1;
            if (m_wakeFd >= 0)
            {
                // Fails only with the counter full, when the main loop is
                // woken already.
                const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
                (void)written;
            }
            else
                g_idle_add(
                    [](gpointer data) -> gboolean
                    {
                        DeliverAll(-1, G_IO_IN, data);
                        return G_SOURCE_REMOVE;
                    },
                    this);
        }
        for (const Opened& o : m_opened)
            Close(o);
        m_opened.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_wake.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_queue;
    std::deque<Delivery> m_done;
    bool m_stop = false;
    bool m_finished = false;
    // What is being drawn: its document's cancellable, whose job, whether
    // that job was cancelled or given up; how many wait for the renderer.
    GCancellable* m_running = nullptr;
    uint64_t m_runningOwner = 0;
    bool m_runningDropped = false;
    bool m_giveUp = false;
    int m_wanted = 0;
    std::mutex m_renderer;
    int m_wakeFd = -1;
    guint m_wakeSource = 0;
    std::thread m_thread;
    std::vector<Opened> m_opened; // the thread's own
};

PartDrawer& Drawer()
{
    static PartDrawer drawer;
    return drawer;
}
} // namespace

void DrawLater(const PartJob& job, PartDone done) { Drawer().Post(job, std::move(done)); }
void CancelLater(uint64_t owner) { Drawer().Cancel(owner); }
std::unique_lock<std::mutex> TakeRenderer() { return Drawer().Take(); }
} // namespace kroPDF
