// poppler's GLib library, loaded with the first document read (see lazylibrary.h).
#include "lazylibrary.h"

#include <poppler.h>

namespace
{
// The library name that each function below passes to KRO_LAZY_FORWARD along with its own name and
// arguments.
constexpr const char* kPoppler = KRO_SONAME_POPPLER_GLIB;
}

// Name and parameters must stay exactly as poppler.h declares them: the definition then takes over
// that declaration's C linkage, and ordinary poppler calls arrive here.
PopplerDocument* poppler_document_new_from_stream(GInputStream* stream, goffset length, const char* password,
                                                 GCancellable* cancellable, GError** error)
{
    KRO_LAZY_FORWARD(kPoppler, poppler_document_new_from_stream, stream, length, password, cancellable, error);
}
int poppler_document_get_n_pages(PopplerDocument* document)
{
    KRO_LAZY_FORWARD(kPoppler, poppler_document_get_n_pages, document);
}
PopplerPage* poppler_document_get_page(PopplerDocument* document, int index)
{
    KRO_LAZY_FORWARD(kPoppler, poppler_document_get_page, document, index);
}
void poppler_page_get_size(PopplerPage* page, double* width, double* height)
{
    KRO_LAZY_FORWARD(kPoppler, poppler_page_get_size, page, width, height);
}
void poppler_page_render(PopplerPage* page, cairo_t* cairo)
{
    KRO_LAZY_FORWARD(kPoppler, poppler_page_render, page, cairo);
}
void poppler_page_render_for_printing(PopplerPage* page, cairo_t* cairo)
{
    KRO_LAZY_FORWARD(kPoppler, poppler_page_render_for_printing, page, cairo);
}
// PartDrawer::Loaded calls this one and ignores the string: it wants the library loaded before it
// registers its exit handler.
const char* poppler_get_version()
{
    KRO_LAZY_FORWARD(kPoppler, poppler_get_version);
}
