// A PDF view on a form: the operations the kro.PDF commands call. Main
// thread only.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Abstract interface to one PDF view on a form: open makes the view, the other calls act on it,
// and close ends it.
class wxWindow;

namespace kroPDF
{
class Pdf
{
public:
    virtual ~Pdf() = default;
    // PdfPoppler fails this only without a form; an unreadable path still gives a view, with no
    // pages.
    virtual bool open(wxWindow* form, int x, int y, int width, int height, const wxString& path) = 0;
    virtual void close() = 0;
    virtual bool firstPage() = 0;
    virtual void hide() = 0;
    virtual bool lastPage() = 0;
    virtual bool loadFile(const wxString& path) = 0;
    // PdfPoppler returns whether a view exists, so this is true even on the last page.
    virtual bool nextPage() = 0;
    virtual bool previousPage() = 0;
    virtual bool print() = 0;
    virtual bool printAll() = 0;
    virtual bool printPages(int from, int to) = 0;
    virtual bool printWithDialog() = 0;
    // Pages count from 0; PdfPoppler refuses one out of range, but returns true while the document
    // is still opening.
    virtual bool setCurrentPage(int page) = 0;
    virtual void show() = 0;
    // PdfPoppler gives -1 without a view.
    virtual int32_t get_height() = 0;
    virtual void set_height(int height) = 0;
    virtual bool get_scrollbars() = 0;
    virtual bool set_scrollbars(bool on) = 0;
    virtual bool get_toolbar() = 0;
    virtual bool set_toolbar(bool on) = 0;
    virtual bool get_visible() = 0;
    virtual void set_visible(bool visible) = 0;
    virtual int32_t get_width() = 0;
    virtual void set_width(int width) = 0;
    virtual int32_t get_x() = 0;
    virtual void set_x(int x) = 0;
    virtual int32_t get_y() = 0;
    virtual void set_y(int y) = 0;
};
} // namespace kroPDF
