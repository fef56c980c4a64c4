// kro.PDF on real form windows: documents made here with cairo or by hand,
// pages seen on the screen through kro.Image.ScreenCapture and scrolled with
// XTest's wheel, printing through the dialogs' seam and through the real GTK
// dialogs.
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "harness.h"
#include "modules/image/kroimage.h"
#include "modules/pdf/kropdf.h"
#include "modules/pdf/pdfpoppler.h"
#include "modules/pdf/pdfprint.h"
#include "manyfonts.h"
#include "pdffixture.h"
#include "realform.h"
#include "standin.h"

#include <wx/thread.h>
#include <wx/window.h>

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtk/gtkunixprint.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// For the thread sanitizer, what these libraries do among themselves. GLib
// 2.74's mutexes are futexes of its own, so what its threads (GIO's workers,
// GTK's print backends) hand over looks unordered: its own accesses are not
// checked. Cairo hands freed objects on through pools of its own atomics;
// its library has no symbols to name those by, so races with cairo on both
// sides are let go (the pictures' hand-off is checked by the views' tests).
// Fontconfig guards its caches with atomics of its own. GDK releases its
// lock, which GLib took unseen.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libglib-2.0.so.0\n"
           "mutex:libgdk-3.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libfontconfig.so.1\n"
           "race:libcairo.so.2\n";
}

// A watcher on the entry points of poppler and FreeType that every use of a
// document goes through (this program exports them, so that the libraries'
// calls come here first): each outermost use on a thread counts, and so does
// each that begins while another thread is inside.
namespace watch
{
std::atomic<bool> on{false};
// Poppler's FreeType faces made and dropped, and the glyphs loaded from them,
// while watched.
std::atomic<long> facesMade{0}, facesDone{0}, glyphLoads{0};
std::atomic<int> inside{0};
std::atomic<long> uses{0}, overlaps{0};
std::mutex threadsMutex;
std::set<std::thread::id> threads;
thread_local int depth = 0;
thread_local bool counted = false;
// What was entered last, and the first overlap met: who was inside, who came.
std::atomic<const char*> last{""};
std::string firstOverlap;

struct Use
{
    explicit Use(const char* name)
    {
        if (depth++ != 0 || !on)
            return;
        counted = true;
        const char* before = last.exchange(name);
        if (inside.fetch_add(1) > 0 && overlaps++ == 0)
        {
            void* frames[40];
            backtrace_symbols_fd(frames, backtrace(frames, 40), 2);
            std::lock_guard<std::mutex> lock(threadsMutex);
            firstOverlap = std::string(before) + " then " + name;
        }
        ++uses;
        std::lock_guard<std::mutex> lock(threadsMutex);
        threads.insert(std::this_thread::get_id());
    }
    ~Use()
    {
        if (--depth == 0 && counted)
        {
            counted = false;
            inside.fetch_sub(1);
        }
    }
};

template <class F> F* Next(const char* name)
{
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}
} // namespace watch

#define KRO_WATCHED(ret, cname, symbol, params, args)                                                              \
    extern "C" ret cname params __asm__(symbol);                                                                   \
    extern "C" ret cname params                                                                                    \
    {                                                                                                              \
        static auto* const real = watch::Next<ret params>(symbol);                                                 \
        const watch::Use use(symbol);                                                                              \
        return real args;                                                                                          \
    }
// FreeType's faces: made and dropped on the library poppler and cairo share,
// and their glyphs.
// FreeType's faces made from memory (poppler's fonts; GTK's come from files,
// on a library of their own) and dropped.
namespace watch
{
std::mutex facesMutex;
std::set<void*> faces;
} // namespace watch
extern "C" int FT_New_Memory_Face(void* l, const void* b, long n, long i, void** f)
{
    static auto* const real = watch::Next<int(void*, const void*, long, long, void**)>("FT_New_Memory_Face");
    const watch::Use use("FT_New_Memory_Face");
    const int error = real(l, b, n, i, f);
    if (!error && f)
    {
        std::lock_guard<std::mutex> lock(watch::facesMutex);
        watch::faces.insert(*f);
        if (watch::on)
            ++watch::facesMade;
    }
    return error;
}
extern "C" int FT_Done_Face(void* f)
{
    static auto* const real = watch::Next<int(void*)>("FT_Done_Face");
    bool poppler;
    {
        std::lock_guard<std::mutex> lock(watch::facesMutex);
        poppler = watch::faces.erase(f) > 0;
    }
    if (!poppler)
        return real(f);
    if (watch::on)
        ++watch::facesDone;
    const watch::Use use(wxIsMainThread() ? "FT_Done_Face on the main thread" : "FT_Done_Face");
    return real(f);
}
// And their glyphs.
extern "C" int FT_Load_Glyph(void* f, unsigned glyph, int flags)
{
    static auto* const real = watch::Next<int(void*, unsigned, int)>("FT_Load_Glyph");
    bool poppler;
    {
        std::lock_guard<std::mutex> lock(watch::facesMutex);
        poppler = watch::faces.count(f) > 0;
    }
    if (!poppler)
        return real(f, glyph, flags);
    if (watch::on)
        ++watch::glyphLoads;
    const watch::Use use("FT_Load_Glyph");
    return real(f, glyph, flags);
}
// Poppler's documents made and dropped, their pages found and drawn.
KRO_WATCHED(void, WatchNewDoc, "_ZN6PDFDocC1EP10BaseStreamRKSt8optionalI9GooStringES6_PvRKSt8functionIFvvEE",
            (void* self, void* stream, const void* owner, const void* user, void* guiData, const void* callback),
            (self, stream, owner, user, guiData, callback))
KRO_WATCHED(void, WatchDropDoc, "_ZN6PDFDocD1Ev", (void* self), (self))
KRO_WATCHED(void*, WatchGetPage, "_ZN7Catalog7getPageEi", (void* self, int page), (self, page))
KRO_WATCHED(void, WatchDisplaySlice, "_ZN4Page12displaySliceEP9OutputDevddibbiiiibPFbPvES2_PFbP5AnnotS2_ES2_b",
            (void* self, void* out, double h, double v, int rotate, bool media, bool crop, int x, int y, int w,
             int hh, bool printing, void* abort, void* abortData, void* annot, void* annotData, bool copyXref),
            (self, out, h, v, rotate, media, crop, x, y, w, hh, printing, abort, abortData, annot, annotData,
             copyXref))

namespace
{
namespace fs = std::filesystem;

struct Rgb
{
    int r = -1, g = -1, b = -1;
    bool Near(const Rgb& o) const { return std::abs(r - o.r) <= 8 && std::abs(g - o.g) <= 8 && std::abs(b - o.b) <= 8; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kGrey{128, 128, 128}, kWhite{255, 255, 255};

// A PDF of one plain page per colour.
void WritePdf(const std::string& path, const std::vector<Rgb>& pages, double w = 200, double h = 150)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w, h);
    cairo_t* cr = cairo_create(surface);
    for (const Rgb& c : pages)
    {
        cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
        cairo_paint(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

std::string Q(const std::string& s) { return "\"" + s + "\""; }

// Answers the dialogs without showing any: page set-up taken or cancelled,
// the print exported to a PDF file.
class FakeDialogs : public kroPDF::PrintDialogs
{
public:
    bool acceptSetup = true;
    std::string exportTo;
    int setups = 0, prints = 0;

    GtkPageSetup* RunPageSetup(GtkWindow*, GtkPrintSettings*) override
    {
        ++setups;
        return acceptSetup ? gtk_page_setup_new() : nullptr;
    }
    bool RunPrint(GtkPrintOperation* operation, GtkWindow* parent) override
    {
        ++prints;
        gtk_print_operation_set_export_filename(operation, exportTo.c_str());
        return gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_EXPORT, parent, nullptr) ==
               GTK_PRINT_OPERATION_RESULT_APPLY;
    }
};

// The colours at the centres of a PDF file's pages, drawn by poppler.
std::vector<Rgb> PageCentres(const std::string& path)
{
    std::vector<Rgb> out;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* doc = uri ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    if (!doc)
        return out;
    for (int i = 0; i < poppler_document_get_n_pages(doc); ++i)
    {
        PopplerPage* page = poppler_document_get_page(doc, i);
        double w, h;
        poppler_page_get_size(page, &w, &h);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 20, 20);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_translate(cr, 10 - w / 2, 10 - h / 2); // the page's centre at the surface's
        poppler_page_render_for_printing(page, cr);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        const uint32_t px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                                        10 * cairo_image_surface_get_stride(s))[10];
        out.push_back({int(px >> 16 & 0xFF), int(px >> 8 & 0xFF), int(px & 0xFF)});
        cairo_surface_destroy(s);
        g_object_unref(page);
    }
    g_object_unref(doc);
    return out;
}

// Until the documents of closed views are let go, the document thread's
// included: that thread idle, the main loop run, that thread idle again.
void SettleDocuments()
{
    (void)kroPDF::TakeRenderer();
    Settle(200);
    (void)kroPDF::TakeRenderer();
}

class PdfViews : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    std::unique_ptr<CommandHarness> h;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    RealForm* main = nullptr;
    RealForm* second = nullptr;
    std::string capture;
    std::string pdf3;

    void SetUp() override
    {
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(
            std::vector<module_t*>{kroPDF::GetModule(), kroImage::GetModule()});
        main = new RealForm(0, "main");
        Settle(300);
        capture = h->Call(R"(["kro.Image.ScreenCapture.create"])");
        pdf3 = dir.file("three.pdf");
        WritePdf(pdf3, {kRed, kGreen, kBlue});
        dialogs->exportTo = dir.file("printed.pdf");
        kroPDF::SetPrintDialogs(dialogs);
    }
    void TearDown() override
    {
        kroPDF::SetPrintDialogs(nullptr);
        DestroyAllWindows();
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }

    std::string Cmd(const std::string& command, const std::string& id, const std::string& rest = "")
    {
        return h->Call("[\"kro.PDF." + command + "\"," + id + rest + "]");
    }

    std::string Create(const std::string& path, int form = 0, const std::string& rect = R"("10","20","200","150")")
    {
        return h->Call("[\"kro.PDF.create\"," + rect + "," + Q(path) + "]", form);
    }

    // The plug-in view of a form, which holds the PDF views.
    static wxWindow* PluginView(RealForm* form)
    {
        auto* flash = dynamic_cast<FlashViewOSX*>(form->GetFlashInstance());
        return flash ? flash->GetView() : nullptr;
    }

    // What the screen shows over a rectangle of the main form's plug-in view,
    // row by row from the top.
    struct Shot
    {
        int width = 0, height = 0;
        std::vector<Rgb> pixels;
        Rgb At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
        testpdf::Box BoxOf(Rgb want) const
        {
            return testpdf::BoxWhere(width, height, [&](int x, int y) { return At(x, y).Near(want); });
        }
    };
    // On a screen of `scale` device pixels a pixel: the part in its device pixels.
    Shot Capture(wxRect r, int scale = 1)
    {
        wxWindow* view = PluginView(main);
        view->Update();
        const wxPoint origin = view->GetScreenPosition() * scale;
        r = wxRect(r.x * scale, r.y * scale, r.width * scale, r.height * scale);
        const std::string file = dir.file("seen.bmp");
        h->Call("[\"kro.Image.ScreenCapture.toBmp\"," + capture + "," + std::to_string(origin.x + r.x) + "," +
                std::to_string(origin.y + r.y) + "," + std::to_string(r.width) + "," + std::to_string(r.height) +
                "," + Q(file) + "]");
        fipImage p;
        Shot shot;
        if (!p.load(file.c_str(), 0) || int(p.getWidth()) != r.width || int(p.getHeight()) != r.height)
            return shot;
        shot.width = r.width;
        shot.height = r.height;
        // The picture's rows count from the bottom.
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x)
            {
                RGBQUAD c{};
                p.getPixelColor(unsigned(x), unsigned(r.height - 1 - y), &c);
                shot.pixels.push_back({c.rgbRed, c.rgbGreen, c.rgbBlue});
            }
        return shot;
    }

    // The colour on the screen at a point of the main form's plug-in view.
    Rgb Seen(int x, int y)
    {
        const Shot shot = Capture({x, y, 1, 1});
        return shot.pixels.empty() ? Rgb{} : shot.At(0, 0);
    }

    // Waits until the point shows the colour (the view paints on the main loop).
    bool Shows(Rgb want, int x = 110, int y = 95)
    {
        Rgb last;
        const bool ok = PumpFor(
            [&]
            {
                last = Seen(x, y);
                return last.Near(want);
            },
            3000);
        if (!ok)
            ADD_FAILURE() << "seen " << last << ", wanted " << want;
        return ok;
    }

    // The PDF view that a form's plug-in view got last.
    static kroPDF::PdfView* LastView(RealForm* form)
    {
        kroPDF::PdfView* last = nullptr;
        for (wxWindow* child : PluginView(form)->GetChildren())
            if (auto* view = dynamic_cast<kroPDF::PdfView*>(child))
                last = view;
        return last;
    }

    // Turns the wheel one notch over the middle of the view through XTest
    // (button 5 down, 7 right) and waits until the view has scrolled.
    static bool Wheel(kroPDF::PdfView* view, unsigned button)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        const wxPoint at = view->GetScreenPosition() + wxPoint(view->GetSize().x / 2, view->GetSize().y / 2);
        const wxPoint before = view->GetViewStart();
        XTestFakeMotionEvent(display, -1, at.x, at.y, 0);
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
        XFlush(display);
        const bool moved = PumpFor([&] { return view->GetViewStart() != before; });
        XCloseDisplay(display);
        return moved;
    }

    // Waits until the colour covers the box (two pixels either way on each
    // side) of what the screen shows over the area of the main form's plug-in view.
    bool Covers(Rgb colour, const testpdf::Box& want, const wxRect& area)
    {
        testpdf::Box seen;
        const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        const bool ok = PumpFor(
            [&]
            {
                seen = Capture(area).BoxOf(colour);
                return near(seen.x, want.x) && near(seen.y, want.y) && near(seen.width, want.width) &&
                       near(seen.height, want.height);
            });
        if (!ok)
            ADD_FAILURE() << colour << " covers " << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height
                          << ", wanted " << want.x << "," << want.y << " " << want.width << "x" << want.height;
        return ok;
    }

    // The colour stays for a while.
    void Stays(Rgb want)
    {
        Settle(200);
        EXPECT_TRUE(Shows(want));
    }

    // Waits until the view's surroundings are drawn and kept (the drawing
    // thread's answer comes through the main loop).
    static bool Kept(kroPDF::PdfView* view)
    {
        // A paint still due asks for them first.
        view->Update();
        const bool ok = PumpFor([&] { return !view->Drawing(); }, 60000);
        if (!ok)
            ADD_FAILURE() << "the view's surroundings were never drawn";
        return ok;
    }
};
} // namespace

TEST_F(PdfViews, CreatePlacesTheViewByCalcRect)
{
    const std::string id = Create(pdf3);
    ASSERT_EQ(id, "0");
    EXPECT_EQ(Cmd("get_x", id), "10");
    EXPECT_EQ(Cmd("get_y", id), "20");
    EXPECT_EQ(Cmd("get_width", id), "200");
    EXPECT_EQ(Cmd("get_height", id), "150");
    EXPECT_EQ(Cmd("get_visible", id), "true");

    const wxSize client = main->GetClientSize();
    const std::string centred = Create(pdf3, 0, R"("c","c","50%","50%")");
    EXPECT_EQ(centred, "1");
    const int w = std::stoi(Cmd("get_width", centred)), hgt = std::stoi(Cmd("get_height", centred));
    EXPECT_NEAR(w, client.x / 2, 1);
    EXPECT_NEAR(hgt, client.y / 2, 1);
    EXPECT_NEAR(std::stoi(Cmd("get_x", centred)), (client.x - w) / 2, 1);
    EXPECT_NEAR(std::stoi(Cmd("get_y", centred)), (client.y - hgt) / 2, 1);

    // Refused rectangles and missing forms answer -1 and use no id.
    EXPECT_EQ(Create(pdf3, 0, R"("x","0","10","10")"), "-1");
    EXPECT_EQ(Create(pdf3, 0, R"(null,[],{},"10")"), "-1");
    EXPECT_EQ(Create(pdf3, 9), "-1");
    // Numbers serve as the texts.
    EXPECT_EQ(Create(pdf3, 0, R"(1,2,30,40)"), "2");
    EXPECT_EQ(Cmd("get_width", "2"), "30");
}

TEST_F(PdfViews, PagesAreSeenOnTheScreen)
{
    // A missing file: an empty grey view; then the real document shows page 0.
    const std::string id = Create(dir.file("none.pdf"));
    ASSERT_EQ(id, "0");
    EXPECT_TRUE(Shows(kGrey));
    EXPECT_EQ(Cmd("setCurrentPage", id, ",0"), "0"); // no document: nothing happens
    EXPECT_EQ(Cmd("nextPage", id), "0");
    Stays(kGrey);
    EXPECT_EQ(Cmd("loadFile", id, "," + Q(pdf3)), "0");
    EXPECT_TRUE(Shows(kRed));

    struct Step
    {
        std::string command, args;
        Rgb seen;
    };
    const Step steps[] = {
        {"nextPage", "", kGreen},       {"setCurrentPage", ",2", kBlue}, {"setCurrentPage", ",3", kBlue},
        {"setCurrentPage", ",-1", kBlue}, {"nextPage", "", kBlue},       {"previousPage", "", kGreen},
        {"firstPage", "", kRed},        {"previousPage", "", kRed},     {"lastPage", "", kBlue},
        {"setCurrentPage", ",\"1\"", kGreen}, {"setCurrentPage", ",null", kRed}, {"setCurrentPage", ",[2]", kRed},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.command + s.args);
        EXPECT_EQ(Cmd(s.command, id, s.args), "0");
        Stays(s.seen);
    }

    // Asynchronous calls reach the view through the main thread.
    h->CallAsync("[\"kro.PDF.setCurrentPage\"," + id + ",1]");
    EXPECT_TRUE(Shows(kGreen));
}

TEST_F(PdfViews, PagesShowAtTheirOwnSizeAndScroll)
{
    main->SetClientSize(420, 360);
    Settle(300);
    const std::string file = dir.file("sizes.pdf");
    WriteFileBytes(file, testpdf::MakePdf({{612, 792, "", {{0, 0, 100, 100, 1, 0, 0}}},
                                           {612, 792, "", {{0, 0, 100, 100, 0, 1, 0}}},
                                           {100, 100, "", {{0, 0, 100, 100, 0, 0, 1}}}}));
    ASSERT_EQ(Create(file, 0, R"("0","0","300","300")"), "0");
    kroPDF::PdfView* view = LastView(main);
    ASSERT_TRUE(view);
    const wxRect area(0, 0, 300, 300);

    // A pixel a point: the square is 100 across at the top-left corner, the
    // page goes on in white, and bars scroll to the rest of it.
    EXPECT_TRUE(Covers(kRed, {0, 0, 100, 100}, area));
    EXPECT_TRUE(Capture(area).At(200, 200).Near(kWhite));
    EXPECT_TRUE(view->HasScrollbar(wxVERTICAL));
    EXPECT_TRUE(view->HasScrollbar(wxHORIZONTAL));
    EXPECT_EQ(view->GetVirtualSize(), wxSize(612, 792));
    // The bars sit beside the page, not over it: the page shows in the view
    // less the bars, and where the bars are, no page shows.
    const wxSize client = view->GetClientSize();
    EXPECT_LT(client.x, 300);
    EXPECT_LT(client.y, 300);
    EXPECT_GT(client.x, 250);
    EXPECT_GT(client.y, 250);
    const Shot barred = Capture(area);
    EXPECT_TRUE(barred.At(client.x - 1, client.y / 2).Near(kWhite));
    EXPECT_FALSE(barred.At((client.x + 300) / 2, client.y / 2).Near(kWhite));
    EXPECT_FALSE(barred.At(client.x / 2, (client.y + 300) / 2).Near(kWhite));

    // The wheel moves the page up under the view, then sideways.
    ASSERT_TRUE(Wheel(view, 5));
    const int down = view->GetViewStart().y;
    EXPECT_GT(down, 0);
    EXPECT_LT(down, 100);
    EXPECT_TRUE(Covers(kRed, {0, 0, 100, 100 - down}, area));
    ASSERT_TRUE(Wheel(view, 7));
    const int across = view->GetViewStart().x;
    EXPECT_GT(across, 0);
    EXPECT_LT(across, 100);
    EXPECT_TRUE(Covers(kRed, {0, 0, 100 - across, 100 - down}, area));

    // Each page move shows its page from the top, the first page scrolled
    // before it; a page outside the document leaves the view as it is. The
    // last page, smaller than the view, sits in its middle without bars.
    struct Step
    {
        std::string command, args;
        Rgb shown;
        bool fromTop;
    };
    const Step steps[] = {
        {"nextPage", "", kGreen, true},        {"previousPage", "", kRed, true},
        {"setCurrentPage", ",0", kRed, true},  {"setCurrentPage", ",3", kRed, false},
        {"nextPage", "", kGreen, true},        {"setCurrentPage", ",-1", kGreen, false},
        {"firstPage", "", kRed, true},         {"lastPage", "", kBlue, true},
        {"setCurrentPage", ",1", kGreen, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.command + s.args);
        if (view->HasScrollbar(wxVERTICAL))
        {
            ASSERT_TRUE(Wheel(view, 5));
        }
        const wxPoint before = view->GetViewStart();
        EXPECT_EQ(Cmd(s.command, "0", s.args), "0");
        const wxPoint start = view->GetViewStart();
        if (s.fromTop)
            EXPECT_EQ(start, wxPoint(0, 0));
        else
            EXPECT_EQ(start, before);
        if (s.shown.Near(kBlue))
        {
            EXPECT_TRUE(Covers(kBlue, {100, 100, 100, 100}, area));
            EXPECT_TRUE(Capture(area).At(50, 50).Near(kGrey));
            EXPECT_FALSE(view->HasScrollbar(wxVERTICAL));
            EXPECT_FALSE(view->HasScrollbar(wxHORIZONTAL));
            EXPECT_EQ(view->GetClientSize(), wxSize(300, 300));
        }
        else
            EXPECT_TRUE(Covers(s.shown, {0, 0, 100 - start.x, 100 - start.y}, area));
    }
}

TEST_F(PdfViews, TurnedPagesShowAsTheDocumentTurnsThem)
{
    main->SetClientSize(420, 360);
    Settle(300);
    // A 200 x 100 blue page with a red corner at its top-left, turned.
    struct Case
    {
        std::string rotate;
        testpdf::Box page, corner; // in a 300 x 300 view
    };
    const testpdf::Box wide{50, 100, 200, 100}, tall{100, 50, 100, 200};
    const Case cases[] = {
        {"", wide, {50, 100, 20, 20}},    {"90", tall, {180, 50, 20, 20}},
        {"180", wide, {230, 180, 20, 20}}, {"270", tall, {100, 230, 20, 20}},
        // What poppler makes of odd entries: whole turns counted round, the
        // rest taken as none.
        {"-90", tall, {100, 230, 20, 20}}, {"450", tall, {180, 50, 20, 20}},
        {"45", wide, {50, 100, 20, 20}},   {"(90)", wide, {50, 100, 20, 20}},
    };
    std::vector<testpdf::Page> pages;
    for (const Case& c : cases)
        pages.push_back({200, 100, c.rotate, {{0, 0, 200, 100, 0, 0, 1}, {0, 0, 20, 20, 1, 0, 0}}});
    const std::string file = dir.file("turned.pdf");
    WriteFileBytes(file, testpdf::MakePdf(pages));
    ASSERT_EQ(Create(file, 0, R"("0","0","300","300")"), "0");
    const wxRect area(0, 0, 300, 300);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE("/Rotate " + cases[i].rotate);
        EXPECT_EQ(Cmd("setCurrentPage", "0", "," + std::to_string(i)), "0");
        EXPECT_TRUE(Covers(kBlue, cases[i].page, area));
        EXPECT_TRUE(Covers(kRed, cases[i].corner, area));
    }
}

namespace
{
// A square mark of a page, and where it shows in a client area of the size
// when the view starts at the point (0 x 0 where it does not show).
struct Mark
{
    wxRect onPage;
    Rgb colour;
    testpdf::Box SeenFrom(const wxPoint& start, const wxSize& client) const
    {
        wxRect in = onPage;
        in.Offset(-start);
        const int left = std::max(in.x, 0), top = std::max(in.y, 0);
        const int right = std::min(in.GetRight() + 1, client.x), bottom = std::min(in.GetBottom() + 1, client.y);
        if (right <= left || bottom <= top)
            return {};
        return {left, top, right - left, bottom - top};
    }
};
} // namespace

TEST_F(PdfViews, TheLargestPageShowsItsOwnPictureAtBothEnds)
{
    // 200 inches a side, the most PDF allows, with a mark at each end and one
    // in the middle.
    const Mark marks[] = {{{0, 0, 50, 50}, kRed}, {{7175, 7175, 50, 50}, kBlue}, {{14350, 14350, 50, 50}, kGreen}};
    std::vector<testpdf::Fill> fills;
    for (const Mark& m : marks)
        fills.push_back({double(m.onPage.x), double(m.onPage.y), 50, 50, m.colour.r / 255.0, m.colour.g / 255.0,
                         m.colour.b / 255.0});
    const std::string file = dir.file("large.pdf");
    WriteFileBytes(file, testpdf::MakePdf({{14400, 14400, "", fills}}));
    ASSERT_EQ(Create(file, 0, R"("0","0","200","150")"), "0");
    kroPDF::PdfView* view = LastView(main);
    ASSERT_TRUE(view);
    EXPECT_TRUE(Shows(kWhite, 100, 75));
    EXPECT_EQ(view->GetVirtualSize(), wxSize(14400, 14400));
    // Once GTK has placed the bars.
    Settle(200);
    const wxSize client = view->GetClientSize();
    const wxRect area(wxPoint(0, 0), client);

    // Each stop shows every mark where the page has it, or nowhere; a paint
    // draws with poppler only for a scroll beyond what the view keeps: what
    // shows and its own size around it, far less than the page.
    struct Stop
    {
        const char* name;
        wxPoint scroll;
        bool drawnAgain;
    };
    const Stop stops[] = {
        {"the top-left end", {0, 0}, true},
        {"as far as the bars go", {14400, 14400}, true},
        // A notch's move: within the reach drawn with what showed, and the
        // surroundings drawn once the view moves.
        {"a notch back", {14400 - client.x - 48, 14400 - client.y - 48}, false},
        {"back half a view", {14400 - client.x * 3 / 2, 14400 - client.y * 3 / 2}, false},
        {"the middle", {7100, 7100}, true},
        {"the top-left end again", {0, 0}, true},
    };
    const size_t shown = size_t(client.x) * size_t(client.y) * 4;
    int renders = 0;
    for (const Stop& stop : stops)
    {
        SCOPED_TRACE(stop.name);
        view->Scroll(stop.scroll);
        const wxPoint start = view->GetViewStart();
        for (const Mark& m : marks)
            EXPECT_TRUE(Covers(m.colour, m.SeenFrom(start, client), area)) << m.colour;
        EXPECT_EQ(view->Renders(), renders + (stop.drawnAgain ? 1 : 0));
        renders = view->Renders();
        ASSERT_TRUE(Kept(view));
        // The page's height over three times the view's width, within what
        // all views keep together: not the page.
        EXPECT_GT(view->KeptBytes(), 0u);
        EXPECT_LE(view->KeptBytes(), kroPDF::kKeptTotal);
        EXPECT_LE(view->KeptBytes(), 3 * shown * size_t(14400 / client.y + 1));
    }
    EXPECT_EQ(view->GetViewStart(), wxPoint(0, 0));

    // A view whose visible part alone is beyond the bound keeps nothing:
    // poppler draws what each paint uncovers.
    EXPECT_EQ(Cmd("set_width", "0", ",4400"), "0");
    EXPECT_EQ(Cmd("set_height", "0", ",4400"), "0");
    EXPECT_TRUE(Covers(kRed, {0, 0, 50, 50}, area));
    EXPECT_TRUE(Capture(area).At(100, 75).Near(kWhite));
    EXPECT_EQ(view->KeptBytes(), 0u);
    EXPECT_EQ(view->Renders(), renders);
}

TEST_F(PdfViews, WhatShowsIsDrawnOnceUntilPageDocumentOrUncoveredPartChange)
{
    main->SetClientSize(420, 700);
    Settle(300);
    const std::string file = dir.file("kept.pdf");
    WriteFileBytes(file, testpdf::MakePdf({{612, 792, "", {{0, 0, 100, 100, 1, 0, 0}, {512, 692, 100, 100, 0, 0, 1}}},
                                           {612, 792, "", {{0, 0, 100, 100, 0, 1, 0}}}}));
    const std::string id = Create(file, 0, R"("0","0","300","300")");
    kroPDF::PdfView* view = LastView(main);
    ASSERT_TRUE(view);
    ASSERT_TRUE(Covers(kRed, {0, 0, 100, 100}, {0, 0, 300, 300}));
    EXPECT_EQ(view->Renders(), 1);
    // The surroundings wait until the view moves: a page turned through
    // costs one drawing.
    ASSERT_TRUE(Kept(view));
    EXPECT_EQ(view->AroundRenders(), 0);

    // Scrolls, exposures and sizes within what is kept paint from the kept
    // pictures; the next page, a view shown again and a document read again
    // draw anew. The first move within reach has the surroundings drawn,
    // once: this page's all of it, so that its far corner shows from what is
    // kept; a size beyond what is kept has them drawn on the drawing thread.
    // Pages this cheap are drawn whole once the document has shown that
    // this costs about what shows; a document read again has not.
    struct Step
    {
        const char* name;
        std::function<void()> act;
        Mark shown; // a page's mark where it shows after the step, or nowhere
        int draws;  // kSome: GTK may show sizes on the way
        int around = 0;
    };
    constexpr int kSome = -1;
    const Mark red{{0, 0, 100, 100}, kRed}, blue{{512, 692, 100, 100}, kBlue}, green{{0, 0, 100, 100}, kGreen};
    const Step steps[] = {
        {"wheel down", [&] { EXPECT_TRUE(Wheel(view, 5)); }, red, 0, 1},
        {"wheel right", [&] { EXPECT_TRUE(Wheel(view, 7)); }, red, 0},
        {"within what is kept", [&] { view->Scroll(100, 100); }, red, 0},
        {"to the far corner", [&] { view->Scroll(612, 792); }, blue, 0},
        {"exposed", [&] { view->Refresh(); }, blue, 0},
        {"hidden and shown",
         [&]
         {
             Cmd("hide", id);
             EXPECT_EQ(view->KeptBytes(), 0u);
             Settle(100);
             Cmd("show", id);
         },
         blue, 1},
        {"the next page", [&] { Cmd("nextPage", id); }, green, 1},
        {"a page outside", [&] { Cmd("setCurrentPage", id, ",5"); }, green, 0},
        {"narrower", [&] { Cmd("set_width", id, ",250"); }, green, 0},
        {"as wide again", [&] { Cmd("set_width", id, ",300"); }, green, 0},
        {"the file read again", [&] { Cmd("loadFile", id, "," + Q(file)); }, red, 1},
        {"taller than what is kept", [&] { Cmd("set_height", id, ",640"); }, red, 0, 1},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        const int renders = view->Renders(), around = view->AroundRenders();
        s.act();
        const wxSize client = view->GetClientSize();
        EXPECT_TRUE(Covers(s.shown.colour, s.shown.SeenFrom(view->GetViewStart(), client), {{0, 0}, client}));
        if (s.draws == kSome)
            EXPECT_GT(view->Renders(), renders);
        else
            EXPECT_EQ(view->Renders(), renders + s.draws);
        ASSERT_TRUE(Kept(view));
        if (s.around != kSome)
            EXPECT_EQ(view->AroundRenders(), around + s.around);
    }
}

namespace
{
// Letter pages, each with a blue box at its foot, of these kinds: 't' lines
// of text in three fonts at the top left, within what a 300 x 300 view shows
// first (poppler reads the page and its fonts for every drawing, whatever the
// part), 'T' the same on a page twice as wide and high, 'l' layers of
// colour over the page, each seen through the next (what a drawing costs
// grows with its part), 'd' close rings over the page, far dearer to draw.
wxSize SizeOf(char kind) { return kind == 'T' ? wxSize(1224, 1584) : wxSize(612, 792); }

void WritePagesOf(const std::string& path, const std::string& kinds)
{
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(pdf);
    const char* faces[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
    for (const char kind : kinds)
    {
        const wxSize size = SizeOf(kind);
        cairo_pdf_surface_set_size(pdf, size.x, size.y);
        cairo_set_source_rgb(cr, 0, 0, 0);
        if (kind == 't' || kind == 'T')
            for (int line = 0; line < 20; ++line)
            {
                cairo_select_font_face(cr, faces[line % 3], CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
                cairo_set_font_size(cr, 9);
                cairo_move_to(cr, 20, 20 + line * 14);
                cairo_show_text(cr, "The quick brown fox jumps over the lazy dog");
            }
        else if (kind == 'l')
            for (int layer = 0; layer < 100; ++layer)
            {
                cairo_set_source_rgba(cr, layer % 2, (layer / 2) % 2, 0.5, 0.1);
                cairo_rectangle(cr, 0, 0, size.x, size.y - 80);
                cairo_fill(cr);
            }
        else
        {
            cairo_set_line_width(cr, 1.5);
            for (double y = 10; y < 700; y += 6)
                for (double x = 10; x < 612; x += 6)
                {
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, x, y, 2.4, 0, 2 * M_PI);
                    cairo_stroke(cr);
                }
        }
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, size.x - 112, size.y - 72, 100, 60);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
}
} // namespace

TEST_F(PdfViews, PagesWhoseWholeCostsAboutWhatShowsAreDrawnWholeAsTheyShow)
{
    main->SetClientSize(420, 700);
    Settle(300);
    // A document's first page shows as before: what shows and a notch around
    // it, the rest drawn on the drawing thread once the view moves, which
    // tells what the document's pages cost. A page larger than the one learnt
    // from shows as a first page does; one of another kind, drawn whole at a
    // far higher cost, has the next page learnt again.
    struct Step
    {
        const char* name;
        char kind;
        bool atOnce;
    };
    const Step steps[] = {{"the first page, of text", 't', false},
                          {"text after text", 't', true},
                          {"close rings after text", 'd', true},
                          {"layers after a page learnt to cost more", 'l', false},
                          {"text after layers", 't', false},
                          {"text after text again", 't', true},
                          {"a larger page of text", 'T', false}};
    // Under a sanitizer the drawings' times are the sanitizer's as much as
    // poppler's: which pages are drawn at once is not checked there, only
    // what holds either way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool timed = false;
#elif defined(__has_feature)
    const bool timed = !(__has_feature(address_sanitizer) || __has_feature(thread_sanitizer));
#else
    const bool timed = true;
#endif
    std::string kinds;
    for (const Step& s : steps)
        kinds += s.kind;
    const std::string file = dir.file("kinds.pdf");
    WritePagesOf(file, kinds);
    // A first drawing on the drawing thread can cost it far more than the
    // next (a thread just started, under a sanitizer above all): a view of
    // the same pages, shown and moved, first.
    {
        const std::string warm = Create(file, 0, R"("0","0","300","300")");
        kroPDF::PdfView* first = LastView(main);
        ASSERT_TRUE(first);
        ASSERT_TRUE(PumpFor([&] { return first->Renders() > 0; }, 10000));
        ASSERT_TRUE(Kept(first));
        first->Scroll(0, 40);
        ASSERT_TRUE(Kept(first));
        EXPECT_EQ(first->AroundRenders(), 1);
        EXPECT_EQ(Cmd("close", warm), "0");
        Settle(100);
    }
    const std::string id = Create(file, 0, R"("0","0","300","300")");
    kroPDF::PdfView* view = LastView(main);
    ASSERT_TRUE(view);
    ASSERT_TRUE(PumpFor([&] { return view->Renders() > 0; }, 10000));
    for (size_t page = 0; page < std::size(steps); ++page)
    {
        const Step& s = steps[page];
        SCOPED_TRACE(s.name);
        const wxSize size = SizeOf(s.kind);
        const size_t whole = size_t(size.x) * size_t(size.y) * 4 * size_t(view->Scale() * view->Scale());
        // The first page showed with the view.
        const int renders = view->Renders() - (page > 0 ? 0 : 1), around = view->AroundRenders();
        if (page > 0)
        {
            EXPECT_EQ(Cmd("nextPage", id), "0");
        }
        ASSERT_TRUE(Kept(view));
        EXPECT_EQ(view->CurrentPage(), int(page));
        EXPECT_EQ(view->Renders(), renders + 1);
        EXPECT_EQ(view->AroundRenders(), around);
        if (timed && s.atOnce)
        {
            EXPECT_EQ(view->KeptBytes(), whole);
        }
        else if (timed)
        {
            EXPECT_LT(view->KeptBytes(), whole / 2);
        }
        // A notch down, then to the page's foot: drawn around what showed
        // unless the page was drawn whole, and the box shows either way.
        view->Scroll(0, 40);
        ASSERT_TRUE(Kept(view));
        view->Scroll(size.x, size.y);
        ASSERT_TRUE(Kept(view));
        const Mark box{{size.x - 112, size.y - 72, 100, 60}, kBlue};
        EXPECT_TRUE(Covers(kBlue, box.SeenFrom(view->GetViewStart(), view->GetClientSize()),
                           {{0, 0}, view->GetClientSize()}));
        EXPECT_EQ(view->Renders(), renders + 1);
        if (timed)
            EXPECT_EQ(view->AroundRenders(), around + (s.atOnce ? 0 : 1));
        else
            EXPECT_LE(view->AroundRenders(), around + 1);
        EXPECT_EQ(view->KeptBytes(), whole);
    }
}

TEST_F(PdfViews, AllViewsKeepAtMostTheTotalAndHiddenViewsNothing)
{
    main->SetClientSize(420, 420);
    Settle(300);
    // A 4000 x 4000 page with a mark where each view shows its corner.
    const Mark marks[] = {{{0, 0, 40, 40}, kRed}, {{1000, 0, 40, 40}, kGreen},
                          {{0, 1000, 40, 40}, kBlue}, {{1000, 1000, 40, 40}, kRed}};
    std::vector<testpdf::Fill> fills;
    for (const Mark& m : marks)
        fills.push_back({double(m.onPage.x), double(m.onPage.y), 40, 40, m.colour.r / 255.0, m.colour.g / 255.0,
                         m.colour.b / 255.0});
    const std::string file = dir.file("large.pdf");
    WriteFileBytes(file, testpdf::MakePdf({{4000, 4000, "", fills}}));
    struct Quarter
    {
        wxPoint at;
        std::string id;
        kroPDF::PdfView* view = nullptr;
    };
    Quarter quarters[] = {{{0, 0}}, {{210, 0}}, {{0, 210}}, {{210, 210}}};
    for (size_t i = 0; i < std::size(quarters); ++i)
    {
        Quarter& q = quarters[i];
        q.id = Create(file, 0,
                      "\"" + std::to_string(q.at.x) + "\",\"" + std::to_string(q.at.y) + "\",\"200\",\"200\"");
        q.view = LastView(main);
        ASSERT_TRUE(q.view);
        q.view->Scroll(marks[i].onPage.GetPosition());
    }
    const auto total = [] { return kroPDF::PageCache::Get().Total(); };
    size_t sum = 0;
    for (size_t i = 0; i < std::size(quarters); ++i)
    {
        const Quarter& q = quarters[i];
        EXPECT_TRUE(Covers(marks[i].colour, {0, 0, 40, 40}, {q.at, wxSize(200, 200)})) << i;
        ASSERT_TRUE(Kept(q.view));
        // What shows and the view's own size around it, less where the page ends.
        const wxSize client = q.view->GetClientSize();
        EXPECT_GT(q.view->KeptBytes(), size_t(client.x) * size_t(client.y) * 4) << i;
        EXPECT_LE(q.view->KeptBytes(), size_t(client.x) * size_t(client.y) * 4 * 9) << i;
        sum += q.view->KeptBytes();
    }
    EXPECT_EQ(total(), sum);
    EXPECT_LE(total(), kroPDF::kKeptTotal);

    // A hidden view keeps nothing; shown again, it draws what shows.
    const size_t second = quarters[1].view->KeptBytes();
    EXPECT_EQ(Cmd("hide", quarters[1].id), "0");
    EXPECT_EQ(quarters[1].view->KeptBytes(), 0u);
    EXPECT_EQ(total(), sum - second);
    EXPECT_EQ(Cmd("show", quarters[1].id), "0");
    EXPECT_TRUE(Covers(kGreen, {0, 0, 40, 40}, {{210, 0}, wxSize(200, 200)}));
    ASSERT_TRUE(Kept(quarters[1].view));
    EXPECT_GT(quarters[1].view->KeptBytes(), 0u);

    // Views whose pictures would hold more than the total together: the
    // ones drawn longest ago let theirs go, and each still shows its page
    // when painted again.
    for (Quarter& q : quarters)
    {
        SCOPED_TRACE(q.id);
        EXPECT_EQ(Cmd("set_width", q.id, ",2600"), "0");
        EXPECT_EQ(Cmd("set_height", q.id, ",2600"), "0");
        q.view->Update();
        ASSERT_TRUE(Kept(q.view));
        EXPECT_GT(q.view->KeptBytes(), 0u);
        EXPECT_LE(total(), kroPDF::kKeptTotal);
    }
    size_t kept = 0;
    const Quarter* without = nullptr;
    size_t i = 0;
    for (const Quarter& q : quarters)
    {
        kept += q.view->KeptBytes();
        const wxSize client = q.view->GetClientSize();
        if (q.view->KeptBytes() < size_t(client.x) * size_t(client.y) * 4 && !without)
        {
            without = &q;
            i = size_t(&q - quarters);
        }
    }
    EXPECT_EQ(kept, total());
    ASSERT_TRUE(without);
    without->view->Refresh();
    EXPECT_TRUE(Covers(marks[i].colour, {0, 0, 40, 40}, {without->at, wxSize(200, 200)}));
    ASSERT_TRUE(Kept(without->view));
    EXPECT_GT(without->view->KeptBytes(), 0u);
    EXPECT_LE(total(), kroPDF::kKeptTotal);
}

TEST_F(PdfViews, FilesThatAreNoPdfShowNothing)
{
    WriteFileBytes(dir.file("text.pdf"), "not a PDF at all\n");
    ASSERT_EQ(mkfifo(dir.file("fifo.pdf").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.pdf"));
    const std::string id = Create(pdf3);
    ASSERT_TRUE(Shows(kRed));
    // Each replaces the document with none; a FIFO and a device are not
    // read, so nothing waits for them.
    const std::string paths[] = {dir.file("text.pdf"), dir.file("fifo.pdf"), "/dev/zero", dir.file("folder.pdf"),
                                 dir.file("missing.pdf"), ""};
    for (const std::string& p : paths)
    {
        SCOPED_TRACE(p);
        EXPECT_EQ(Cmd("loadFile", id, "," + Q(p)), "0");
        Stays(kGrey);
        EXPECT_EQ(Cmd("loadFile", id, "," + Q(pdf3)), "0");
        EXPECT_TRUE(Shows(kRed));
    }
    EXPECT_EQ(Cmd("loadFile", id, ",[]"), "0");
    Stays(kGrey);
    // Created straight from a FIFO: an id and an empty view.
    EXPECT_EQ(Create(dir.file("fifo.pdf"), 0, R"("300","20","50","50")"), "1");
}

TEST_F(PdfViews, VisibilityAndFrame)
{
    const Rgb before = Seen(110, 95);
    const std::string id = Create(pdf3);
    ASSERT_TRUE(Shows(kRed));
    EXPECT_EQ(Cmd("set_visible", id, ",false"), "0");
    EXPECT_EQ(Cmd("get_visible", id), "false");
    EXPECT_TRUE(Shows(before));
    EXPECT_EQ(Cmd("show", id), "0");
    EXPECT_EQ(Cmd("get_visible", id), "true");
    EXPECT_TRUE(Shows(kRed));
    EXPECT_EQ(Cmd("hide", id), "0");
    EXPECT_EQ(Cmd("get_visible", id), "false");
    EXPECT_EQ(Cmd("set_visible", id, ",true"), "0");
    EXPECT_TRUE(Shows(kRed));

    // Moved away, the old place shows the movie again.
    EXPECT_EQ(Cmd("set_x", id, ",250"), "0");
    EXPECT_EQ(Cmd("set_y", id, ",5"), "0");
    EXPECT_EQ(Cmd("set_width", id, ",100"), "0");
    EXPECT_EQ(Cmd("set_height", id, ",\"60\""), "0");
    EXPECT_EQ(Cmd("get_x", id), "250");
    EXPECT_EQ(Cmd("get_y", id), "5");
    EXPECT_EQ(Cmd("get_width", id), "100");
    EXPECT_EQ(Cmd("get_height", id), "60");
    EXPECT_TRUE(Shows(before, 60, 100));
    EXPECT_TRUE(Shows(kRed, 300, 35));
    // Sizes below 0 become 0; far coordinates are kept.
    EXPECT_EQ(Cmd("set_width", id, ",-5"), "0");
    EXPECT_EQ(Cmd("get_width", id), "0");
    EXPECT_EQ(Cmd("set_x", id, ",-1"), "0");
    EXPECT_EQ(Cmd("get_x", id), "-1");

    // Fixed answers for the bars.
    EXPECT_EQ(Cmd("set_toolbar", id, ",false"), "0");
    EXPECT_EQ(Cmd("get_toolbar", id), "true");
    EXPECT_EQ(Cmd("set_scrollbars", id, ",false"), "0");
    EXPECT_EQ(Cmd("get_scrollbars", id), "true");
}

TEST_F(PdfViews, ClosedViewsAndViewsOfClosedFormsAnswerNeutrally)
{
    // A second form (the window manager may place it over the first).
    second = new RealForm(1, "second");
    Settle(300);
    const std::string id = Create(pdf3);
    const std::string other = Create(pdf3, 1);
    ASSERT_EQ(other, "1");
    const size_t children = PluginView(main)->GetChildren().size();
    EXPECT_EQ(Cmd("close", id), "0");
    Settle(100);
    EXPECT_EQ(PluginView(main)->GetChildren().size(), children - 1);

    second->Close(true);
    Settle(200);
    for (const std::string& v : {id, other})
    {
        SCOPED_TRACE(v);
        for (const char* getter : {"get_x", "get_y", "get_width", "get_height"})
            EXPECT_EQ(Cmd(getter, v), "-1");
        EXPECT_EQ(Cmd("get_visible", v), "false");
        EXPECT_EQ(Cmd("get_toolbar", v), "true");
        for (const char* c : {"show", "hide", "firstPage", "lastPage", "nextPage", "previousPage", "close",
                              "printWithDialog", "print"})
            EXPECT_EQ(Cmd(c, v), "0") << c;
        EXPECT_EQ(Cmd("loadFile", v, "," + Q(pdf3)), "0");
        EXPECT_EQ(Cmd("setCurrentPage", v, ",1"), "0");
        EXPECT_EQ(Cmd("set_x", v, ",5"), "0");
        EXPECT_EQ(Cmd("set_visible", v, ",true"), "0");
        EXPECT_EQ(Cmd("get_x", v), "-1");
        EXPECT_EQ(Cmd("get_visible", v), "false");
    }
    EXPECT_EQ(dialogs->setups, 0);
    // The ids are not handed out again.
    EXPECT_EQ(Create(pdf3), "2");
}

TEST_F(PdfViews, PrintingGoesThroughPageSetupThenPrint)
{
    const std::string id = Create(pdf3);
    // The commands without a dialog print nothing.
    EXPECT_EQ(Cmd("print", id), "0");
    EXPECT_EQ(Cmd("printAll", id), "0");
    EXPECT_EQ(Cmd("printPages", id, ",0,2"), "0");
    EXPECT_EQ(dialogs->setups + dialogs->prints, 0);

    // Page set-up cancelled: nothing printed.
    dialogs->acceptSetup = false;
    EXPECT_EQ(Cmd("printWithDialog", id), "0");
    EXPECT_EQ(dialogs->setups, 1);
    EXPECT_EQ(dialogs->prints, 0);
    EXPECT_FALSE(fs::exists(dialogs->exportTo));

    // Accepted: every page printed, each with its own colour.
    dialogs->acceptSetup = true;
    h->CallAsync("[\"kro.PDF.printWithDialog\"," + id + "]");
    ASSERT_TRUE(PumpFor([&] { return dialogs->prints == 1; }, 10000));
    ASSERT_TRUE(fs::exists(dialogs->exportTo));
    const std::vector<Rgb> pages = PageCentres(dialogs->exportTo);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[0].Near(kRed)) << pages[0];
    EXPECT_TRUE(pages[1].Near(kGreen)) << pages[1];
    EXPECT_TRUE(pages[2].Near(kBlue)) << pages[2];

    // Without a document there is nothing to print after the set-up.
    EXPECT_EQ(Cmd("loadFile", id, "," + Q(dir.file("none.pdf"))), "0");
    EXPECT_EQ(Cmd("printWithDialog", id), "0");
    EXPECT_EQ(dialogs->setups, 3);
    EXPECT_EQ(dialogs->prints, 1);
}

namespace
{
// Answers the first GTK dialog of the kind with the response, from the main loop.
struct Responder
{
    GType kind;
    int response;
    bool answered = false;

    static gboolean Tick(gpointer data)
    {
        auto* r = static_cast<Responder*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
            if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, r->kind) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            {
                gtk_dialog_response(GTK_DIALOG(w->data), r->response);
                r->answered = true;
                break;
            }
        g_list_free(windows);
        return r->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
};
} // namespace

TEST_F(PdfViews, RealDialogsRunModally)
{
    kroPDF::SetPrintDialogs(nullptr);
    const std::string id = Create(pdf3);

    // Page set-up cancelled: the print dialog never comes.
    Responder setup{GTK_TYPE_PAGE_SETUP_UNIX_DIALOG, GTK_RESPONSE_CANCEL};
    Responder print{GTK_TYPE_PRINT_UNIX_DIALOG, GTK_RESPONSE_CANCEL};
    const guint a = g_timeout_add(100, Responder::Tick, &setup);
    const guint b = g_timeout_add(100, Responder::Tick, &print);
    EXPECT_EQ(Cmd("printWithDialog", id), "0");
    EXPECT_TRUE(setup.answered);
    EXPECT_FALSE(print.answered);

    // Page set-up taken: the print dialog comes, and is cancelled.
    setup = {GTK_TYPE_PAGE_SETUP_UNIX_DIALOG, GTK_RESPONSE_OK};
    const guint c = g_timeout_add(100, Responder::Tick, &setup);
    EXPECT_EQ(Cmd("printWithDialog", id), "0");
    EXPECT_TRUE(setup.answered);
    EXPECT_TRUE(print.answered);
    if (!print.answered)
        g_source_remove(b);
    (void)a;
    (void)c;
}

namespace
{
// Pages of text in fonts the file carries, at a few sizes.
void WriteTextPdf(const std::string& path, int pages)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    const char* faces[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
    for (int page = 0; page < pages; ++page)
    {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int line = 0; line < 60; ++line)
        {
            cairo_select_font_face(cr, faces[(line + page) % 3], CAIRO_FONT_SLANT_NORMAL,
                                   line % 2 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, 7 + (line * 5 + page) % 11);
            cairo_move_to(cr, 10, 14 + line * 13);
            const std::string text = "Page " + std::to_string(page + 1) + " line " + std::to_string(line) +
                                     ": the quick brown fox jumps over the lazy dog 0123456789";
            cairo_show_text(cr, text.c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Letter pages each holding a picture of noise, which poppler decodes whole
// whatever part it draws.
void WritePicturePdf(const std::string& path, int pages, int side)
{
    cairo_surface_t* noise = cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side);
    unsigned char* data = cairo_image_surface_get_data(noise);
    const int stride = cairo_image_surface_get_stride(noise);
    unsigned seed = 7;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            seed = seed * 1103515245 + 12345;
            reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride))[x] = seed >> 8;
        }
    cairo_surface_mark_dirty(noise);
    cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(pdf);
    for (int i = 0; i < pages; ++i)
    {
        cairo_save(cr);
        cairo_translate(cr, 0, 90 + 20 * i);
        cairo_scale(cr, 612.0 / side, 612.0 / side);
        cairo_set_source_surface(cr, noise, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
    cairo_surface_destroy(noise);
}

// How many pixels of the two pictures differ by more than a little; all of
// them when their sizes differ.
size_t Differing(cairo_surface_t* a, cairo_surface_t* b)
{
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b))
        return size_t(std::max(w, 1)) * size_t(std::max(h, 1));
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    size_t differing = 0;
    for (int y = 0; y < h; ++y)
    {
        const auto* ra = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) +
                                                           size_t(y) * size_t(cairo_image_surface_get_stride(a)));
        const auto* rb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) +
                                                           size_t(y) * size_t(cairo_image_surface_get_stride(b)));
        for (int x = 0; x < w; ++x)
            for (int shift : {0, 8, 16})
                if (std::abs(int(ra[x] >> shift & 0xFF) - int(rb[x] >> shift & 0xFF)) > 8)
                {
                    ++differing;
                    break;
                }
    }
    return differing;
}
} // namespace

TEST_F(PdfViews, ViewsDrawnWhileTheirSurroundingsAreDrawnMatchOneThreadsDrawing)
{
    main->SetClientSize(420, 420);
    Settle(300);
    const std::string text = dir.file("text.pdf"), picture = dir.file("picture.pdf");
    WriteTextPdf(text, 3);
    WritePicturePdf(picture, 2, 1500);
    struct Shown
    {
        std::string file;
        wxPoint at;
        std::string id;
        kroPDF::PdfView* view = nullptr;
    };
    Shown shown[] = {{text, {0, 0}, "", nullptr},
                     {text, {210, 0}, "", nullptr},
                     {picture, {0, 210}, "", nullptr},
                     {picture, {210, 210}, "", nullptr}};
    // The same files opened here, drawn one part at a time with the renderer
    // held: what a drawing with no other thread about gives.
    std::map<std::string, PopplerDocument*> reference;
    for (Shown& s : shown)
    {
        s.id = Create(s.file, 0,
                      "\"" + std::to_string(s.at.x) + "\",\"" + std::to_string(s.at.y) + "\",\"200\",\"200\"");
        s.view = LastView(main);
        ASSERT_TRUE(s.view);
        if (!reference.count(s.file))
        {
            gchar* uri = g_filename_to_uri(s.file.c_str(), nullptr, nullptr);
            reference[s.file] = poppler_document_new_from_file(uri, nullptr, nullptr);
            g_free(uri);
            ASSERT_TRUE(reference[s.file]);
        }
    }
    const auto check = [&]
    {
        size_t parts = 0, differing = 0;
        for (const Shown& s : shown)
        {
            PopplerPage* page = poppler_document_get_page(reference[s.file], s.view->CurrentPage());
            for (const kroPDF::Piece* p : kroPDF::PageCache::Get().Use(s.view->Owner()))
            {
                kroPDF::Surface alone;
                {
                    const auto renderer = kroPDF::TakeRenderer();
                    alone = kroPDF::DrawPart(page, p->part, p->scale);
                }
                ++parts;
                const size_t d = Differing(p->surface.get(), alone.get());
                differing += d;
                if (d)
                    ADD_FAILURE() << s.file << " page " << s.view->CurrentPage() << " part " << p->part.x << ","
                                  << p->part.y << " " << p->part.width << "x" << p->part.height << ": " << d
                                  << " pixels differ";
            }
            g_object_unref(page);
        }
        return parts;
    };

    // Scrolled by notches and jumps, resized and turned in turn, each view
    // painted at once while the others' surroundings are drawn.
    size_t checked = 0;
    unsigned seed = 1;
    const auto next = [&](int below)
    {
        seed = seed * 1103515245 + 12345;
        return int(seed >> 16) % below;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n)
    {
        Shown& s = shown[size_t(n) % std::size(shown)];
        const wxPoint start = s.view->GetViewStart();
        switch (next(6))
        {
        case 0: s.view->Scroll(start.x, start.y + 48); break;
        case 1: s.view->Scroll(start.x + 48, std::max(0, start.y - 48)); break;
        case 2: s.view->Scroll(next(612), next(792)); break;
        case 3: Cmd("set_width", s.id, "," + std::to_string(150 + next(50))); break;
        case 4: Cmd("set_height", s.id, "," + std::to_string(150 + next(50))); break;
        default: Cmd(s.view->CurrentPage() + 1 < s.view->PageCount() ? "nextPage" : "firstPage", s.id); break;
        }
        s.view->Update();
        Settle(10);
        if (n % 16 == 15)
            checked += check();
    }
    for (Shown& s : shown)
        ASSERT_TRUE(Kept(s.view));
    checked += check();
    int renders = 0, around = 0;
    for (const Shown& s : shown)
    {
        renders += s.view->Renders();
        around += s.view->AroundRenders();
    }
    EXPECT_GT(checked, 0u);
    EXPECT_GT(renders, 0);
    EXPECT_GT(around, 0);
    for (auto& [file, document] : reference)
        g_object_unref(document);
}

TEST_F(PdfViews, ClosingAViewWhileItsSurroundingsAreDrawnFreesItAndTheDrawingThread)
{
    main->SetClientSize(1040, 740);
    Settle(300);
    // Cheap where the view shows, tens of seconds for the part kept around it.
    const testpdf::Page dense{16000, 16000, "", {{0, 0, 100, 100, 1, 0, 0}}};
    const std::string circles = testpdf::DashedCircles(dense, 1600, 700, 480, 6000);
    const std::string file = dir.file("dense.pdf");
    WriteFileBytes(file, testpdf::MakePdf({dense}, {circles}));
    const std::string id = Create(file, 0, R"("0","0","1000","700")");
    kroPDF::PdfView* view = LastView(main);
    ASSERT_TRUE(view);
    const std::string other = Create(pdf3, 0, R"("1005","0","30","30")");
    kroPDF::PdfView* small = LastView(main);
    ASSERT_TRUE(Covers(kRed, {0, 0, 100, 100}, {0, 0, 300, 300}));
    ASSERT_TRUE(Kept(small));

    // A move has the surroundings drawn.
    view->Scroll(0, 48);
    view->Update();
    ASSERT_TRUE(view->Drawing());
    Settle(500);
    ASSERT_TRUE(view->Drawing());
    const uint64_t owner = view->Owner();
    const size_t children = PluginView(main)->GetChildren().size();
    EXPECT_EQ(Cmd("close", id), "0");
    EXPECT_EQ(PluginView(main)->GetChildren().size(), children - 1);
    EXPECT_EQ(kroPDF::PageCache::Get().Bytes(owner), 0u);

    // The drawing thread is free for the next view at once.
    const auto start = std::chrono::steady_clock::now();
    small->Scroll(0, 10);
    small->Update();
    // The paint that asks for the part may come with the next frame, after
    // Update has returned: wait for the drawing itself.
    ASSERT_TRUE(PumpFor([&] { return small->AroundRenders() > 0 && !small->Drawing(); }, 60000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(small->AroundRenders(), 1);
    (void)other;
}

TEST_F(PdfViews, PagesOfFractionalSizeShowAsPopplersOwnToolsDrawThem)
{
    main->SetClientSize(420, 360);
    Settle(300);
    // A4 as many programs write it, with a mark over its last column and row.
    const std::string file = dir.file("a4.pdf");
    WriteFileBytes(file, testpdf::MakePdf({{595.276, 841.89, "",
                                            {{0, 0, 595.276, 841.89, 0.2, 0.4, 0.8},
                                             {500.5, 800.25, 94.776, 41.64, 1, 0, 0}}}}));
    ASSERT_EQ(std::system(("pdftocairo -png -r 72 -singlefile '" + file + "' '" + dir.file("tool") + "'").c_str()),
              0);
    fipImage tool;
    ASSERT_TRUE(tool.load(dir.file("tool.png").c_str(), 0));
    ASSERT_EQ(tool.getWidth(), 596u);
    ASSERT_EQ(tool.getHeight(), 842u);

    Create(file, 0, R"("0","0","300","300")");
    kroPDF::PdfView* view = LastView(main);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->PageSize(), wxSize(596, 842));
    EXPECT_EQ(view->GetVirtualSize(), wxSize(596, 842));
    Settle(200);
    // Each corner of the page as the view shows it, beside the tool's.
    for (const wxPoint& to : {wxPoint(0, 0), wxPoint(596, 842), wxPoint(596, 0), wxPoint(0, 842)})
    {
        view->Scroll(to);
        const wxPoint start = view->GetViewStart();
        const wxSize client = view->GetClientSize();
        SCOPED_TRACE(std::to_string(start.x) + "," + std::to_string(start.y));
        size_t differing = 0;
        const bool same = PumpFor(
            [&]
            {
                const Shot shot = Capture({{0, 0}, client});
                if (shot.width != client.x)
                    return false;
                differing = 0;
                for (int y = 0; y < client.y; ++y)
                    for (int x = 0; x < client.x; ++x)
                    {
                        RGBQUAD c{};
                        tool.getPixelColor(unsigned(start.x + x), unsigned(841 - start.y - y), &c);
                        if (!shot.At(x, y).Near({c.rgbRed, c.rgbGreen, c.rgbBlue}))
                            ++differing;
                    }
                return differing == 0;
            },
            3000);
        EXPECT_TRUE(same) << differing << " pixels differ";
    }
}

// A long page scrolled notch by notch to its bottom and back shows at each
// step what poppler's own tool draws there, while the kept pictures are
// painted again and again (from their copies on the display); copies are
// held only of what shows, and none once the view is hidden.
TEST_F(PdfViews, AScrolledPageShowsAsPopplersOwnToolsDrawItAtEveryStep)
{
    main->SetClientSize(420, 360);
    Settle(300);
    // Bands down and across the page, each of its own colour, so that a
    // picture painted a pixel off shows.
    std::vector<testpdf::Fill> fills;
    for (int i = 0; i * 7 < 1000; ++i)
        fills.push_back({0, i * 7.0, 612, 3, (i * 37 % 256) / 255.0, (i * 91 % 256) / 255.0, (i * 53 % 256) / 255.0});
    for (int i = 0; i * 11 < 612; ++i)
        fills.push_back({i * 11.0, 0, 2, 1000, (i * 71 % 256) / 255.0, (i * 13 % 256) / 255.0, 0.5});
    const std::string file = dir.file("bands.pdf");
    WriteFileBytes(file, testpdf::MakePdf({{612, 1000, "", fills}}));
    Create(file, 0, R"("0","0","300","300")");
    kroPDF::PdfView* view = LastView(main);
    ASSERT_TRUE(view);
    Settle(200);
    // Also run on a doubled screen (GDK_SCALE=2): there in device pixels.
    const int scale = view->Scale();
    ASSERT_EQ(std::system(("pdftocairo -png -r " + std::to_string(72 * scale) + " -singlefile '" + file + "' '" +
                           dir.file("tool") + "'")
                              .c_str()),
              0);
    fipImage tool;
    ASSERT_TRUE(tool.load(dir.file("tool.png").c_str(), 0));
    ASSERT_EQ(tool.getHeight(), 1000u * unsigned(scale));
    // The pixels of a shot of the view that differ from the tool's, the
    // shot taken `off` device pixels from where the view shows.
    const auto differing = [&](const Shot& shot, const wxPoint& off)
    {
        const wxPoint start = view->GetViewStart();
        const wxSize client = view->GetClientSize();
        if (shot.width != client.x * scale)
            return size_t(client.x) * size_t(client.y);
        size_t count = 0;
        // Short of the edges, where the scrollbars' indicators show over
        // the page while it scrolls.
        for (int y = 8; y < (client.y - 16) * scale; ++y)
            for (int x = 8; x < (client.x - 16) * scale; ++x)
            {
                RGBQUAD c{};
                tool.getPixelColor(unsigned(start.x * scale + x - off.x),
                                   unsigned(1000 * scale - 1 - start.y * scale - y + off.y), &c);
                count += shot.At(x, y).Near({c.rgbRed, c.rgbGreen, c.rgbBlue}) ? 0 : 1;
            }
        return count;
    };
    const auto shot = [&] { return Capture({{0, 0}, view->GetClientSize()}, scale); };
    // Where the view's device pixels are in a shot: on a doubled screen a
    // window's position is rounded to whole pixels of the program's. Found
    // on the first paint, drawn straight from poppler's picture.
    wxPoint off;
    size_t least = SIZE_MAX;
    const Shot first = shot();
    const int rounding = scale > 1 ? 6 : 0;
    for (int y = -rounding; y <= rounding; ++y)
        for (int x = -rounding; x <= rounding; ++x)
            if (const size_t count = differing(first, {x, y}); count < least)
            {
                least = count;
                off = {x, y};
            }
    ASSERT_EQ(least, 0u);
    int steps = 0;
    for (unsigned button : {5u, 4u})
        while (Wheel(view, button))
        {
            ++steps;
            SCOPED_TRACE(std::to_string(view->GetViewStart().y));
            size_t count = 0;
            EXPECT_TRUE(PumpFor([&] { return (count = differing(shot(), off)) == 0; }, 3000))
                << count << " pixels differ";
            EXPECT_LE(view->OnDisplayBytes(), view->KeptBytes());
        }
    EXPECT_GE(steps, 2 * (1000 - 300) / 48);
    EXPECT_EQ(view->GetViewStart().y, 0);
    EXPECT_GT(view->OnDisplayBytes(), 0u);
    view->Hide();
    EXPECT_EQ(view->OnDisplayBytes(), 0u);
}

// Views made, turned, replaced, scrolled and closed while the parts around
// them are drawn: no two uses of poppler or of FreeType's faces ever run at
// once, the last unref of a document included.
TEST_F(PdfViews, ADocumentsFontsStayUntilItClosesAndServeEveryDrawing)
{
    // The program holds the faces poppler makes through cairo's call it exports.
    ASSERT_TRUE(kroPDF::PopplerUse::Holding());
    main->SetClientSize(640, 640);
    Settle(300);
    struct Case
    {
        const char* name;
        int fonts;
        // Poppler keeps 64 fonts of a document: past that it makes them
        // anew for each drawing, and the fonts go after each use.
        bool kept;
    };
    for (const Case& c : {Case{"fonts poppler keeps", 40, true}, Case{"more fonts than poppler keeps", 80, false}})
    {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("fonts" + std::to_string(c.fonts) + ".pdf");
        testpdf::WriteManyFontsPdf(file, c.fonts);
        watch::facesMade = 0;
        watch::facesDone = 0;
        watch::glyphLoads = 0;
        watch::overlaps = 0;
        watch::on = true;
        const std::string id = Create(file, 0, R"("10","20","300","300")");
        kroPDF::PdfView* view = LastView(main);
        ASSERT_TRUE(view);
        const auto drawn = [&]
        {
            view->Update();
            return PumpFor([&] { return !view->Drawing(); }, 30000);
        };
        ASSERT_TRUE(PumpFor([&] { return view->Renders() > 0; }, 10000));
        ASSERT_TRUE(drawn());
        EXPECT_GE(watch::facesMade, c.fonts);
        // Around what shows on the drawing thread, then the next page in the same fonts.
        view->Scroll(0, 100);
        ASSERT_TRUE(drawn());
        EXPECT_EQ(Cmd("nextPage", id), "0");
        ASSERT_TRUE(drawn());
        view->Scroll(0, 200);
        ASSERT_TRUE(drawn());
        EXPECT_GT(view->AroundRenders(), 0);
        if (c.kept)
        {
            EXPECT_EQ(watch::facesMade, c.fonts) << "each face is made once";
            EXPECT_EQ(watch::facesDone, 0) << "a face of poppler's went while its document was open";
        }

        // Drawn again from nothing, the page needs no glyph from FreeType
        // where cairo kept the fonts.
        view->Hide();
        view->Show();
        const long loads = watch::glyphLoads;
        const int renders = view->Renders();
        ASSERT_TRUE(PumpFor([&] { return view->Renders() > renders; }, 10000));
        ASSERT_TRUE(drawn());
        if (c.kept)
            EXPECT_EQ(watch::glyphLoads, loads);
        else
            EXPECT_GT(watch::glyphLoads, loads);

        // Every face goes with the document, and none on two threads at once.
        EXPECT_EQ(Cmd("close", id), "0");
        SettleDocuments();
        watch::on = false;
        EXPECT_EQ(watch::facesDone, watch::facesMade);
        EXPECT_EQ(watch::overlaps, 0) << "the first: " << watch::firstOverlap;
    }
}

// Cairo finishes a font it kept on whichever thread lets it go last: the
// plug-in's text on the main thread, say, long after its document closed.
// Poppler then drops the face's FreeType object, which the document thread
// may be using the library for: that drop waits for the next use of poppler.
TEST_F(PdfViews, AFaceLetGoOutsidePopplerIsDroppedAtTheNextUse)
{
    ASSERT_TRUE(kroPDF::PopplerUse::Holding());
    main->SetClientSize(640, 640);
    Settle(300);
    const std::string file = dir.file("fonts.pdf");
    testpdf::WriteManyFontsPdf(file, 4);
    const auto shown = [&](kroPDF::PdfView* view)
    { return PumpFor([&] { return view && view->Renders() > 0 && !view->Drawing(); }, 30000); };
    const std::string first = Create(file, 0, R"("10","20","300","300")");
    ASSERT_TRUE(shown(LastView(main)));
    cairo_font_face_t* face = nullptr;
    {
        const kroPDF::PopplerLock lock = kroPDF::TakeRenderer();
        const auto& faces = LastView(main)->GetDocument()->faces;
        ASSERT_FALSE(faces.empty());
        face = cairo_font_face_reference(faces.front());
    }
    EXPECT_EQ(Cmd("close", first), "0");
    SettleDocuments();
    EXPECT_EQ(cairo_font_face_get_reference_count(face), 1u) << "only the test holds the face";

    watch::facesDone = 0;
    watch::overlaps = 0;
    watch::on = true;
    cairo_font_face_destroy(face);
    EXPECT_EQ(watch::facesDone, 0) << "dropped on the main thread, outside poppler";

    const std::string second = Create(file, 0, R"("10","20","300","300")");
    ASSERT_TRUE(shown(LastView(main)));
    (void)kroPDF::TakeRenderer();
    EXPECT_EQ(watch::facesDone, 1) << "dropped with the next use";
    EXPECT_EQ(Cmd("close", second), "0");
    SettleDocuments();
    watch::on = false;
    EXPECT_EQ(watch::overlaps, 0) << "the first: " << watch::firstOverlap;
}

TEST_F(PdfViews, NoTwoThreadsEverUsePopplerAtOnce)
{
    main->SetClientSize(640, 640);
    Settle(300);
    const std::string text = dir.file("text.pdf"), picture = dir.file("picture.pdf"), dense = dir.file("dense.pdf");
    WriteTextPdf(text, 3);
    WritePicturePdf(picture, 2, 1200);
    const testpdf::Page page{4000, 4000, "", {{0, 0, 100, 100, 1, 0, 0}}};
    WriteFileBytes(dense, testpdf::MakePdf({page}, {testpdf::DashedCircles(page, 600, 400, 300, 300)}));
    const std::string files[] = {text, picture, dense, pdf3};
    struct Shown
    {
        std::string id;
        kroPDF::PdfView* view = nullptr;
    };
    std::vector<Shown> shown(6);
    unsigned seed = 3;
    const auto next = [&](int below)
    {
        seed = seed * 1103515245 + 12345;
        return int(seed >> 16) % below;
    };
    const auto make = [&](size_t i)
    {
        const std::string at = std::to_string(int(i % 3) * 210) + "\",\"" + std::to_string(int(i / 3) * 210);
        shown[i].id = Create(files[size_t(next(4))], 0, "\"" + at + "\",\"200\",\"200\"");
        shown[i].view = LastView(main);
    };
    watch::on = true;
    for (size_t i = 0; i < shown.size(); ++i)
        make(i);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int closed = 0, replaced = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        Shown& s = shown[size_t(next(int(shown.size())))];
        ASSERT_TRUE(s.view);
        const wxPoint start = s.view->GetViewStart();
        switch (next(5))
        {
        case 0: s.view->Scroll(start.x + next(120), start.y + 48); break;
        case 1: Cmd(s.view->CurrentPage() + 1 < s.view->PageCount() ? "nextPage" : "firstPage", s.id); break;
        case 2:
            Cmd("loadFile", s.id, "," + Q(files[size_t(next(4))]));
            ++replaced;
            break;
        case 3:
            Cmd("close", s.id);
            ++closed;
            make(size_t(&s - shown.data()));
            break;
        default: s.view->Scroll(next(3000), next(3000)); break;
        }
        s.view->Update();
        Settle(5);
    }
    for (Shown& s : shown)
        Cmd("close", s.id);
    // The documents let go on the document thread are gone once it is idle.
    SettleDocuments();
    watch::on = false;
    std::printf("%ld uses of poppler and FreeType on %zu threads, %ld begun while another thread was inside; "
                "%d views closed, %d documents replaced\n",
                watch::uses.load(), watch::threads.size(), watch::overlaps.load(), closed, replaced);
    EXPECT_GT(watch::uses, 1000);
    EXPECT_GE(watch::threads.size(), 2u);
    EXPECT_EQ(watch::overlaps, 0) << "the first: " << watch::firstOverlap;
}
