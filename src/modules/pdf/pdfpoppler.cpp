#include "modules/pdf/pdfpoppler.h"

#include "modules/pdf/pdfprint.h"
#include "vornformosx.h"

#include <wx/toplevel.h>

#include <cairo.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kroPDF
{
namespace
{
// A page's size on the screen, a pixel a point (poppler turns it as the
// document asks); sides beyond kMaxSide are cut there.
constexpr int kMaxSide = 1 << 16;
// How far one line of a wheel notch moves the page.
constexpr int kWheelLinePixels = 16;
// How far around what shows a paint draws when nothing of it is kept: a
// notch of the wheel, which then shows from what is kept while the drawing
// thread draws the surroundings; that costs a second drawing only once the
// view moves.
constexpr int kReach = 3 * kWheelLinePixels;
// A page shows with all of the part to keep drawn at once where that costs
// at most this many times what shows and its notch around, or this many
// milliseconds more: one drawing then serves the whole scroll, where the
// drawing thread would draw it all again.
constexpr double kAtOnceCosts = 1.1, kAtOnceMoreMs = 2;
// A part drawn at once that costs more than this many times what was learnt
// plus this many milliseconds is of another kind.
constexpr double kFarDearerCosts = 1.5, kFarDearerMs = 2;

int64_t BytesOf(const wxSize& size, int scale) { return int64_t(size.x) * size.y * 4 * scale * scale; }

// The part of a page to keep for the visible part, within the bytes given:
// the whole page; else the page's whole height over the visible columns and the view's width on
// either side, so that a scroll from top to bottom draws each part once;
// where that is too much, the visible part and the view's own size around it
// (less where the page ends), the margin halved until the part fits; the
// visible part alone when even that is too much.
wxRect KeptPart(const wxSize& page, const wxRect& visible, const wxSize& client, int scale, int64_t bytes)
{
    const wxRect whole(page);
    if (BytesOf(page, scale) <= bytes)
        return whole;
    const wxRect column =
        wxRect(visible.x - client.x, 0, visible.width + 2 * client.x, page.y).Intersect(whole);
    if (BytesOf(column.GetSize(), scale) <= bytes)
        return column;
    for (wxSize margin = client;; margin = margin / 2)
    {
        const wxRect part = wxRect(visible).Inflate(margin).Intersect(whole);
        if (BytesOf(part.GetSize(), scale) <= bytes || margin == wxSize())
            return margin == wxSize() ? visible : part;
    }
}

// Each part asked of the drawing thread gets the next number, so that a
// view tells drawings made for what it showed before.
uint64_t g_lastDrawing = 0;
uint64_t g_lastOwner = 0;

// The views by their key in the cache, for the drawing thread's answers.
std::unordered_map<uint64_t, PdfView*>& Views()
{
    static std::unordered_map<uint64_t, PdfView*> views;
    return views;
}

// The view of that key, or null once it has gone.
PdfView* ViewOf(uint64_t owner)
{
    const auto it = Views().find(owner);
    return it == Views().end() ? nullptr : it->second;
}

std::function<void(double)>& MainDrawingWatch()
{
    static std::function<void(double)> watch;
    return watch;
}

// Runs a drawing of the main thread's, timed when someone watches.
template <class F> void Timed(F draw)
{
    if (!MainDrawingWatch())
        return draw();
    const auto start = std::chrono::steady_clock::now();
    draw();
    MainDrawingWatch()(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

// The window's device scale: GTK's are whole numbers.
int DeviceScale(const wxWindow* window)
{
    return std::max(1, static_cast<int>(std::lround(window->GetContentScaleFactor())));
}

wxSize PixelSize(PopplerPage* page)
{
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    // Up to the next whole pixel, as poppler's own tools size their
    // pictures: a page 595.276 points wide keeps its last column.
    const auto side = [](double v)
    { return std::isfinite(v) && v > 0 ? static_cast<int>(std::ceil(std::min(v, double(kMaxSide)))) : 0; };
    return {side(w), side(h)};
}

// Scales and centres a page of w x h points into a box of the given size.
void FitPage(cairo_t* cr, double boxWidth, double boxHeight, double w, double h)
{
    if (w <= 0 || h <= 0)
        return;
    const double scale = std::min(boxWidth / w, boxHeight / h);
    cairo_translate(cr, (boxWidth - w * scale) / 2, (boxHeight - h * scale) / 2);
    cairo_scale(cr, scale, scale);
}

// The page as the print context wants it; with the poppler lock held.
void PrintPage(StoppableDocument& document, GtkPrintContext* context, int pageNumber)
{
    const PopplerUse use(&document);
    Page page(Usable(document) ? poppler_document_get_page(document.poppler, pageNumber) : nullptr);
    if (!page)
        return;
    double w = 0, h = 0;
    poppler_page_get_size(page.get(), &w, &h);
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    cairo_save(cr);
    FitPage(cr, gtk_print_context_get_width(context), gtk_print_context_get_height(context), w, h);
    poppler_page_render_for_printing(page.get(), cr);
    cairo_restore(cr);
}

// Drawn at once when the lock is free, else by the document thread while
// the print operation waits for it (the main loop goes on meanwhile).
void DrawPageForPrinting(GtkPrintOperation* operation, GtkPrintContext* context, gint pageNumber, gpointer data)
{
    const Document& document = *static_cast<const Document*>(data);
    if (const PopplerLock lock = TryPoppler())
    {
        PrintPage(*document, context, pageNumber);
        return;
    }
    gtk_print_operation_set_defer_drawing(operation);
    g_object_ref(operation);
    g_object_ref(context);
    OnDocumentThread([document, context, pageNumber] { PrintPage(*document, context, pageNumber); },
                     [operation, context]
                     {
                         gtk_print_operation_draw_page_finish(operation);
                         g_object_unref(context);
                         g_object_unref(operation);
                     });
}

// The settings the print dialog last kept, for the next print.
GtkPrintSettings*& SharedPrintSettings()
{
    static GtkPrintSettings* settings = gtk_print_settings_new();
    return settings;
}

// A picture painted a second time (the view scrolls) is copied to the
// display if it is at most this many times the part that shows: each paint
// is then a copy within the display, where a paint from memory sends the
// picture's pixels there again. A larger picture costs more to copy than the
// paints that show parts of it.
constexpr int64_t kOnDisplayMost = 8;

// The piece's copy on the display the paint goes to, made on its second
// paint; null where the paint is not for the display (or at another scale).
cairo_surface_t* OnDisplay(const Piece& piece, cairo_t* cr, int64_t shownBytes)
{
    if (piece.onDisplay)
        return piece.onDisplay.get();
    if (++piece.paints < 2 || int64_t(piece.bytes) > kOnDisplayMost * shownBytes)
        return nullptr;
    cairo_surface_t* target = cairo_get_group_target(cr);
    double sx = 0, sy = 0;
    cairo_surface_get_device_scale(target, &sx, &sy);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XLIB || sx != piece.scale || sy != piece.scale)
        return nullptr;
    Surface copy(cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR, piece.part.width, piece.part.height));
    if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_t* to = cairo_create(copy.get());
    cairo_scale(to, 1.0 / piece.scale, 1.0 / piece.scale);
    cairo_set_source_surface(to, piece.surface.get(), 0, 0);
    cairo_set_operator(to, CAIRO_OPERATOR_SOURCE);
    cairo_paint(to);
    cairo_destroy(to);
    piece.onDisplay = std::move(copy);
    return piece.onDisplay.get();
}

} // namespace

void WatchMainDrawings(std::function<void(double ms)> watch) { MainDrawingWatch() = std::move(watch); }

Document ReadDocument(const wxString& path)
{
    const std::string file(path.utf8_str());
    if (file.empty())
        return nullptr;
    // Not blocking on a FIFO's open; only regular files are read, since a
    // FIFO or a device would never end.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return nullptr;
    }
    std::string bytes;
    bytes.reserve(size_t(st.st_size));
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, size_t(n));
    ::close(fd);
    if (n < 0 || bytes.empty())
        return nullptr;

    auto* opened = new OpenedDocument;
    opened->bytes = g_bytes_new(bytes.data(), bytes.size());
    const Document document(opened);
    // Poppler's open and the pages' sizes, on whichever thread holds the lock.
    const auto open = [opened](std::vector<wxSize>& sizes)
    {
        const PopplerUse use(opened);
        const int pages = Usable(*opened) ? poppler_document_get_n_pages(opened->poppler) : 0;
        for (int i = 0; i < pages; ++i)
        {
            Page page(poppler_document_get_page(opened->poppler, i));
            sizes.push_back(page ? PixelSize(page.get()) : wxSize());
        }
    };
    if (const PopplerLock lock = TryPoppler())
    {
        open(opened->sizes);
        opened->ready = true;
        return opened->poppler ? document : nullptr;
    }
    auto sizes = std::make_shared<std::vector<wxSize>>();
    OnDocumentThread([open, sizes] { open(*sizes); },
                     [document, sizes]
                     {
                         document->sizes = std::move(*sizes);
                         document->ready = true;
                         for (auto& then : std::exchange(document->whenReady, {}))
                             then();
                     });
    return document;
}

OpenedDocument::~OpenedDocument()
{
    whenReady.clear();
    StoppableDocument document = *this;
    WithPoppler(
        [document]() mutable
        {
            CloseStoppable(document);
            g_bytes_unref(document.bytes);
        });
}

void WhenOpen(const Document& document, std::function<void()> then)
{
    if (!document || document->ready)
        then();
    else
        document->whenReady.push_back(std::move(then));
}

PdfView::PdfView(wxWindow* parent, const wxRect& rect)
    : wxScrolled<wxWindow>(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(),
                           wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE),
      m_owner(++g_lastOwner)
{
    Views()[m_owner] = this;
    // One scroll unit a pixel, so that the page moves by whole pixels.
    SetScrollRate(1, 1);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Scrollbars beside the page rather than GTK's indicators over it: each
    // notch repaints the whole view, and the indicators were drawn through a
    // translucent group each time, about a fifth of what a notch costs.
    if (GTK_IS_SCROLLED_WINDOW(m_widget))
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(m_widget), FALSE);
    Bind(wxEVT_PAINT, &PdfView::OnPaint, this);
    Bind(wxEVT_MOUSEWHEEL, &PdfView::OnWheel, this);
}

PdfView::~PdfView()
{
    Forget();
    LetSpareGo();
    Views().erase(m_owner);
}

bool PdfView::Show(bool show)
{
    if (!show)
    {
        Forget();
        LetSpareGo();
    }
    return wxScrolled<wxWindow>::Show(show);
}

void PdfView::Forget(bool spare)
{
    PageCache::Get().Drop(m_owner, spare);
    CancelLater(m_owner);
    m_validFrom = g_lastDrawing + 1;
    m_waiting = 0;
    m_asked = {};
    m_shownWaiting = 0;
    m_shownAsked = {};
    m_lastVisible = {};
    m_moved = false;
    m_shownAtOnce = false;
    m_shownPart = {};
    m_shownMs = 0;
}

void PageUnref::operator()(PopplerPage* page) const { g_object_unref(page); }

void PdfView::SetDocument(Document document)
{
    m_document = std::move(document);
    m_moves.clear();
    ShowPage(0);
    const uint64_t owner = m_owner;
    kroPDF::WhenOpen(m_document,
                     [owner, document = std::weak_ptr<OpenedDocument>(m_document)]
                     {
                         PdfView* view = ViewOf(owner);
                         if (!view || view->m_document != document.lock())
                             return;
                         view->ShowPage(0);
                         for (auto& move : std::exchange(view->m_moves, {}))
                             move();
                     });
}

void PdfView::WhenOpen(std::function<void()> move)
{
    if (!m_document || m_document->ready)
        move();
    else
        m_moves.push_back(std::move(move));
}

int PdfView::PageCount() const { return m_document && m_document->ready ? int(m_document->sizes.size()) : 0; }

bool PdfView::GoToPage(int page)
{
    if (page < 0 || page >= PageCount())
        return false;
    ShowPage(page);
    return true;
}

void PdfView::ShowPage(int page)
{
    m_page = page;
    m_hasPage = page >= 0 && page < PageCount();
    m_pageSize = m_hasPage ? m_document->sizes[size_t(page)] : wxSize();
    Forget(true);
    SetVirtualSize(m_pageSize);
    Scroll(0, 0);
    Refresh();
}

wxPoint PdfView::PageOrigin() const
{
    const wxSize client = GetClientSize();
    const wxPoint start = GetViewStart();
    return {m_pageSize.x < client.x ? (client.x - m_pageSize.x) / 2 : -start.x,
            m_pageSize.y < client.y ? (client.y - m_pageSize.y) / 2 : -start.y};
}

wxRect PdfView::VisiblePart() const
{
    return wxRect(-PageOrigin(), GetClientSize()).Intersect(wxRect(m_pageSize));
}

size_t PdfView::KeptBytes() const { return PageCache::Get().Bytes(m_owner); }
size_t PdfView::OnDisplayBytes() const { return PageCache::Get().Bytes(m_owner, true); }

bool PdfView::Keep(const wxRect& visible)
{
    if (BytesOf(visible.GetSize(), m_scale) > int64_t(kKeptTotal))
    {
        Forget();
        return false;
    }
    // The shown views share the cache.
    int shown = 0;
    for (const auto& [owner, view] : Views())
        shown += view->IsShown() ? 1 : 0;
    const wxRect keep =
        KeptPart(m_pageSize, visible, GetClientSize(), m_scale, int64_t(kKeptTotal) / std::max(shown, 1));
    PageCache& cache = PageCache::Get();
    cache.DropOff(m_owner, keep);

    const auto region = [](const wxRect& r)
    {
        const cairo_rectangle_int_t c{r.x, r.y, r.width, r.height};
        return cairo_region_create_rectangle(&c);
    };
    const wxRect reach = wxRect(visible).Inflate(kReach).Intersect(keep);
    cairo_region_t* lacking = region(visible);
    cairo_region_t* near = region(reach);
    cairo_region_t* rest = region(keep);
    for (const Piece* p : cache.Use(m_owner))
    {
        const cairo_rectangle_int_t r{p->part.x, p->part.y, p->part.width, p->part.height};
        cairo_region_subtract_rectangle(lacking, &r);
        cairo_region_subtract_rectangle(near, &r);
        cairo_region_subtract_rectangle(rest, &r);
    }
    const auto extents = [](cairo_region_t* r)
    {
        cairo_rectangle_int_t e;
        cairo_region_get_extents(r, &e);
        return wxRect(e.x, e.y, e.width, e.height);
    };
    const bool none = extents(lacking) == visible && !cairo_region_is_empty(lacking);
    const bool lacks = !cairo_region_is_empty(lacking);
    const bool nearEdge = !cairo_region_is_empty(near);
    const wxRect missing = extents(rest);
    cairo_region_destroy(lacking);
    cairo_region_destroy(near);
    cairo_region_destroy(rest);
    if (none)
    {
        // Nothing of it kept (a page shown, a jump): what shows and a notch
        // around it are drawn now, or stay a placeholder until the document
        // thread has them; the rest waits until the view moves, unless the
        // document's pages cost about as much whatever the part.
        const bool atOnce = m_document->cost.AtOnce(keep, reach, m_scale);
        const wxRect part = atOnce ? keep : reach;
        if (!DrawNow(part, atOnce) && !(m_shownWaiting && m_shownAsked.Contains(part)))
        {
            Ask(part, true);
            m_shownAtOnce = atOnce;
        }
        m_lastVisible = visible;
        m_moved = false;
        return true;
    }
    // Once the view has moved, or grown near the edge of what is kept, the
    // drawing thread draws what the part to keep lacks, in one call (poppler
    // costs about as much a call on pages of large pictures, whatever the
    // part), before anything else while some of it shows.
    if (nearEdge || visible.GetPosition() != m_lastVisible.GetPosition())
        m_moved = true;
    m_lastVisible = visible;
    if (m_moved && !missing.IsEmpty() && !(m_waiting && m_asked.Contains(missing)))
        Ask(missing, false, lacks);
    return true;
}

bool PdfView::DrawNow(const wxRect& part, bool atOnce)
{
    Surface surface;
    double ms = 0;
    {
        const PopplerLock lock = TryPoppler();
        if (!lock)
            return false;
        const PopplerUse use(m_document.get());
        if (PopplerPage* page = PageOf(*m_document, m_page))
            Timed([&] { surface = DrawPart(page, part, m_scale, &ms); });
    }
    if (surface)
        Learn(part, m_scale, ms, true, atOnce);
    PageCache::Get().Add(m_owner, part, m_scale, std::move(surface));
    ++m_renders;
    return true;
}

bool OpenedDocument::DrawingCost::AtOnce(const wxRect& keep, const wxRect& reach, int at) const
{
    return scale == at && Pixels(keep) <= mostPixels &&
           Of(keep) <= std::max(kAtOnceCosts * Of(reach), Of(reach) + kAtOnceMoreMs);
}

bool OpenedDocument::DrawingCost::FarDearer(const wxRect& part, double ms) const
{
    return ms > kFarDearerCosts * Of(part) + kFarDearerMs;
}

void PdfView::Learn(const wxRect& part, int scale, double ms, bool shows, bool atOnce)
{
    if (!m_document || scale != m_scale)
        return;
    OpenedDocument::DrawingCost& cost = m_document->cost;
    if (shows && atOnce)
    {
        // Far dearer than the pages learnt from: this page is of another
        // kind, and the next shows as a page first shows.
        if (cost.FarDearer(part, ms))
            cost = {};
        return;
    }
    if (shows)
    {
        m_shownPart = part;
        m_shownMs = ms;
        return;
    }
    // Around what showed: learnt from a part large enough beside it to
    // tell what grows with the pixels from what does not.
    OpenedDocument::DrawingCost learnt{scale};
    const double shown = learnt.Pixels(m_shownPart), around = learnt.Pixels(part);
    if (m_shownMs <= 0 || around < 2 * shown)
        return;
    learnt.pixelMs = std::max(0.0, (ms - m_shownMs) / (around - shown));
    learnt.fixedMs = std::max(0.0, m_shownMs - learnt.pixelMs * shown);
    learnt.mostPixels = around;
    cost = learnt;
    m_shownMs = 0;
}

void PdfView::Ask(const wxRect& part, bool shows, bool urgent)
{
    uint64_t& waiting = shows ? m_shownWaiting : m_waiting;
    (shows ? m_shownAsked : m_asked) = part;
    waiting = ++g_lastDrawing;
    DrawLater({m_owner, waiting, m_document, m_page, part, m_scale, shows || urgent, shows},
              [shows](const PartJob& job, Surface surface)
              {
                  PdfView* view = ViewOf(job.owner);
                  if (!view)
                      return;
                  if (shows)
                      view->TakeShown(job, std::move(surface));
                  else
                      view->TakeAround(job, std::move(surface));
              });
}

void PdfView::TakeShown(const PartJob& job, Surface surface)
{
    // Only the last one asked for is known to have been asked at once.
    const bool last = job.serial == m_shownWaiting, atOnce = last && m_shownAtOnce;
    if (last)
    {
        m_shownWaiting = 0;
        m_shownAsked = {};
        m_shownAtOnce = false;
    }
    if (job.serial < m_validFrom || !IsShown() || !surface)
        return;
    ++m_renders;
    if (last)
        Learn(job.part, job.scale, job.ms, true, atOnce);
    PageCache::Get().Add(m_owner, job.part, job.scale, std::move(surface));
    Refresh();
}

void PdfView::TakeAround(const PartJob& job, Surface surface)
{
    const bool last = job.serial == m_waiting;
    if (last)
    {
        m_waiting = 0;
        m_asked = {};
    }
    if (job.serial < m_validFrom || !IsShown())
        return;
    if (!surface)
    {
        // Given up for what shows: asked again by the next paint.
        if (last)
            Refresh();
        return;
    }
    ++m_aroundRenders;
    Learn(job.part, job.scale, job.ms, false, false);
    // What shows may have been a placeholder; where it was kept, the new
    // part holds the same pixels and nothing needs painting again.
    PageCache& cache = PageCache::Get();
    const wxRect visible = m_hasPage ? VisiblePart() : wxRect();
    cairo_rectangle_int_t v{visible.x, visible.y, visible.width, visible.height};
    cairo_region_t* placeholder = cairo_region_create_rectangle(&v);
    for (const Piece* p : cache.Use(m_owner))
        if (p->scale == job.scale)
        {
            const cairo_rectangle_int_t r{p->part.x, p->part.y, p->part.width, p->part.height};
            cairo_region_subtract_rectangle(placeholder, &r);
        }
    const bool shown = cairo_region_is_empty(placeholder) && job.scale == m_scale;
    cairo_region_destroy(placeholder);
    // The surroundings hold what was drawn for the visible part before.
    cache.DropWithin(m_owner, job.part);
    cache.Add(m_owner, job.part, job.scale, std::move(surface));
    if (!shown)
        Refresh();
}

void PdfView::OnPaint(wxPaintEvent&)
{
    // GTK's own context for the paint, clipped to what it repaints: a
    // device context of wx's would only wrap it, at a cost each notch.
    cairo_t* cr = GTKPaintContext();
    if (!cr)
        return;
    cairo_save(cr);
    // Each pixel is painted once: grey around the page, the kept pictures,
    // white where the page is not drawn yet.
    const wxRect visible = m_hasPage ? VisiblePart() : wxRect();
    const wxPoint origin = m_hasPage ? PageOrigin() : wxPoint();
    const wxSize client = GetClientSize();
    cairo_rectangle(cr, 0, 0, client.x, client.y);
    if (!visible.IsEmpty())
        cairo_rectangle(cr, visible.x + origin.x, visible.y + origin.y, visible.width, visible.height);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (!visible.IsEmpty())
    {
        // Pictures for another scale are no use.
        const int scale = DeviceScale(this);
        if (scale != m_scale)
        {
            Forget();
            m_scale = scale;
        }
        cairo_translate(cr, origin.x, origin.y);
        if (Keep(visible))
        {
            const cairo_rectangle_int_t v{visible.x, visible.y, visible.width, visible.height};
            cairo_region_t* blank = cairo_region_create_rectangle(&v);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            const int64_t shownBytes = BytesOf(visible.GetSize(), m_scale);
            for (const Piece* p : PageCache::Get().Use(m_owner))
            {
                const wxRect shown = p->part.Intersect(visible);
                if (shown.IsEmpty())
                {
                    p->onDisplay.reset();
                    continue;
                }
                const cairo_rectangle_int_t r{shown.x, shown.y, shown.width, shown.height};
                cairo_region_subtract_rectangle(blank, &r);
                cairo_save(cr);
                cairo_rectangle(cr, shown.x, shown.y, shown.width, shown.height);
                cairo_clip(cr);
                cairo_translate(cr, p->part.x, p->part.y);
                if (cairo_surface_t* copy = OnDisplay(*p, cr, shownBytes))
                    cairo_set_source_surface(cr, copy, 0, 0);
                else
                {
                    // A picture's pixel on a device pixel.
                    cairo_scale(cr, 1.0 / p->scale, 1.0 / p->scale);
                    cairo_set_source_surface(cr, p->surface.get(), 0, 0);
                }
                cairo_paint(cr);
                cairo_restore(cr);
            }
            for (int i = 0, n = cairo_region_num_rectangles(blank); i < n; ++i)
            {
                cairo_rectangle_int_t r;
                cairo_region_get_rectangle(blank, i, &r);
                cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            }
            cairo_region_destroy(blank);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
        }
        else
        {
            cairo_rectangle(cr, visible.x, visible.y, visible.width, visible.height);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill(cr);
            // Nothing kept: the context is clipped to the damaged part, so
            // poppler draws only what shows; while the lock is held
            // elsewhere, a paint comes again once the document thread is free.
            if (const PopplerLock lock = TryPoppler())
            {
                const PopplerUse use(m_document.get());
                if (PopplerPage* page = PageOf(*m_document, m_page))
                    Timed([&] { poppler_page_render(page, cr); });
            }
            else
            {
                const uint64_t owner = m_owner;
                OnDocumentThread([] {},
                                 [owner]
                                 {
                                     if (PdfView* view = ViewOf(owner))
                                         view->Refresh();
                                 });
            }
        }
    }
    cairo_restore(cr);
}

void PdfView::OnWheel(wxMouseEvent& event)
{
    // Not left to GTK, which moves three scroll units a notch: three pixels here.
    if (event.GetWheelDelta() <= 0)
        return;
    const long long step = static_cast<long long>(event.GetWheelRotation()) * event.GetLinesPerAction() *
                           kWheelLinePixels / event.GetWheelDelta();
    const int pixels = static_cast<int>(std::clamp<long long>(step, -kMaxSide, kMaxSide));
    const wxPoint start = GetViewStart();
    // Scroll(-1) keeps a position, so positions stay at 0 or above; a page
    // that fits the height turns the plain wheel sideways, as GTK does.
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        Scroll(std::max(0, start.x + pixels), -1);
    else if (m_pageSize.y <= GetClientSize().y)
        Scroll(std::max(0, start.x - pixels), -1);
    else
        Scroll(-1, std::max(0, start.y - pixels));
}

bool PdfPoppler::open(wxWindow* form, int x, int y, int width, int height, const wxString& path)
{
    if (!form)
        return false;
    wxWindow* parent = PluginViewOf(form);
    auto* view = new PdfView(parent ? parent : form, wxRect(x, y, std::max(width, 0), std::max(height, 0)));
    view->SetDocument(ReadDocument(path));
    m_view = view;
    return true;
}

void PdfPoppler::close()
{
    if (PdfView* view = View())
        view->Destroy();
    m_view = nullptr;
}

bool PdfPoppler::loadFile(const wxString& path)
{
    PdfView* view = View();
    if (!view)
        return false;
    view->SetDocument(ReadDocument(path));
    return true;
}

bool PdfPoppler::firstPage()
{
    PdfView* view = View();
    if (view)
        view->WhenOpen([view] { view->GoToPage(0); });
    return view;
}

bool PdfPoppler::lastPage()
{
    PdfView* view = View();
    if (view)
        view->WhenOpen([view] { view->GoToPage(view->PageCount() - 1); });
    return view;
}

bool PdfPoppler::nextPage()
{
    PdfView* view = View();
    if (view)
        view->WhenOpen([view] { view->GoToPage(view->CurrentPage() + 1); });
    return view;
}

bool PdfPoppler::previousPage()
{
    PdfView* view = View();
    if (view)
        view->WhenOpen([view] { view->GoToPage(view->CurrentPage() - 1); });
    return view;
}

bool PdfPoppler::setCurrentPage(int page)
{
    PdfView* view = View();
    if (!view)
        return false;
    if (view->GetDocument() && !view->GetDocument()->ready)
    {
        view->WhenOpen([view, page] { view->GoToPage(page); });
        return true;
    }
    return view->GoToPage(page);
}

bool PdfPoppler::printWithDialog()
{
    PdfView* view = View();
    if (!view)
        return false;
    wxWindow* top = wxGetTopLevelParent(view);
    GtkWindow* parent = top ? GTK_WINDOW(top->GetHandle()) : nullptr;
    GtkPrintSettings*& settings = SharedPrintSettings();
    GtkPageSetup* setup = CurrentPrintDialogs().RunPageSetup(parent, settings);
    if (!setup)
        return false;
    // The form may have closed while the dialog ran.
    view = View();
    const Document document = view ? view->GetDocument() : nullptr;
    const int pages = view ? view->PageCount() : 0;
    if (pages > 0)
    {
        GtkPrintOperation* operation = gtk_print_operation_new();
        gtk_print_operation_set_default_page_setup(operation, setup);
        gtk_print_operation_set_print_settings(operation, settings);
        gtk_print_operation_set_n_pages(operation, pages);
        g_signal_connect(operation, "draw-page", G_CALLBACK(DrawPageForPrinting),
                         const_cast<Document*>(&document));
        if (CurrentPrintDialogs().RunPrint(operation, parent))
            if (GtkPrintSettings* kept = gtk_print_operation_get_print_settings(operation))
            {
                g_object_ref(kept);
                g_object_unref(settings);
                settings = kept;
            }
        g_object_unref(operation);
    }
    g_object_unref(setup);
    return true;
}

// Printing without a dialog is not offered.
bool PdfPoppler::print() { return false; }
bool PdfPoppler::printAll() { return false; }
bool PdfPoppler::printPages(int, int) { return false; }

// Scroll bars come and go with the page's size and there is no tool bar: nothing to switch.
bool PdfPoppler::get_scrollbars() { return true; }
bool PdfPoppler::set_scrollbars(bool) { return true; }
bool PdfPoppler::get_toolbar() { return true; }
bool PdfPoppler::set_toolbar(bool) { return true; }

void PdfPoppler::show()
{
    if (PdfView* view = View())
        view->Show(true);
}

void PdfPoppler::hide()
{
    if (PdfView* view = View())
        view->Show(false);
}

bool PdfPoppler::get_visible()
{
    PdfView* view = View();
    return view && view->IsShown();
}

void PdfPoppler::set_visible(bool visible) { visible ? show() : hide(); }

int32_t PdfPoppler::get_x()
{
    PdfView* view = View();
    return view ? view->GetPosition().x : -1;
}

int32_t PdfPoppler::get_y()
{
    PdfView* view = View();
    return view ? view->GetPosition().y : -1;
}

int32_t PdfPoppler::get_width()
{
    PdfView* view = View();
    return view ? view->GetSize().x : -1;
}

int32_t PdfPoppler::get_height()
{
    PdfView* view = View();
    return view ? view->GetSize().y : -1;
}

void PdfPoppler::SetFrame(int x, int y, int width, int height)
{
    // A window cannot have a size below 0.
    if (PdfView* view = View())
        view->SetSize(x, y, std::max(width, 0), std::max(height, 0), wxSIZE_ALLOW_MINUS_ONE);
}

void PdfPoppler::set_x(int x) { SetFrame(x, get_y(), get_width(), get_height()); }
void PdfPoppler::set_y(int y) { SetFrame(get_x(), y, get_width(), get_height()); }
void PdfPoppler::set_width(int width) { SetFrame(get_x(), get_y(), width, get_height()); }
void PdfPoppler::set_height(int height) { SetFrame(get_x(), get_y(), get_width(), height); }
} // namespace kroPDF
