#include "modules/pdf/pagecache.h"

#include <cairo.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kroPDF
{
namespace
{
// How many fonts nobody uses cairo keeps (CAIRO_SCALED_FONT_MAX_HOLDOVERS).
constexpr int kCairoKeptFonts = 256;
} // namespace

void SurfaceDestroy::operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }

namespace
{
// The spare picture; the sizes worth keeping one of.
std::mutex g_spareMutex;
Surface g_spare;
constexpr size_t kSpareLeast = size_t(1) << 20, kSpareMost = size_t(16) << 20;

size_t BytesOf(cairo_surface_t* surface)
{
    return size_t(cairo_image_surface_get_stride(surface)) * size_t(cairo_image_surface_get_height(surface));
}

void KeepSpare(Surface surface)
{
    Surface gone;
    std::lock_guard<std::mutex> lock(g_spareMutex);
    gone = std::exchange(g_spare, std::move(surface));
}

Surface TakeSpare(int width, int height)
{
    std::lock_guard<std::mutex> lock(g_spareMutex);
    if (g_spare && cairo_image_surface_get_width(g_spare.get()) == width &&
        cairo_image_surface_get_height(g_spare.get()) == height)
        return std::move(g_spare);
    return nullptr;
}
} // namespace

void LetSpareGo() { KeepSpare(nullptr); }

namespace
{
// The calling thread's processor time in milliseconds.
double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
} // namespace

Surface DrawPart(PopplerPage* page, const wxRect& part, int scale, double* ms)
{
    Surface surface = TakeSpare(part.width * scale, part.height * scale);
    if (!surface)
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, part.width * scale, part.height * scale));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Scaled here rather than by the picture's device scale: poppler sizes
    // its images by the context's own matrix.
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -part.x, -part.y);
    {
        const PopplerUse use(nullptr);
        const double start = ms ? ThreadMs() : 0;
        poppler_page_render(page, cr);
        if (ms)
            *ms = ThreadMs() - start;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

void LetFontsGo()
{
    // More fonts of a face of no file than cairo keeps, each let go at
    // once, push out every one kept before them, and the one it keeps as
    // the last used.
    cairo_font_face_t* face = cairo_user_font_face_create();
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    for (int i = 1; i <= kCairoKeptFonts + 2; ++i)
    {
        cairo_matrix_t size;
        cairo_matrix_init_scale(&size, i, i);
        cairo_scaled_font_destroy(cairo_scaled_font_create(face, &size, &identity, options));
    }
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
}

namespace
{
thread_local PopplerUse* t_use = nullptr;
// Held for one document at most. Poppler makes each face once while it keeps
// the document's fonts; a document of more fonts has them made again and
// again, and then its faces are let go with the fonts after each use, as
// poppler means them to be.
constexpr size_t kHeldFaces = 128;

void LetFacesGo(StoppableDocument& document)
{
    for (cairo_font_face_t* face : std::exchange(document.faces, {}))
        cairo_font_face_destroy(face);
}

// Poppler drops a face's FreeType object when cairo tells it the font face is
// finished, on whichever thread let cairo's last font of it go: outside a use,
// that drop waits here for the next thread inside one.
struct FaceDone
{
    cairo_destroy_func_t done;
    void* data;
};
std::mutex g_facesDoneMutex;
std::vector<FaceDone> g_facesDone;

void FinishFace(void* closure)
{
    const FaceDone done = *static_cast<FaceDone*>(closure);
    delete static_cast<FaceDone*>(closure);
    if (t_use)
        done.done(done.data);
    else
    {
        const std::lock_guard<std::mutex> lock(g_facesDoneMutex);
        g_facesDone.push_back(done);
    }
}

// With the poppler lock held.
void FinishWaitingFaces()
{
    std::vector<FaceDone> waiting;
    {
        const std::lock_guard<std::mutex> lock(g_facesDoneMutex);
        waiting.swap(g_facesDone);
    }
    for (const FaceDone& done : waiting)
        done.done(done.data);
}

// The face poppler made last on this thread inside a use, until it tells
// cairo what finishes it.
thread_local cairo_font_face_t* t_made = nullptr;

using SetFaceData = cairo_status_t(cairo_font_face_t*, const cairo_user_data_key_t*, void*, cairo_destroy_func_t);

cairo_status_t WaitForUse(cairo_font_face_t* face, const cairo_user_data_key_t* key, void* data,
                          cairo_destroy_func_t done, SetFaceData* set)
{
    if (!face || face != t_made || !data || !done)
        return set(face, key, data, done);
    t_made = nullptr;
    auto* closure = new FaceDone{done, data};
    const cairo_status_t status = set(face, key, closure, FinishFace);
    if (status != CAIRO_STATUS_SUCCESS)
        delete closure;
    return status;
}
} // namespace

PopplerUse::PopplerUse(StoppableDocument* document)
    : m_outer(t_use), m_document(document ? document : m_outer ? m_outer->m_document : nullptr)
{
    t_use = this;
}

PopplerUse::~PopplerUse()
{
    t_use = m_outer;
    if (m_outer)
    {
        m_outer->m_lost = m_outer->m_lost || m_lost;
        return;
    }
    if (m_lost || !Holding() || (m_document && m_document->facesLost))
    {
        if (m_document && m_document->facesLost)
            LetFacesGo(*m_document);
        LetFontsGo();
    }
    FinishWaitingFaces();
}

void PopplerUse::Hold(cairo_font_face_t* face)
{
    PopplerUse* use = t_use;
    if (!use || !face)
        return;
    t_made = face;
    StoppableDocument* document = use->m_document;
    if (document && !document->facesLost && document->faces.size() < kHeldFaces)
        document->faces.push_back(cairo_font_face_reference(face));
    else
    {
        use->m_lost = true;
        if (document)
            document->facesLost = true;
    }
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
    const size_t bytes = BytesOf(surface.get());
    m_pieces.push_front(Piece{owner, part, scale, std::move(surface), bytes, Surface(), 0});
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

void PageCache::Drop(uint64_t owner, bool spare)
{
    if (spare)
    {
        Piece* largest = nullptr;
        for (Piece& p : m_pieces)
            if (p.owner == owner && p.bytes >= kSpareLeast && p.bytes <= kSpareMost &&
                (!largest || p.bytes > largest->bytes))
                largest = &p;
        if (largest)
            KeepSpare(std::move(largest->surface));
    }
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

size_t PageCache::Bytes(uint64_t owner, bool onDisplay) const
{
    size_t bytes = 0;
    for (const Piece& p : m_pieces)
        if (p.owner == owner && (!onDisplay || p.onDisplay))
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

// One thread, the document thread, draws every view's surroundings and what
// the main thread could not draw itself, a job at a time, and does the
// poppler work handed to it.
// What it draws goes back to the main thread through a queue of its own, the
// main loop woken through an eventfd: the worker touches nothing of GLib's,
// and the hand-off is ordered by a mutex and a file that sanitizers see.
// It lives until the process ends: at exit a drawing that cannot be stopped
// is left to end against state that stays valid, and the process ends without
// waiting for it.
class PartDrawer
{
public:
    void Post(const PartJob& job, PartDone done) { Queue({job, std::move(done), nullptr, nullptr}); }

    void Run(std::function<void()> work, std::function<void()> after)
    {
        Queue({PartJob{}, nullptr, std::move(work), std::move(after)});
    }

    void Cancel(uint64_t owner)
    {
        // Let go after the lock: a document's last reference queues work.
        std::vector<Queued> gone;
        std::lock_guard<std::mutex> lock(m_mutex);
        RemoveLocked(owner, [](const Queued&) { return true; }, gone);
        DropDoneLocked(owner, gone);
        if (m_runningOwner == owner && owner != 0)
        {
            m_runningDropped = true;
            if (m_running)
                g_cancellable_cancel(m_running);
        }
    }

    PopplerLock Try()
    {
        PopplerLock lock(m_poppler, std::try_to_lock);
        if (lock.owns_lock())
            Loaded();
        return lock;
    }

    PopplerLock Take()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_wanted;
            GiveUpLocked();
        }
        PopplerLock renderer(m_poppler);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_wanted;
        }
        m_wake.notify_all();
        Loaded();
        return renderer;
    }

    // With the first use poppler's library is loaded, then the exit goes
    // through here before the library's own clean-up.
    void Loaded()
    {
        std::call_once(m_atExit,
                       [this]
                       {
                           poppler_get_version();
                           on_exit(AtExit, this);
                       });
    }

private:
    struct Queued
    {
        PartJob job;
        PartDone done;
        std::function<void()> work;
        std::function<void()> after;
        bool Urgent() const { return work || job.urgent; }
    };
    struct Delivery
    {
        Queued queued;
        Surface surface;
    };

    void Queue(Queued queued)
    {
        std::vector<Queued> gone;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
            {
                gone.push_back(std::move(queued));
                return;
            }
            if (!queued.work)
            {
                // Only a job of the same kind: the view waits for each kind's
                // last one, and one replaced by the other kind never answers.
                const bool shows = queued.job.shows;
                RemoveLocked(
                    queued.job.owner, [&](const Queued& q) { return !q.work && q.job.shows == shows; }, gone);
            }
            // What shows goes before the parts around views, and gives up
            // the one under way where it can still stop.
            if (queued.Urgent())
            {
                const auto at = std::find_if(m_queue.begin(), m_queue.end(), [](const Queued& q) { return !q.Urgent(); });
                m_queue.insert(at, std::move(queued));
                GiveUpLocked();
            }
            else
                m_queue.push_back(std::move(queued));
            if (m_wakeFd < 0)
            {
                m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
                if (m_wakeFd >= 0)
                    g_unix_fd_add(m_wakeFd, G_IO_IN, DeliverAll, this);
            }
            if (!m_started)
            {
                m_started = true;
                std::thread([this] { Work(); }).detach();
            }
        }
        m_wake.notify_all();
    }

    void GiveUpLocked()
    {
        if (m_runningOwner != 0 && !m_runningUrgent)
        {
            m_giveUp = true;
            if (m_running)
                g_cancellable_cancel(m_running);
        }
    }

    template <class Which> void RemoveLocked(uint64_t owner, Which which, std::vector<Queued>& gone)
    {
        for (auto it = m_queue.begin(); it != m_queue.end();)
            if (!it->work && it->job.owner == owner && which(*it))
            {
                gone.push_back(std::move(*it));
                it = m_queue.erase(it);
            }
            else
                ++it;
    }

    void DropDoneLocked(uint64_t owner, std::vector<Queued>& gone)
    {
        for (auto it = m_done.begin(); it != m_done.end();)
            if (!it->queued.work && it->queued.job.owner == owner)
            {
                gone.push_back(std::move(it->queued));
                it = m_done.erase(it);
            }
            else
                ++it;
    }

    // What the closures hold is not let go on this thread, at exit.
    static void Abandon(Queued queued) { new Queued(std::move(queued)); }

    static void AtExit(int status, void* data)
    {
        auto* self = static_cast<PartDrawer*>(data);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_stop = true;
            if (self->m_running)
                g_cancellable_cancel(self->m_running);
        }
        self->m_wake.notify_all();
        // Held from here on, so that the thread touches poppler no more while
        // the libraries clean up; a drawing that reads nothing more does not
        // let go, and the process ends without it.
        if (self->m_poppler.try_lock_for(std::chrono::milliseconds(300)))
            return;
        std::fflush(nullptr);
        _exit(status);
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
            if (d.queued.work)
            {
                if (d.queued.after)
                    d.queued.after();
            }
            else
                d.queued.done(d.queued.job, std::move(d.surface));
        return G_SOURCE_CONTINUE;
    }

    // A part of a page, with poppler's time for it; null when given up.
    Surface Draw(PartJob& job)
    {
        StoppableDocument& document = *job.document;
        if (!Usable(document))
            return nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = document.cancellable;
            if (m_stop || m_giveUp || m_runningDropped)
                g_cancellable_cancel(m_running);
        }
        Surface surface;
        if (!g_cancellable_is_cancelled(document.cancellable))
            if (PopplerPage* page = PageOf(document, job.page))
            {
                const PopplerUse use(&document);
                surface = DrawPart(page, job.part, job.scale, &job.ms);
            }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = nullptr;
        }
        // A stopped document's reads fail from then on.
        if (g_cancellable_is_cancelled(document.cancellable))
        {
            CloseStoppable(document);
            surface.reset();
        }
        return surface;
    }

    void Work()
    {
        for (;;)
        {
            Queued queued;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // A waiting Take goes first.
                m_wake.wait(lock, [&] { return m_stop || (!m_queue.empty() && m_wanted == 0); });
                if (m_stop)
                    return;
                queued = std::move(m_queue.front());
                m_queue.pop_front();
                m_runningOwner = queued.work ? 0 : queued.job.owner;
                m_runningUrgent = queued.Urgent();
                m_runningDropped = false;
                m_giveUp = false;
            }
            Surface surface;
            {
                PopplerLock renderer(m_poppler);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_stop)
                        return Abandon(std::move(queued));
                }
                Loaded();
                if (queued.work)
                    queued.work();
                else
                    surface = Draw(queued.job);
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_runningOwner = 0;
            if (m_stop)
                return Abandon(std::move(queued));
            // Let go on the main thread, as every closure and document.
            if (!queued.work && m_runningDropped)
                queued.done = [](const PartJob&, Surface) {};
            // The closures go back to the main thread with the result, so
            // that what they hold is let go there.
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
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_queue;
    std::deque<Delivery> m_done;
    bool m_stop = false;
    bool m_started = false;
    // What is being drawn: its document's cancellable, whose job, whether it
    // shows, whether it was cancelled or given up; how many wait in Take.
    GCancellable* m_running = nullptr;
    uint64_t m_runningOwner = 0;
    bool m_runningUrgent = false;
    bool m_runningDropped = false;
    bool m_giveUp = false;
    int m_wanted = 0;
    std::timed_mutex m_poppler;
    std::once_flag m_atExit;
    int m_wakeFd = -1;
};

PartDrawer& Drawer()
{
    // Never destroyed: the thread may outlive every other object.
    static PartDrawer* drawer = new PartDrawer;
    return *drawer;
}
} // namespace

PopplerDocument* Usable(StoppableDocument& document)
{
    if (document.poppler || !document.bytes)
        return document.poppler;
    GInputStream* stream = G_INPUT_STREAM(g_object_new(stop_stream_get_type(), nullptr));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), document.bytes);
    document.cancellable = g_cancellable_new();
    document.poppler = poppler_document_new_from_stream(stream, goffset(g_bytes_get_size(document.bytes)), nullptr,
                                                        document.cancellable, nullptr);
    g_object_unref(stream);
    if (!document.poppler)
    {
        g_object_unref(document.cancellable);
        document.cancellable = nullptr;
    }
    return document.poppler;
}

PopplerPage* PageOf(StoppableDocument& document, int number)
{
    if (document.page && document.pageNumber == number)
        return document.page;
    if (document.page)
        g_object_unref(document.page);
    document.page = Usable(document) ? poppler_document_get_page(document.poppler, number) : nullptr;
    document.pageNumber = number;
    return document.page;
}

void CloseStoppable(StoppableDocument& document)
{
    if (document.page)
        g_object_unref(document.page);
    document.page = nullptr;
    document.pageNumber = -1;
    if (document.poppler)
        g_object_unref(document.poppler);
    if (document.cancellable)
        g_object_unref(document.cancellable);
    document.poppler = nullptr;
    document.cancellable = nullptr;
    LetFacesGo(document);
    document.facesLost = false;
    LetFontsGo();
    FinishWaitingFaces();
}

void DrawLater(const PartJob& job, PartDone done) { Drawer().Post(job, std::move(done)); }
void CancelLater(uint64_t owner) { Drawer().Cancel(owner); }
PopplerLock TakeRenderer() { return Drawer().Take(); }
PopplerLock TryPoppler() { return Drawer().Try(); }
void OnDocumentThread(std::function<void()> work, std::function<void()> done)
{
    Drawer().Run(std::move(work), std::move(done));
}
void WithPoppler(std::function<void()> work)
{
    if (const PopplerLock lock = TryPoppler())
        work();
    else
        OnDocumentThread(std::move(work));
}
} // namespace kroPDF

// Poppler makes each font face of its own through this call of cairo's; the
// program exports it (see CMakeLists.txt), so that poppler's calls come here.
struct FT_FaceRec_;
extern "C" cairo_font_face_t* cairo_ft_font_face_create_for_ft_face(FT_FaceRec_* face, int loadFlags)
{
    using Make = cairo_font_face_t*(FT_FaceRec_*, int);
    static Make* const real = reinterpret_cast<Make*>(dlsym(RTLD_NEXT, "cairo_ft_font_face_create_for_ft_face"));
    cairo_font_face_t* made = real ? real(face, loadFlags) : nullptr;
    kroPDF::PopplerUse::Hold(made);
    return made;
}

// And tells cairo through this one what finishes it.
extern "C" cairo_status_t cairo_font_face_set_user_data(cairo_font_face_t* face, const cairo_user_data_key_t* key,
                                                        void* data, cairo_destroy_func_t done)
{
    static kroPDF::SetFaceData* const real =
        reinterpret_cast<kroPDF::SetFaceData*>(dlsym(RTLD_NEXT, "cairo_font_face_set_user_data"));
    if (!real)
        return CAIRO_STATUS_NO_MEMORY;
    return kroPDF::WaitForUse(face, key, data, done, real);
}

bool kroPDF::PopplerUse::Holding()
{
    static const bool holding = dlsym(RTLD_DEFAULT, "cairo_ft_font_face_create_for_ft_face") ==
                                    reinterpret_cast<void*>(&cairo_ft_font_face_create_for_ft_face) &&
                                dlsym(RTLD_DEFAULT, "cairo_font_face_set_user_data") ==
                                    reinterpret_cast<void*>(&cairo_font_face_set_user_data);
    return holding;
}
