#include "modules/pdf/pagecache.h"

#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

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
// One thread draws every view's surroundings, a job at a time; it keeps the
// last few documents it opened.
class PartDrawer
{
public:
    ~PartDrawer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            for (Queued& q : m_queue)
                g_bytes_unref(q.job.bytes);
            m_queue.clear();
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Post(const PartJob& job, PartDone done)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            RemoveLocked(job.owner);
            m_queue.push_back({job, std::move(done)});
            g_bytes_ref(job.bytes);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Run(); });
        }
        m_wake.notify_one();
    }

    void Cancel(uint64_t owner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        RemoveLocked(owner);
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

    static gboolean Deliver(gpointer data)
    {
        std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
        d->queued.done(d->queued.job, std::move(d->surface));
        g_bytes_unref(d->queued.job.bytes);
        return G_SOURCE_REMOVE;
    }

    PopplerDocument* Open(GBytes* bytes)
    {
        auto it = std::find_if(m_opened.begin(), m_opened.end(), [&](const Opened& o) { return o.bytes == bytes; });
        if (it != m_opened.end())
        {
            std::rotate(m_opened.begin(), it, it + 1);
            return m_opened.front().document;
        }
        PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
        if (!document)
            return nullptr;
        g_bytes_ref(bytes);
        m_opened.insert(m_opened.begin(), {bytes, document});
        if (m_opened.size() > 4)
        {
            g_object_unref(m_opened.back().document);
            g_bytes_unref(m_opened.back().bytes);
            m_opened.pop_back();
        }
        return document;
    }

    void Run()
    {
        for (;;)
        {
            Queued queued;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    break;
                queued = std::move(m_queue.front());
                m_queue.pop_front();
            }
            Surface surface;
            if (PopplerDocument* document = Open(queued.job.bytes))
                if (PopplerPage* page = poppler_document_get_page(document, queued.job.page))
                {
                    surface = DrawPart(page, queued.job.part, queued.job.scale);
                    g_object_unref(page);
                }
            g_idle_add(Deliver, new Delivery{std::move(queued), std::move(surface)});
        }
        for (const Opened& o : m_opened)
        {
            g_object_unref(o.document);
            g_bytes_unref(o.bytes);
        }
        m_opened.clear();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_queue;
    bool m_stop = false;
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
} // namespace kroPDF
