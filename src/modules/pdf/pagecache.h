// The pictures of pages that PDF views keep, in one cache for every view with
// a total bound (the least recently used go first), and the thread that draws
// the parts around what a view shows while the view goes on. Main thread
// only, but for the thread's own work.
#pragma once

#include <wx/gdicmn.h>

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct _PopplerPage PopplerPage;
typedef struct _PopplerDocument PopplerDocument;
typedef struct _GCancellable GCancellable;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace kroPDF
{
struct SurfaceDestroy
{
    void operator()(cairo_surface_t* surface) const;
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

// Every view's pictures together hold at most this many bytes.
constexpr size_t kKeptTotal = size_t(64) << 20;

// Draws a part of a page (in the page's pixels, a pixel a point) at the scale
// onto white: a picture of part * scale device pixels; null when cairo
// cannot make one. Only with the poppler lock held, inside the document's
// PopplerUse (else the fonts it made are let go after it). ms: where to put
// poppler's own processor time for it, in milliseconds (without the
// picture's, whose first use faults its memory in).
Surface DrawPart(PopplerPage* page, const wxRect& part, int scale, double* ms = nullptr);

// Poppler, cairo's font caches and the FreeType library they share are not
// safe with two threads at once, even with a document each: every use of a
// document (opening it, its page sizes, drawing, printing, its last unref)
// holds the poppler lock. The document thread holds it across its drawings,
// which cannot all be stopped, so the main thread never waits for it: it
// draws itself only when the lock is free at once, else it hands the work to
// that thread and shows what is kept until the work comes back.
using PopplerLock = std::unique_lock<std::timed_mutex>;
// Cairo keeps the last fonts it let go, poppler's among them, and finishes
// them when others come, on any thread: a face of poppler's finished so
// outside the lock races with the faces poppler makes. With the lock held,
// this finishes the fonts kept so far (and cairo's pictures of their glyphs).
void LetFontsGo();
PopplerLock TryPoppler();
// Waits for the lock, giving up a drawing under way that can still stop (for
// tests and measurements, which may wait).
PopplerLock TakeRenderer();

// Work for the document thread, with the poppler lock held; done runs on the
// main thread afterwards, and both closures are let go there. Such work goes
// before the drawings of parts around views.
void OnDocumentThread(std::function<void()> work, std::function<void()> done = nullptr);
// With the lock: now when it is free, else on the document thread.
void WithPoppler(std::function<void()> work);

// Pictures of a megabyte or more are mapped for themselves, a page fault
// each 4 KiB when first painted: the page picture let go at a page turn is
// kept for the next drawing of its size, on either thread. Let go when a view
// is hidden or closed.
void LetSpareGo();

// A kept picture: the part of its owner's page it holds, at a device scale.
struct Piece
{
    uint64_t owner = 0;
    wxRect part;
    int scale = 1;
    Surface surface;
    size_t bytes = 0;
    // While it shows, a copy of it on the display, so that the paints of a
    // scroll copy it there instead of sending it to the display each time;
    // how often it was painted (main thread only).
    mutable Surface onDisplay;
    mutable int paints = 0;
};

class PageCache
{
public:
    static PageCache& Get();

    // Keeps the picture as the newest, then lets the oldest go until the
    // total is within the bound.
    void Add(uint64_t owner, const wxRect& part, int scale, Surface surface);
    // The owner's pictures, the newest first; marks them used.
    std::vector<const Piece*> Use(uint64_t owner);
    // Lets the owner's pictures go: all (the largest kept as the spare when
    // asked), those off the part, or those within it.
    void Drop(uint64_t owner, bool spare = false);
    void DropOff(uint64_t owner, const wxRect& keep);
    void DropWithin(uint64_t owner, const wxRect& part);
    // What the owner's pictures hold (only those with a copy on the display).
    size_t Bytes(uint64_t owner, bool onDisplay = false) const;
    size_t Total() const { return m_total; }

private:
    void Erase(const std::function<bool(const Piece&)>& which);

    std::list<Piece> m_pieces; // the most recently used first
    size_t m_total = 0;
};

// A document poppler reads through a stream that its cancellable stops, so
// that a drawing of it is given up at its next read; once stopped, it is
// opened anew when next used. With the poppler lock held only.
struct StoppableDocument
{
    PopplerDocument* poppler = nullptr;
    GCancellable* cancellable = nullptr;
    GBytes* bytes = nullptr;
    // The page drawn last: poppler gathers a page's text with its first
    // drawing, which costs about a third of drawing a page of text.
    PopplerPage* page = nullptr;
    int pageNumber = -1;
    // The font faces poppler made for it, held until it closes; whether one
    // was made that is not held.
    std::vector<cairo_font_face_t*> faces;
    bool facesLost = false;
};

// One use of poppler for a document, with the lock held. Poppler keeps only
// its last 64 fonts of a document and drops a face once the fonts cairo kept
// of it are finished, which may happen on any thread: so the faces poppler
// makes meanwhile are held for the document until CloseStoppable, and
// cairo's kept fonts, with their glyphs, serve the next drawing. Where a face
// could not be held, the kept fonts are let go when the use ends. A face
// finished outside a use all the same (its last font let go on another
// thread) is dropped when the next use ends, or at the next CloseStoppable.
class PopplerUse
{
public:
    // Null: the document of the use this one is inside, if any.
    explicit PopplerUse(StoppableDocument* document);
    ~PopplerUse();
    PopplerUse(const PopplerUse&) = delete;
    PopplerUse& operator=(const PopplerUse&) = delete;

    // Holds a face poppler made, for the use the calling thread is inside.
    static void Hold(cairo_font_face_t* face);
    // Whether poppler's faces come through Hold in this program.
    static bool Holding();

private:
    PopplerUse* m_outer;
    StoppableDocument* m_document;
    bool m_lost = false;
};
// The document's poppler object, opened (anew) when needed; null when its
// bytes hold no PDF.
PopplerDocument* Usable(StoppableDocument& document);
// The page of that number, kept for the next drawings until another is
// asked for or the document closes; null without it.
PopplerPage* PageOf(StoppableDocument& document, int number);
// Lets poppler's objects and the faces held for it go (not the bytes).
void CloseStoppable(StoppableDocument& document);

// A part of a page to draw away from the main thread.
struct PartJob
{
    uint64_t owner = 0;
    uint64_t serial = 0;
    std::shared_ptr<StoppableDocument> document;
    int page = 0;
    wxRect part;
    int scale = 1;
    // What shows: drawn before any part around a view, giving up one under way.
    bool urgent = false;
    // Of what shows, not of the part kept around it (which may be urgent too).
    bool shows = false;
    // Poppler's processor time for the drawing, in milliseconds.
    double ms = 0;
};

// What the thread drew, handed back on the main thread: null when the
// drawing was given up for the main thread's.
using PartDone = std::function<void(const PartJob& job, Surface surface)>;

// Queues the job in place of any the owner has waiting of the same kind;
// done runs on the main thread once it is drawn or given up (not at all for a
// job that was replaced or cancelled).
void DrawLater(const PartJob& job, PartDone done);
// Forgets the owner's jobs, abandoning one where it is being drawn.
void CancelLater(uint64_t owner);
} // namespace kroPDF
