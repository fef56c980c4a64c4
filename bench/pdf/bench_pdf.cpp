// The PDF view on a 300 x 300 window: one wheel notch's repaint after the
// first paint, on a letter page holding a 4000 x 4000 picture of noise, beside
// the first paint and beside what each paint cost before the page was kept
// (poppler drawing the page under the strip a notch uncovers); and the
// memory kept for the largest page (14400 x 14400 points) beside that page
// kept whole. Needs a display (Xvfb).
#include "modules/pdf/pdfpoppler.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk/gdk.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
const int kView = 300;
const int kNotches = 10;
const int kRuns = 5;

class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Cost
{
    double wallMs, cpuMs;
};

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <class F> Cost Time(F f)
{
    const double cpu = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    f();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            CpuMs() - cpu};
}

void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
        while (g_main_context_iteration(nullptr, FALSE))
        {
        }
        wxTheApp->ProcessPendingEvents();
        usleep(5000);
    }
}

// Paints what is damaged now and waits for the X server to have done it.
void Repaint(wxWindow* view)
{
    view->Update();
    gdk_display_sync(gdk_display_get_default());
}

long RssBytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A letter page holding a 4000 x 4000 picture of noise over its width.
void WriteNoisePdf(const std::string& path)
{
    cairo_surface_t* noise = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4000, 4000);
    unsigned char* data = cairo_image_surface_get_data(noise);
    const int stride = cairo_image_surface_get_stride(noise);
    unsigned seed = 12345;
    for (int y = 0; y < 4000; ++y)
        for (int x = 0; x < 4000; ++x)
        {
            seed = seed * 1103515245 + 12345;
            reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride))[x] = seed >> 8;
        }
    cairo_surface_mark_dirty(noise);
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(pdf);
    cairo_translate(cr, 0, 90);
    cairo_scale(cr, 612.0 / 4000, 612.0 / 4000);
    cairo_set_source_surface(cr, noise, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
    cairo_surface_destroy(noise);
}

// The largest page PDF allows, with a mark at each corner.
void WriteLargestPdf(const std::string& path)
{
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 14400, 14400);
    cairo_t* cr = cairo_create(pdf);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 50, 50);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 14350, 14350, 50, 50);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
}

// One notch of the wheel down (or up) over the view, as wx delivers it.
void Notch(wxWindow* view, bool down)
{
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(view);
    wheel.m_wheelRotation = down ? -120 : 120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    view->GetEventHandler()->ProcessEvent(wheel);
}

// What one paint cost before the page was kept: poppler drawing the whole
// page on a view-sized picture clipped to the strip a notch uncovers (in
// memory, so without the X server's share that the notch figure includes).
double OldNotchMs(PopplerPage* page, int scrolled, int strip)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kView, kView);
    std::vector<double> ms;
    const auto paint = [&]
    {
        cairo_t* cr = cairo_create(surface);
        cairo_rectangle(cr, 0, kView - strip, kView, strip);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_paint(cr);
        cairo_translate(cr, 0, -scrolled);
        cairo_rectangle(cr, 0, 0, 612, 792);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        poppler_page_render(page, cr);
        cairo_destroy(cr);
    };
    for (int i = 0; i < kRuns; ++i)
        ms.push_back(Time(paint).wallMs);
    cairo_surface_destroy(surface);
    return Median(ms);
}
} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_pdf: needs a display (DISPLAY; scripts/services.d/00-xvfb.sh)\n");
        return 2;
    }
    setenv("GDK_BACKEND", "x11", 1);
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 2;
    char dirTemplate[] = "/tmp/kro-bench-pdf-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    const std::string dir = dirTemplate;
    const std::string noisy = dir + "/noise.pdf", largest = dir + "/largest.pdf";
    WriteNoisePdf(noisy);
    WriteLargestPdf(largest);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench_pdf", wxDefaultPosition, wxSize(kView + 100, kView + 100));
    // On a panel: a frame would stretch its only child over itself.
    auto* view = new kroPDF::PdfView(new wxPanel(frame), wxRect(0, 0, kView, kView));
    int paints = 0;
    view->Bind(wxEVT_PAINT,
               [&](wxPaintEvent& event)
               {
                   ++paints;
                   event.Skip();
               });
    frame->Show();
    Pump(500);
    bool ok = view->IsShownOnScreen();

    // The first paint of the page, the document set anew each time.
    const kroPDF::Document document = kroPDF::ReadDocument(noisy);
    std::vector<double> firstMs;
    for (int i = 0; i < kRuns; ++i)
    {
        view->SetDocument(nullptr);
        Repaint(view);
        const int renders = view->Renders();
        const auto first = [&]
        {
            view->SetDocument(document);
            Repaint(view);
        };
        firstMs.push_back(Time(first).wallMs);
        ok = ok && view->Renders() == renders + 1;
    }

    // Notches down the page and back, each painted before the next.
    const int rendersBefore = view->Renders();
    std::vector<double> notchMs, notchCpuMs;
    for (int i = 0; i < 2 * kNotches; ++i)
    {
        const int before = paints;
        const wxPoint start = view->GetViewStart();
        const Cost c = Time(
            [&]
            {
                Notch(view, i < kNotches);
                Repaint(view);
            });
        ok = ok && paints > before && view->GetViewStart() != start;
        notchMs.push_back(c.wallMs);
        notchCpuMs.push_back(c.cpuMs);
    }
    const int redrawn = view->Renders() - rendersBefore;
    kroPDF::Page page(poppler_document_get_page(document.get(), 0));
    const double oldMs = OldNotchMs(page.get(), 48, 48);
    const double notch = Median(notchMs);
    std::printf("PDF view %dx%d, letter page with a 4000x4000 picture of noise:\n", kView, kView);
    std::printf("first render (the page drawn whole into the kept picture): %.1f ms (median of %d)\n",
                Median(firstMs), kRuns);
    std::printf("notch repaint: %.2f ms wall, %.2f ms processor (median of %d notches; poppler drew %d times)\n", notch,
                Median(notchCpuMs), 2 * kNotches, redrawn);
    std::printf("baseline, each paint before (poppler under the 48 px strip): %.1f ms (median of %d)\n", oldMs, kRuns);
    std::printf("ratio baseline / notch repaint: %.0f (goal: notch at most 5 ms)\n", oldMs / notch);
    ok = ok && redrawn == 0;

    // The largest page: what the view keeps, at the top-left, at the far
    // corner and back.
    view->SetDocument(nullptr);
    Repaint(view);
    page.reset();
    const long rss = RssBytes();
    const int rendersLargest = view->Renders();
    view->SetDocument(kroPDF::ReadDocument(largest));
    Repaint(view);
    size_t keptMost = view->KeptBytes();
    long rssMost = RssBytes() - rss;
    const Cost far = Time(
        [&]
        {
            view->Scroll(14400, 14400);
            Repaint(view);
        });
    keptMost = std::max(keptMost, view->KeptBytes());
    rssMost = std::max(rssMost, RssBytes() - rss);
    view->Scroll(0, 0);
    Repaint(view);
    keptMost = std::max(keptMost, view->KeptBytes());
    rssMost = std::max(rssMost, RssBytes() - rss);
    const double whole = 14400.0 * 14400 * 4 / (1 << 20);
    std::printf("largest page 14400x14400: kept %.1f MiB at most, resident memory grew %.1f MiB at most "
                "(drawn %d times; the scroll to the far corner %.1f ms)\n",
                keptMost / double(1 << 20), rssMost / double(1 << 20), view->Renders() - rendersLargest, far.wallMs);
    std::printf("baseline, the page kept whole at 4 bytes a pixel: %.1f MiB (goal: at most 64 MB kept)\n", whole);
    ok = ok && keptMost <= size_t(64) << 20 && view->Renders() - rendersLargest == 3;

    frame->Destroy();
    Pump(100);
    std::filesystem::remove_all(dir);
    wxEntryCleanup();
    if (!ok)
        std::printf("(a paint did not happen or poppler drew more often than it should)\n");
    return ok ? 0 : 1;
}
