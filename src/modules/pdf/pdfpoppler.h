// PDF views on poppler: a child window of the form's plug-in view that
// shows one page of its document at a time at its own size (a pixel a
// point), centred where it is smaller than the view, scrolled where larger.
// The page is drawn once into a kept picture that paints and scrolls use.
#pragma once

#include "modules/pdf/pdf.h"

#include <wx/scrolwin.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <glib.h>

#include <memory>

typedef struct _PopplerDocument PopplerDocument;
typedef struct _PopplerPage PopplerPage;
typedef struct _cairo_surface cairo_surface_t;

namespace kroPDF
{
// A document read from a regular file; null when the file cannot be read
// or holds no PDF.
using Document = std::shared_ptr<PopplerDocument>;
Document ReadDocument(const wxString& path);

struct PageUnref
{
    void operator()(PopplerPage* page) const;
};
using Page = std::unique_ptr<PopplerPage, PageUnref>;

struct SurfaceDestroy
{
    void operator()(cairo_surface_t* surface) const;
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

class PdfView : public wxScrolled<wxWindow>
{
public:
    PdfView(wxWindow* parent, const wxRect& rect);

    void SetDocument(Document document);
    const Document& GetDocument() const { return m_document; }
    int PageCount() const;
    int CurrentPage() const { return m_page; }
    // Shows the page from its top; pages outside the document change nothing.
    bool GoToPage(int page);
    // The current page's size on the screen, as the document turns it; 0 x 0
    // without a page.
    wxSize PageSize() const { return m_pageSize; }
    // How often the page was drawn into the kept picture, and the bytes that
    // picture holds now (for the tests and the benchmark).
    int Renders() const { return m_renders; }
    size_t KeptBytes() const;

private:
    void ShowPage(int page);
    // Where the page's top-left corner lies in the view's client area.
    wxPoint PageOrigin() const;
    // The part of the page in the client area, in the page's pixels.
    wxRect VisiblePart() const;
    // Draws the page around the visible part into the kept picture; keeps
    // none when the visible part alone is beyond the bound.
    void Keep(const wxRect& visible);
    void OnPaint(wxPaintEvent& event);
    void OnWheel(wxMouseEvent& event);

    Document m_document;
    Page m_current;
    wxSize m_pageSize;
    int m_page = 0;
    // The kept picture, the part of the page it holds and the client size
    // it was drawn for.
    Surface m_kept;
    wxRect m_keptPart;
    wxSize m_keptClient;
    int m_renders = 0;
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
