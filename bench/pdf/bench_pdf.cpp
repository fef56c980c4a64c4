// The PDF view on a 300 x 300 window, as the main thread and as the whole
// program (every thread) spend it: one wheel notch's repaint after the
// first paint, on a letter page holding a 4000 x 4000 picture of noise, beside
// the first paint and beside what each paint cost before the page was kept
// (poppler drawing the page under the strip a notch uncovers); the memory
// kept for the largest page (14400 x 14400 points) beside that page kept
// whole; the first paint, a page turn and a step of the view's width on a
// 4000 x 4000-point page, an A0 page and a letter page, each holding the
// picture, beside poppler drawing only what shows at the window's scale; and
// four 200 x 200 views of the 4000 x 4000-point page, shown and hidden; and
// scrolls from a page's top to its bottom and page turns, as the whole
// program spends them, beside poppler drawing the page once and the part that
// shows, on picture and vector pages and text documents of 9 and 36 pages
// (those also beside poppler drawing all their pages in one go).
// Needs a display (Xvfb); GDK_SCALE=2 measures a doubled screen.
#include "../common/shortmode.h"
#include "keptattributes.h"
#include "modules/pdf/pdfpoppler.h"
#include "sdktext.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/dcclient.h>
#include <wx/panel.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
const int kView = 300;
const int kNotches = bench::Pick(10, 2);
const int kRuns = bench::Pick(5, 1);
// Each poppler call on the picture pages costs about the same whatever the
// part: few runs.
const int kTurnRuns = bench::Pick(3, 1);
const int kSteps = bench::Pick(10, 2);
const int kStepPixels = 60;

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
    double wallMs, cpuMs, processMs;
};

double CpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall time, the processor time of the calling (main) thread, and that of
// the whole program, every thread counted.
template <class F> Cost Time(F f)
{
    const double cpu = CpuMs(CLOCK_THREAD_CPUTIME_ID), process = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    f();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
            CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu, CpuMs() - process};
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

// Pages of the size holding a 4000 x 4000 picture of noise over their
// width, in the middle of their height.
void WriteNoisePdf(const std::string& path, double w = 612, double h = 792, int pages = 1)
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
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), w, h);
    cairo_t* cr = cairo_create(pdf);
    for (int i = 0; i < pages; ++i)
    {
        cairo_save(cr);
        cairo_translate(cr, 0, (h - w) / 2);
        cairo_scale(cr, w / 4000, w / 4000);
        cairo_set_source_surface(cr, noise, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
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

// Paints what is damaged now, as the next frame would: without a round trip
// to the X server first, which wx's Update makes.
void PaintNow(wxWindow* view)
{
    if (GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(view->GetHandle())))
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_process_updates(window, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gdk_display_flush(gdk_display_get_default());
}

// Waits until the view's surroundings are drawn and kept.
void Settled(kroPDF::PdfView* view)
{
    PaintNow(view);
    while (view->Drawing())
        Pump(10);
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

// Pages of stroked circles over the whole page, so that what poppler draws
// costs about its area.
void WriteVectorPdf(const std::string& path, double w, double h, int pages)
{
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), w, h);
    cairo_t* cr = cairo_create(pdf);
    for (int i = 0; i < pages; ++i)
    {
        cairo_set_line_width(cr, 1.5);
        for (double y = 10; y < h; y += 24)
            for (double x = 10; x < w; x += 24)
            {
                cairo_set_source_rgb(cr, std::fmod(x, 7) / 7, std::fmod(y, 11) / 11, 0.3);
                cairo_arc(cr, x, y, 9, 0, 6.283185307179586);
                cairo_stroke(cr);
            }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
}

// Pages of text in a few fonts.
void WriteTextPdf(const std::string& path, int pages)
{
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(pdf);
    const char* faces[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
    for (int page = 0; page < pages; ++page)
    {
        for (int line = 0; line < 56; ++line)
        {
            cairo_select_font_face(cr, faces[(line + page) % 3], CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 8 + line % 5);
            cairo_move_to(cr, 20, 20 + line * 13.5);
            cairo_show_text(cr, ("Page " + std::to_string(page + 1) + " line " + std::to_string(line) +
                                 ": the quick brown fox jumps over the lazy dog 0123456789")
                                    .c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
}

// A white picture of the part at the scale, made before poppler is timed
// (with the program's heap settings a page's picture is mapped anew, a page
// fault each 4 KiB: the heap's share, not poppler's).
cairo_surface_t* Picture(const wxSize& size, int scale)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.x * scale, size.y * scale);
    std::memset(cairo_image_surface_get_data(surface), 0xff,
                size_t(cairo_image_surface_get_stride(surface)) * size_t(size.y * scale));
    return surface;
}

// Poppler drawing the part onto the picture, as the view's drawings do.
void RenderOnto(cairo_surface_t* surface, PopplerPage* page, const wxRect& part, int scale)
{
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -part.x, -part.y);
    const kroPDF::PopplerUse use(nullptr);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
}

// Poppler alone drawing a part once, from scratch: the fonts cairo kept of
// earlier drawings let go first. With the poppler lock held; the median of
// a few such drawings.
double ColdMs(PopplerPage* page, const wxRect& part, int scale)
{
    std::vector<double> ms;
    for (int i = 0; i < kTurnRuns; ++i)
    {
        kroPDF::LetFontsGo();
        cairo_surface_t* surface = Picture(part.GetSize(), scale);
        ms.push_back(Time([&] { RenderOnto(surface, page, part, scale); }).processMs);
        cairo_surface_destroy(surface);
    }
    return Median(ms);
}

struct ScrollCost
{
    double scrollMs = 0, pageMs = 0, turnMs = 0, shownMs = 0;
    int backDrawings = 0;
    bool ok = true;
};

// Shows the page from its top (the turn), notches down to its bottom and
// back up, and has poppler draw the page and the part that shows alone. Each
// step is painted at once and the drawing thread waited for; the X server is
// not waited for as well, which a real wheel notch does not do either.
ScrollCost ScrollThrough(kroPDF::PdfView* view, const kroPDF::Document& doc, int page)
{
    ScrollCost c;
    if (page == 0)
    {
        view->SetDocument(nullptr);
        Repaint(view);
        Pump(20);
    }
    c.turnMs = Time(
                   [&]
                   {
                       if (page == 0)
                           view->SetDocument(doc);
                       else
                           view->GoToPage(page);
                       Settled(view);
                   })
                   .processMs;
    const wxRect shows = wxRect(view->GetClientSize()).Intersect(wxRect(view->PageSize()));
    c.scrollMs = Time(
                     [&]
                     {
                         for (int y = -1; view->GetViewStart().y != y;)
                         {
                             y = view->GetViewStart().y;
                             Notch(view, true);
                             Settled(view);
                         }
                     })
                     .processMs;
    const int drawn = view->Renders() + view->AroundRenders();
    for (int y = -1; view->GetViewStart().y != y;)
    {
        y = view->GetViewStart().y;
        Notch(view, false);
        Settled(view);
    }
    c.backDrawings = view->Renders() + view->AroundRenders() - drawn;
    c.ok = view->GetViewStart().y == 0;
    const kroPDF::PopplerLock lock = kroPDF::TakeRenderer();
    kroPDF::Page p(poppler_document_get_page(doc->poppler, page));
    c.pageMs = ColdMs(p.get(), wxRect(view->PageSize()), view->Scale());
    c.shownMs = ColdMs(p.get(), shows, view->Scale());
    return c;
}

// Poppler alone drawing every page once, one after the other from the first,
// as its own tools draw a document (fonts let go once, before the first).
double InOneGoMs(const kroPDF::Document& doc, const wxSize& page, int scale)
{
    const kroPDF::PopplerLock lock = kroPDF::TakeRenderer();
    kroPDF::LetFontsGo();
    cairo_surface_t* surface = Picture(page, scale);
    const double ms = Time(
                          [&]
                          {
                              const kroPDF::PopplerUse use(doc.get());
                              for (int i = 0; i < int(doc->sizes.size()); ++i)
                              {
                                  kroPDF::Page p(poppler_document_get_page(doc->poppler, i));
                                  RenderOnto(surface, p.get(), wxRect(page), scale);
                              }
                          })
                          .processMs;
    cairo_surface_destroy(surface);
    return ms;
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
    // The program's own heap settings.
    kroBoundArenas();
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

    // A frame that keeps its default attributes, as the program's forms do.
    auto* frame = new KeptDefaultAttributes<wxFrame>(nullptr, wxID_ANY, "bench_pdf", wxDefaultPosition,
                                                     wxSize(kView + 100, kView + 100));
    // On a panel that paints itself, as the plug-in's view does: a frame
    // would stretch its only child over itself.
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
    panel->Bind(wxEVT_PAINT,
                [panel](wxPaintEvent&)
                {
                    wxPaintDC dc(panel);
                    dc.SetBackground(*wxWHITE_BRUSH);
                    dc.Clear();
                });
    auto* view = new kroPDF::PdfView(panel, wxRect(0, 0, kView, kView));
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
        Pump(50);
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
    std::vector<double> notchMs, notchCpuMs, notchProcessMs;
    const int aroundBefore = view->AroundRenders();
    for (int i = 0; i < 2 * kNotches; ++i)
    {
        Settled(view);
        const int before = paints;
        const wxPoint start = view->GetViewStart();
        // The whole program's share: the notch and what the drawing thread
        // draws for it.
        Cost c{};
        const Cost all = Time(
            [&]
            {
                c = Time(
                    [&]
                    {
                        Notch(view, i < kNotches);
                        Repaint(view);
                    });
                Settled(view);
            });
        ok = ok && paints > before && view->GetViewStart() != start;
        notchMs.push_back(c.wallMs);
        notchCpuMs.push_back(c.cpuMs);
        notchProcessMs.push_back(all.processMs);
    }
    const int aroundDrawn = view->AroundRenders() - aroundBefore;
    const int redrawn = view->Renders() - rendersBefore;
    kroPDF::Page page;
    double oldMs = 0;
    {
        const kroPDF::PopplerLock lock = kroPDF::TakeRenderer();
        page.reset(poppler_document_get_page(document->poppler, 0));
        oldMs = OldNotchMs(page.get(), 48, 48);
    }
    const double notch = Median(notchMs);
    std::printf("PDF view %dx%d, letter page with a 4000x4000 picture of noise:\n", kView, kView);
    std::printf("first render (what shows drawn into the kept picture): %.1f ms (median of %d)\n",
                Median(firstMs), kRuns);
    std::printf("notch repaint: %.2f ms wall, %.2f ms processor of the main thread (median of %d notches; poppler "
                "drew %d times for them on the main thread)\n",
                notch, Median(notchCpuMs), 2 * kNotches, redrawn);
    double notchTotal = 0;
    for (double v : notchProcessMs)
        notchTotal += v;
    std::printf("notch, whole program (every thread, until the surroundings are drawn): %.2f ms median, %.1f ms "
                "mean, %.1f ms at most (goal: at most 5 ms; the drawing thread drew %d times for %d notches)\n",
                Median(notchProcessMs), notchTotal / double(notchProcessMs.size()),
                *std::max_element(notchProcessMs.begin(), notchProcessMs.end()), aroundDrawn, 2 * kNotches);
    std::printf("baseline, each paint before (poppler under the 48 px strip): %.1f ms (median of %d)\n", oldMs, kRuns);
    std::printf("ratio baseline / notch repaint: %.0f (goal: notch at most 5 ms)\n", oldMs / notch);
    ok = ok && redrawn == 0;

    // Page turns, width steps and first paints beside poppler drawing only
    // what shows, for pages of three sizes that each hold the picture.
    struct Kind
    {
        const char* name;
        double w, h;
    };
    const Kind kinds[] = {{"4000x4000-point page", 4000, 4000}, {"A0 page", 2384, 3370},
                          {"letter page", 612, 792}};
    std::printf("scale %d (device pixels a point); processor time of the main thread and of the whole program "
                "(every thread, until the drawing thread is done), median of %d:\n",
                view->Scale(), kTurnRuns);
    for (const Kind& kind : kinds)
    {
        const std::string path = dir + "/kind.pdf";
        WriteNoisePdf(path, kind.w, kind.h, 2);
        const kroPDF::Document doc = kroPDF::ReadDocument(path);
        view->SetSize(kView, kView);
        view->SetDocument(nullptr);
        Repaint(view);
        Pump(50);
        const wxRect shows(view->GetClientSize());
        // Poppler's own time for what shows, at the view's scale.
        std::vector<double> baseCpu, baseWall;
        for (int i = 0; i < kTurnRuns; ++i)
        {
            const kroPDF::PopplerLock lock = kroPDF::TakeRenderer();
            kroPDF::Page part(poppler_document_get_page(doc->poppler, 0));
            kroPDF::LetFontsGo();
            const Cost c = Time([&] { kroPDF::DrawPart(part.get(), shows, view->Scale()); });
            baseCpu.push_back(c.cpuMs);
            baseWall.push_back(c.wallMs);
        }
        std::vector<double> firstCpu, firstWall, turnCpu, turnWall, stepCpu, stepWall, turnAll, stepAll;
        double aroundMs = 0;
        int turnDraws = 0, stepDraws = 0;
        for (int i = 0; i < kTurnRuns; ++i)
        {
            view->SetDocument(nullptr);
            Repaint(view);
            Pump(50);
            const Cost first = Time(
                [&]
                {
                    view->SetDocument(doc);
                    Repaint(view);
                });
            firstCpu.push_back(first.cpuMs);
            firstWall.push_back(first.wallMs);
            aroundMs += Time([&] { Settled(view); }).wallMs;
            const int before = view->Renders();
            Cost turn{};
            const Cost all = Time(
                [&]
                {
                    turn = Time(
                        [&]
                        {
                            view->GoToPage(1);
                            Repaint(view);
                        });
                    Settled(view);
                });
            turnDraws += view->Renders() - before;
            turnCpu.push_back(turn.cpuMs);
            turnWall.push_back(turn.wallMs);
            turnAll.push_back(all.processMs);
        }
        // Width steps one after the other, as a movie sets them, the
        // drawing thread left to go on meanwhile.
        const int before = view->Renders();
        for (int i = 1; i <= kSteps; ++i)
        {
            Cost step{};
            const Cost all = Time(
                [&]
                {
                    step = Time(
                        [&]
                        {
                            view->SetSize(kView + i * kStepPixels, kView);
                            Repaint(view);
                        });
                    Pump(20);
                    Settled(view);
                });
            stepCpu.push_back(step.cpuMs);
            stepWall.push_back(step.wallMs);
            stepAll.push_back(all.processMs);
        }
        stepDraws = view->Renders() - before;
        Settled(view);
        const double base = Median(baseCpu);
        std::printf("%s, %dx%d view: what shows drawn by poppler alone %.1f ms (%.1f ms wall)\n", kind.name,
                    shows.width, shows.height, base, Median(baseWall));
        std::printf("  first paint %.1f ms (%.1f ms wall), %.2f of that; its surroundings on the drawing thread "
                    "%.0f ms wall after it\n",
                    Median(firstCpu), Median(firstWall), Median(firstCpu) / base, aroundMs / kTurnRuns);
        std::printf("  page turn %.1f ms (%.1f ms wall), %.2f of that (goal at most 1.2; poppler drew %d times for "
                    "%d turns)\n",
                    Median(turnCpu), Median(turnWall), Median(turnCpu) / base, turnDraws, kTurnRuns);
        std::printf("  width step of %d px %.1f ms median, %.1f ms at most (%.1f ms wall), %.2f and %.2f of that "
                    "(goal at most 1.2; poppler drew %d times for %d steps)\n",
                    kStepPixels, Median(stepCpu), *std::max_element(stepCpu.begin(), stepCpu.end()),
                    Median(stepWall), Median(stepCpu) / base, *std::max_element(stepCpu.begin(), stepCpu.end()) / base,
                    stepDraws, kSteps);
        const double stepAllMost = *std::max_element(stepAll.begin(), stepAll.end());
        std::printf("  whole program: page turn %.1f ms, %.2f of that; width step %.1f ms median, %.1f ms at most, "
                    "%.2f and %.2f of that (goal: at most 1.5)\n",
                    Median(turnAll), Median(turnAll) / base, Median(stepAll), stepAllMost, Median(stepAll) / base,
                    stepAllMost / base);
        ok = ok && turnDraws == kTurnRuns && stepDraws <= kSteps;
    }
    view->SetSize(kView, kView);

    // Scrolls from the top of a page to its bottom and page turns, as the
    // whole program spends them (every thread, until the drawing thread is
    // done), beside poppler drawing the page once, and the part that shows,
    // at the view's scale.
    {
        struct Scrolled
        {
            const char* name;
            double w, h;
            bool picture;
        };
        const Scrolled pages[] = {{"4000x4000-point picture page", 4000, 4000, true},
                                  {"A0 picture page", 2384, 3370, true},
                                  {"letter picture page", 612, 792, true},
                                  {"612x4000-point picture page", 612, 4000, true},
                                  {"letter vector page", 612, 792, false},
                                  {"4000x4000-point vector page", 4000, 4000, false},
                                  {"A0 vector page", 2384, 3370, false}};
        std::printf("scrolls from top to bottom and page turns at scale %d, whole program against poppler alone, "
                    "median of %d (goal: at most 1.5 for each scroll and page turn):\n",
                    view->Scale(), kTurnRuns);
        for (const Scrolled& p : pages)
        {
            const std::string path = dir + "/scrolled.pdf";
            if (p.picture)
                WriteNoisePdf(path, p.w, p.h, 2);
            else
                WriteVectorPdf(path, p.w, p.h, 2);
            const kroPDF::Document doc = kroPDF::ReadDocument(path);
            // Shown anew each time: the median of a few.
            std::vector<double> scroll, page, turn, shown;
            int backDrawings = 0;
            for (int i = 0; i < kTurnRuns; ++i)
            {
                const ScrollCost c = ScrollThrough(view, doc, 0);
                ok = ok && c.ok;
                scroll.push_back(c.scrollMs);
                page.push_back(c.pageMs);
                turn.push_back(c.turnMs);
                shown.push_back(c.shownMs);
                backDrawings += c.backDrawings;
            }
            // A page whose part to keep costs about what shows is drawn
            // whole as it shows: the turn and the scroll together then.
            std::vector<double> both;
            for (size_t i = 0; i < scroll.size(); ++i)
                both.push_back(scroll[i] + turn[i]);
            std::printf("  %s: scroll %.0f ms against the page once %.0f ms, %.2f (back up: %d drawings); "
                        "page turn %.1f ms against what shows %.1f ms, %.2f; shown and scrolled %.0f ms, %.2f\n",
                        p.name, Median(scroll), Median(page), Median(scroll) / Median(page), backDrawings,
                        Median(turn), Median(shown), Median(turn) / Median(shown), Median(both),
                        Median(both) / Median(page));
        }
        // A text document scrolled through page by page.
        for (int count : {9, 36})
        {
            const std::string path = dir + "/text.pdf";
            WriteTextPdf(path, count);
            const kroPDF::Document doc = kroPDF::ReadDocument(path);
            double scrollMs = 0, pageMs = 0;
            const int around = view->AroundRenders();
            for (int i = 0; i < count; ++i)
            {
                const ScrollCost c = ScrollThrough(view, doc, i);
                ok = ok && c.ok;
                scrollMs += c.scrollMs + (i ? c.turnMs : 0);
                pageMs += c.pageMs;
            }
            const double oneGoMs = InOneGoMs(doc, view->PageSize(), view->Scale());
            std::printf("  %d-page text document scrolled through: %.0f ms against each page drawn once %.0f ms, "
                        "%.2f; against all pages drawn in one go %.0f ms, %.2f (the drawing thread drew %d times)\n",
                        count, scrollMs, pageMs, scrollMs / pageMs, oneGoMs, scrollMs / oneGoMs,
                        view->AroundRenders() - around);
        }
    }
    view->SetDocument(nullptr);
    Repaint(view);

    // Four small views of the large page: what they keep together and what
    // the process holds, shown and then hidden.
    {
        const std::string path = dir + "/kind.pdf";
        view->SetDocument(nullptr);
        Repaint(view);
        Pump(50);
        WriteNoisePdf(path, 4000, 4000, 1);
        const kroPDF::Document large = kroPDF::ReadDocument(path);
        const long rss = RssBytes();
        std::vector<kroPDF::PdfView*> views;
        for (int i = 0; i < 4; ++i)
        {
            views.push_back(new kroPDF::PdfView(view->GetParent(), wxRect((i % 2) * 200, (i / 2) * 200, 200, 200)));
            views.back()->SetDocument(large);
        }
        Pump(300);
        for (kroPDF::PdfView* v : views)
        {
            Repaint(v);
            Settled(v);
        }
        const size_t shown = kroPDF::PageCache::Get().Total();
        const long rssShown = RssBytes() - rss;
        for (kroPDF::PdfView* v : views)
            v->Hide();
        Pump(50);
        const size_t hidden = kroPDF::PageCache::Get().Total();
        const long rssHidden = RssBytes() - rss;
        std::printf("four 200x200 views of the 4000x4000-point page: kept %.1f MiB shown, %.1f MiB hidden; resident "
                    "memory grew %.1f MiB shown, %.1f MiB hidden (bound for all views: %zu MiB)\n",
                    shown / double(1 << 20), hidden / double(1 << 20), rssShown / double(1 << 20),
                    rssHidden / double(1 << 20), kroPDF::kKeptTotal >> 20);
        ok = ok && shown > 0 && shown <= kroPDF::kKeptTotal && hidden == 0;
        for (kroPDF::PdfView* v : views)
            v->Destroy();
        Pump(50);
    }

    // The largest page: what the view keeps, at the top-left, at the far
    // corner and back.
    view->SetDocument(nullptr);
    Repaint(view);
    {
        const kroPDF::PopplerLock lock = kroPDF::TakeRenderer();
        page.reset();
    }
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
