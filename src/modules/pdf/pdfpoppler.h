// PDF views on poppler: a child window of the form's plug-in view that
// shows one page of its document at a time at its own size (a pixel a
// point), centred where it is smaller than the view, scrolled where larger.
// What shows is drawn at the window's device scale into pictures kept in the
// cache that all views share; once the view moves, its surroundings are
// drawn on another thread, so that scrolls and size changes reuse what is
// kept.
#pragma once

#include "modules/pdf/pagecache.h"
#include "modules/pdf/pdf.h"

#include <wx/scrolwin.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <glib.h>

#include <functional>
#include <memory>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;

namespace kroPDF
{
// A document read from a regular file. Poppler opens it at once when the
// poppler lock is free, else on the document thread: until then it is not
// ready. Its poppler object is used only with the lock held, and its last
// reference hands that object over to be let go under the lock.
struct OpenedDocument : StoppableDocument
{
    // Main thread: each page's size on the screen, as the document turns it;
    // whether it is open (or known to hold no PDF); what waits for that.
    std::vector<wxSize> sizes;
    bool ready = false;
    std::vector<std::function<void()>> whenReady;
    // Main thread: what drawing its pages cost at a scale, learnt from the
    // last page drawn first where it showed and then around that: a fixed
    // part (poppler reading the page, its fonts and text) and a part for
    // each device pixel. Where the part to keep costs about as much as what
    // shows (pages of text, of one large picture), a page shows with all of
    // it drawn at once, if no larger than the part learnt from. Scale 0: not
    // known.
    struct DrawingCost
    {
        int scale = 0;
        double fixedMs = 0, pixelMs = 0, mostPixels = 0;
        double Pixels(const wxRect& part) const { return double(part.width) * part.height * scale * scale; }
        double Of(const wxRect& part) const { return fixedMs + pixelMs * Pixels(part); }
        // Whether the part to keep is drawn at once instead of what shows
        // (and its notch around) at the scale.
        bool AtOnce(const wxRect& keep, const wxRect& reach, int at) const;
        // Whether a part drawn at once cost far more than learnt: a page of
        // another kind.
        bool FarDearer(const wxRect& part, double ms) const;
    } cost;
    ~OpenedDocument();
};
using Document = std::shared_ptr<OpenedDocument>;
// Null when the file cannot be read, or, opened at once, holds no PDF.
Document ReadDocument(const wxString& path);
// Calls back on the main thread once the document is open (at once when it is).
void WhenOpen(const Document& document, std::function<void()> then);

struct PageUnref
{
    void operator()(PopplerPage* page) const;
};
using Page = std::unique_ptr<PopplerPage, PageUnref>;

// Called with the milliseconds of each drawing poppler makes for a view on
// the main thread (for the tests); null: none.
void WatchMainDrawings(std::function<void(double ms)> watch);

class PdfView : public wxScrolled<wxWindow>
{
public:
    PdfView(wxWindow* parent, const wxRect& rect);
    ~PdfView() override;
    // A hidden view lets its pictures go.
    bool Show(bool show = true) override;

    void SetDocument(Document document);
    const Document& GetDocument() const { return m_document; }
    int PageCount() const;
    int CurrentPage() const { return m_page; }
    // Shows the page from its top; pages outside the document change nothing.
    bool GoToPage(int page);
    // Runs a page move now, or once a document still being opened is open.
    void WhenOpen(std::function<void()> move);
    // The current page's size on the screen, as the document turns it; 0 x 0
    // without a page.
    wxSize PageSize() const { return m_pageSize; }
    // How often poppler drew for a paint what the kept pictures lacked, and
    // on the drawing thread the parts to keep around what showed; the bytes the view
    // keeps now; whether the parts around are being drawn; and the device
    // scale of the pictures (for the tests and the benchmark).
    int Renders() const { return m_renders; }
    int AroundRenders() const { return m_aroundRenders; }
    size_t KeptBytes() const;
    size_t OnDisplayBytes() const;
    bool Drawing() const { return m_waiting != 0 || m_shownWaiting != 0 || (m_document && !m_document->ready); }
    int Scale() const { return m_scale; }
    // The view's key in the shared cache.
    uint64_t Owner() const { return m_owner; }

private:
    void ShowPage(int page);
    // Lets the pictures go (the page's as the spare, at a page turn); a
    // drawing under way is not taken.
    void Forget(bool spare = false);
    // Where the page's top-left corner lies in the view's client area.
    wxPoint PageOrigin() const;
    // The part of the page in the client area, in the page's pixels.
    wxRect VisiblePart() const;
    // Draws what the kept pictures lack of the visible part and its reach,
    // and asks for the part to keep once the view has moved; false when
    // nothing is kept.
    bool Keep(const wxRect& visible);
    // Learns what the document's drawings cost from one of the part, of
    // poppler's processor time: what shows, or the part around it.
    void Learn(const wxRect& part, int scale, double ms, bool shows, bool atOnce);
    void TakeAround(const PartJob& job, Surface surface);
    void TakeShown(const PartJob& job, Surface surface);
    // Asks the document thread for a part of the page: what shows, or the
    // part to keep around it (urgent while some of what shows lacks it).
    void Ask(const wxRect& part, bool shows, bool urgent = false);
    // Poppler draws on the main thread when the lock is free at once.
    bool DrawNow(const wxRect& part, bool atOnce);
    void OnPaint(wxPaintEvent& event);
    void OnWheel(wxMouseEvent& event);

    Document m_document;
    bool m_hasPage = false;
    wxSize m_pageSize;
    int m_page = 0;
    // The view's key in the shared cache; the first drawing that holds the
    // current page at the current scale, and the last one asked for.
    uint64_t m_owner;
    uint64_t m_validFrom = 0;
    uint64_t m_waiting = 0;
    wxRect m_asked;
    // What shows, asked of the document thread while it held the lock.
    uint64_t m_shownWaiting = 0;
    wxRect m_shownAsked;
    std::vector<std::function<void()>> m_moves;
    // What the last paint showed, and whether the view moved since the page
    // showed.
    wxRect m_lastVisible;
    bool m_moved = false;
    // The drawing of what showed (and a notch around it) on the page:
    // whether it held the whole part to keep, what it held and its
    // processor time (0: not known).
    bool m_shownAtOnce = false;
    wxRect m_shownPart;
    double m_shownMs = 0;
    int m_scale = 1;
    int m_renders = 0;
    int m_aroundRenders = 0;
};

class PdfPoppler : public Pdf
{
public:
    bool open(wxWindow* form, int x, int y, int width, int height, const wxString& path) override;
    void close() override;
    bool firstPage() override;
    void hide() override;
    bool lastPage() override;
    bool loadFile(const wxString& path) override;
    bool nextPage() override;
    bool previousPage() override;
    bool print() override;
    bool printAll() override;
    bool printPages(int from, int to) override;
    bool printWithDialog() override;
    bool setCurrentPage(int page) override;
    void show() override;
    int32_t get_height() override;
    void set_height(int height) override;
    bool get_scrollbars() override;
    bool set_scrollbars(bool on) override;
    bool get_toolbar() override;
    bool set_toolbar(bool on) override;
    bool get_visible() override;
    void set_visible(bool visible) override;
    int32_t get_width() override;
    void set_width(int width) override;
    int32_t get_x() override;
    void set_x(int x) override;
    int32_t get_y() override;
    void set_y(int y) override;

    // The view while it lives (it goes with its form, or at close).
    PdfView* View() const { return m_view.get(); }

private:
    void SetFrame(int x, int y, int width, int height);

    wxWeakRef<PdfView> m_view;
};
} // namespace kroPDF
