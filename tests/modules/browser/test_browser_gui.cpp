// kro.Browser on real form windows: WebKit views on the plug-in's view,
// pages from the local HTTP test server (which logs what each request
// carried), script panels answered through the dialogs' runner, printing
// exported to a PDF file through the print seam.
#include "flashhost/flashhost.h"
#include "flashhost/flashviewosx.h"
#include "e2e/bigpage.h"
#include "harness.h"
#include "modules/browser/browsercocoa.h"
#include "modules/browser/browserprint.h"
#include "modules/browser/krobrowser.h"
#include "modules/dialogs/dialogrunner.h"
#include "netservices.h"
#include "realform.h"
#include "standin.h"

#include <wx/webview.h>
#include <wx/window.h>

#include <poppler.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros would take.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

int Int(const std::string& json)
{
    return std::atoi(json.c_str());
}

// Whether the screen shows (nearly) pure red at a point of a window.
bool RedAt(wxWindow* window, int x, int y)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const wxPoint origin = window->GetScreenPosition();
    XImage* image = XGetImage(display, DefaultRootWindow(display), origin.x + x, origin.y + y, 1, 1,
                              AllPlanes, ZPixmap);
    bool red = false;
    if (image)
    {
        const unsigned long p = XGetPixel(image, 0, 0);
        red = (p & image->red_mask) == image->red_mask && (p & image->green_mask) == 0 &&
              (p & image->blue_mask) == 0;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return red;
}

// Exports the print to a PDF file in place of the dialog, and waits for it.
class FilePrinting : public kroBrowser::PagePrinting
{
public:
    std::string file;
    int runs = 0;
    bool failed = false;

    void Run(WebKitPrintOperation* operation, GtkWindow*) override
    {
        ++runs;
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        webkit_print_operation_set_print_settings(operation, settings);
        g_object_unref(settings);
        bool done = false;
        const gulong finished = g_signal_connect_swapped(
            operation, "finished", G_CALLBACK(+[](bool* d) { *d = true; }), &done);
        const gulong error = g_signal_connect(
            operation, "failed",
            G_CALLBACK(+[](WebKitPrintOperation*, GError*, bool* f) { *f = true; }), &failed);
        webkit_print_operation_print(operation);
        PumpFor([&] { return done || failed; }, 60000);
        g_signal_handler_disconnect(operation, finished);
        g_signal_handler_disconnect(operation, error);
    }
};

// The words of a PDF file's pages, as poppler reads them.
std::string PdfText(const std::string& path)
{
    std::string text;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* doc = uri ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    if (!doc)
        return text;
    for (int i = 0; i < poppler_document_get_n_pages(doc); ++i)
    {
        PopplerPage* page = poppler_document_get_page(doc, i);
        if (gchar* t = poppler_page_get_text(page))
        {
            text += t;
            g_free(t);
        }
        g_object_unref(page);
    }
    g_object_unref(doc);
    return text;
}

class BrowserViews : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    std::unique_ptr<CommandHarness> h;
    std::shared_ptr<FilePrinting> printing = std::make_shared<FilePrinting>();
    RealForm* main = nullptr;
    std::vector<kroDialogs::DialogRequest> panels;
    int panelButton = wxID_OK;
    // Pages of this run on the test server, logged under their own token.
    std::string token = "browser" + std::to_string(getpid()) + "_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name();

    void SetUp() override
    {
        ASSERT_NE(EnvOr("KRO_HTTP_PORT"), "") << "the HTTP test service is not running";
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroBrowser::GetModule()});
        main = new RealForm(0, "main", 0, wxDEFAULT_FRAME_STYLE, wxPoint(40, 40), wxSize(820, 640));
        // The window manager's frame may change the client area once more after the first try.
        bool sized = false;
        for (int attempt = 0; attempt < 5 && !sized; ++attempt)
        {
            main->SetClientSize(800, 600);
            PumpFor([&] { return main->GetClientSize() == wxSize(800, 600); }, 2000);
            Settle(300);
            sized = main->GetClientSize() == wxSize(800, 600) &&
                    PluginView(main)->GetSize() == wxSize(800, 600);
        }
        ASSERT_TRUE(sized) << "client area " << main->GetClientSize().x << "x"
                           << main->GetClientSize().y;
        printing->file = dir.file("printed.pdf");
        kroBrowser::SetPagePrinting(printing);
        kroDialogs::SetDialogRunner(
            [this](const kroDialogs::DialogRequest& r)
            {
                panels.push_back(r);
                kroDialogs::DialogAnswer answer;
                answer.button = panelButton;
                return answer;
            });
    }
    void TearDown() override
    {
        kroDialogs::SetDialogRunner(nullptr);
        kroBrowser::SetPagePrinting(nullptr);
        kroBrowser::SetSourceReadPause(nullptr);
        kroBrowser::SetLoadEndHold(nullptr);
        DestroyAllWindows();
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }

    // kro.Browser.<command> with the id first and the JSON text after it.
    std::string B(const std::string& command, const std::string& id, const std::string& rest = "")
    {
        return h->Call("[\"kro.Browser." + command + "\"," + id + (rest.empty() ? "" : "," + rest) +
                       "]");
    }
    std::string Create(const std::string& rect, const std::string& url, int form = 0)
    {
        return h->Call("[\"kro.Browser.create\"," + rect + "," + JsonQuote(url) + ",true]", form);
    }

    // A page of this test on the server: its address.
    std::string Page(const std::string& name, const std::string& html)
    {
        WriteFileBytes(EnvOr("KRO_HTTP_ROOT") + "/" + token + "_" + name, html);
        return "http://127.0.0.1:" + EnvOr("KRO_HTTP_PORT") + "/html/" + token + "/" + token + "_" +
               name;
    }
    static std::string Titled(const std::string& title, const std::string& body = "")
    {
        return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    }
    // The requests the server saw for this test's pages, as its JSON list.
    std::string Requests()
    {
        return FetchUrl("http://127.0.0.1:" + EnvOr("KRO_HTTP_PORT") + "/requests/" + token);
    }
    int RequestCount()
    {
        const std::string log = Requests();
        int n = 0;
        for (size_t at = log.find("\"method\""); at != std::string::npos;
             at = log.find("\"method\"", at + 1))
            ++n;
        return n;
    }

    // Waits for the view to show the page with that title.
    bool Shows(const std::string& id, const std::string& title, int timeoutMs = 20000)
    {
        const std::string want = JsonQuote(title);
        std::string last;
        const bool ok = PumpFor(
            [&]
            {
                last = B("get_title", id);
                return last == want && B("get_isBusy", id) == "false";
            },
            timeoutMs);
        if (!ok)
            ADD_FAILURE() << "title " << last << ", wanted " << want;
        return ok;
    }

    // A top-level window of its own holding a web view that shows the title.
    static bool FindWindowShowing(const char* title, GtkWindow*& window, WebKitWebView*& view)
    {
        return WindowsShowing(title, &window, &view) > 0;
    }
    static int WindowsShowing(const char* title, GtkWindow** window = nullptr,
                              WebKitWebView** view = nullptr)
    {
        int count = 0;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
        {
            GtkWidget* child =
                GTK_IS_WINDOW(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
            if (child && WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_visible(child) &&
                g_strcmp0(webkit_web_view_get_title(WEBKIT_WEB_VIEW(child)), title) == 0)
            {
                ++count;
                if (window)
                    *window = GTK_WINDOW(w->data);
                if (view)
                    *view = WEBKIT_WEB_VIEW(child);
            }
        }
        g_list_free(windows);
        return count;
    }

    static wxWindow* PluginView(RealForm* form)
    {
        auto* flash = dynamic_cast<FlashViewOSX*>(form->GetFlashInstance());
        return flash ? flash->GetView() : nullptr;
    }
    // The containers on a form's plug-in view, in creation order.
    static std::vector<wxWindow*> Containers(RealForm* form)
    {
        std::vector<wxWindow*> out;
        for (wxWindow* child : PluginView(form)->GetChildren())
            out.push_back(child);
        return out;
    }
    static wxWebView* WebViewIn(wxWindow* container)
    {
        for (wxWindow* child : container->GetChildren())
            if (auto* web = dynamic_cast<wxWebView*>(child))
                return web;
        return nullptr;
    }

    // What script answers in the page of a view, as text: what it shows.
    static std::string PageAnswer(wxWebView* web, const char* script)
    {
        struct Reply
        {
            bool done = false;
            std::string text;
        };
        auto* reply = new Reply;
        webkit_web_view_evaluate_javascript(
            static_cast<WebKitWebView*>(web->GetNativeBackend()), script, -1, nullptr, nullptr,
            nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data)
            {
                auto* r = static_cast<Reply*>(data);
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(source), result, nullptr))
                {
                    gchar* text = jsc_value_to_string(value);
                    r->text = text;
                    g_free(text);
                    g_object_unref(value);
                }
                r->done = true;
            },
            reply);
        if (!PumpFor([&] { return reply->done; }, 20000))
        {
            ADD_FAILURE() << "no answer to " << script;
            return std::string(); // the late answer still lands in the reply
        }
        const std::string text = reply->text;
        delete reply;
        return text;
    }
};
} // namespace

TEST_F(BrowserViews, PlacementFollowsTheRectangleOnTheClientArea)
{
    struct Case
    {
        const char* rect;
        wxRect want;
    };
    const Case cases[] = {
        {R"("c","c","50%","50%")", {200, 150, 400, 300}},
        {R"("l","t","100","50")", {0, 0, 100, 50}},
        {R"("R","B","25%","10%")", {600, 540, 200, 60}},
        {R"("10","20","200","150")", {10, 20, 200, 150}},
        {R"(-5,7,"100%",1)", {-5, 7, 800, 1}},
    };
    const int first = Int(Create(cases[0].rect, ""));
    ASSERT_GE(first, 0);
    int next = first;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rect);
        const std::string id = next == first ? std::to_string(first) : Create(c.rect, "");
        ASSERT_EQ(id, std::to_string(next));
        ++next;
        EXPECT_EQ(B("get_x", id), std::to_string(c.want.x));
        EXPECT_EQ(B("get_y", id), std::to_string(c.want.y));
        EXPECT_EQ(B("get_width", id), std::to_string(c.want.width));
        EXPECT_EQ(B("get_height", id), std::to_string(c.want.height));
        EXPECT_EQ(B("get_visible", id), "true");
    }
    const std::vector<wxWindow*> containers = Containers(main);
    ASSERT_EQ(containers.size(), std::size(cases));
    EXPECT_EQ(containers[0]->GetRect(), wxRect(200, 150, 400, 300));
    wxWebView* web = WebViewIn(containers[0]);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->GetRect(), wxRect(0, 0, 400, 300));

    // One field at a time; the web view follows the container.
    const std::string id = std::to_string(first);
    EXPECT_EQ(B("set_width", id, "300"), "0");
    EXPECT_EQ(B("get_x", id), "200");
    EXPECT_EQ(B("get_y", id), "150");
    EXPECT_EQ(B("get_width", id), "300");
    EXPECT_EQ(B("get_height", id), "300");
    EXPECT_EQ(web->GetRect(), wxRect(0, 0, 300, 300));
    EXPECT_EQ(B("set_height", id, "\"120\""), "0");
    EXPECT_EQ(B("set_x", id, "-30"), "0");
    EXPECT_EQ(B("set_y", id, "1000"), "0");
    EXPECT_EQ(containers[0]->GetRect(), wxRect(-30, 1000, 300, 120));
    EXPECT_EQ(web->GetRect(), wxRect(0, 0, 300, 120));
    // Values of other JSON kinds read as 0; sizes below 0 as 0.
    EXPECT_EQ(B("set_x", id, "[1]"), "0");
    EXPECT_EQ(B("get_x", id), "0");
    EXPECT_EQ(B("set_width", id, "-8"), "0");
    EXPECT_EQ(B("get_width", id), "0");

    // Refused rectangles and a form that is not there answer -1, and each
    // still uses up an id.
    const std::string refused[] = {R"("x","0","10","10")", R"(null,[],{},"10")",
                                   R"("0","0","10px","10")"};
    for (const std::string& rect : refused)
    {
        EXPECT_EQ(Create(rect, ""), "-1") << rect;
        ++next;
    }
    EXPECT_EQ(Create(R"("0","0","10","10")", "", 9), "-1");
    ++next;
    EXPECT_EQ(Containers(main).size(), std::size(cases));
    EXPECT_EQ(Create(R"("0","0","10","10")", ""), std::to_string(next));
    // Any JSON value as the address and the flag: nothing to load, a view all the same.
    EXPECT_EQ(h->Call(R"(["kro.Browser.create","0","0","10","10",{"a":1},null])"),
              std::to_string(next + 1));
    // Nothing loaded yet: no address.
    EXPECT_EQ(B("get_url", std::to_string(next + 1)), "\"\"");
    EXPECT_EQ(B("get_url", std::to_string(first)), "\"\"");
}

TEST_F(BrowserViews, TheScreenShowsTheViewWhereItIs)
{
    const std::string red =
        Page("red.html", "<html><head><title>Red</title></head>"
                         "<body style=\"margin:0;background:#ff0000\"></body></html>");
    const std::string id = Create(R"("100","100","200","150")", red);
    ASSERT_TRUE(Shows(id, "Red"));
    wxWindow* view = PluginView(main);
    const auto seen = [&](bool want, int x, int y)
    { return PumpFor([&] { return RedAt(view, x, y) == want; }, 5000); };
    EXPECT_TRUE(seen(true, 150, 150));
    EXPECT_TRUE(seen(false, 50, 50));
    EXPECT_EQ(B("hide", id), "0");
    EXPECT_TRUE(seen(false, 150, 150));
    EXPECT_EQ(B("show", id), "0");
    EXPECT_TRUE(seen(true, 150, 150));
    EXPECT_EQ(B("set_x", id, "400"), "0");
    EXPECT_TRUE(seen(true, 450, 150));
    EXPECT_TRUE(seen(false, 150, 150));
    EXPECT_EQ(B("set_height", id, "20"), "0");
    EXPECT_TRUE(seen(true, 450, 110));
    EXPECT_TRUE(seen(false, 450, 150));
}

TEST_F(BrowserViews, BusyWhileLoadingAndStopKeepsThePage)
{
    const std::string a = Page("a.html", Titled("Loaded"));
    const std::string slow = Page("slow.html", Titled("Slow")) + "?delay=2000";
    const std::string id = Create(R"("0","0","300","200")", a);
    ASSERT_TRUE(Shows(id, "Loaded"));
    EXPECT_EQ(B("get_isBusy", id), "false");
    EXPECT_EQ(B("goto", id, JsonQuote(slow)), "0");
    EXPECT_TRUE(PumpFor([&] { return B("get_isBusy", id) == "true"; }, 1500));
    EXPECT_TRUE(Shows(id, "Slow"));
    EXPECT_EQ(B("get_isBusy", id), "false");

    // Stopped while the server has not answered: the answer is not shown.
    EXPECT_EQ(B("goto", id, JsonQuote(a)), "0");
    ASSERT_TRUE(Shows(id, "Loaded"));
    EXPECT_EQ(B("goto", id, JsonQuote(slow)), "0");
    ASSERT_TRUE(PumpFor([&] { return B("get_isBusy", id) == "true"; }, 1500));
    EXPECT_EQ(B("stop", id), "0");
    Settle(3000);
    EXPECT_EQ(B("get_title", id), "\"Loaded\"");
    EXPECT_EQ(B("get_url", id), JsonQuote(a));
}

TEST_F(BrowserViews, NavigationHistoryTitleSourceAndUserAgent)
{
    const std::string a = Page("a.html", Titled("Page A", "<p>first</p>"));
    const std::string b = Page("b.html", Titled("Page B", "<p>second</p>"));
    const std::string id = Create(R"("0","0","400","300")", a);
    ASSERT_GE(Int(id), 0);
    ASSERT_TRUE(Shows(id, "Page A"));
    EXPECT_EQ(B("get_url", id), JsonQuote(a));
    EXPECT_EQ(B("get_source", id), JsonQuote(Titled("Page A", "<p>first</p>")));

    EXPECT_EQ(B("goto", id, JsonQuote(b)), "0");
    ASSERT_TRUE(Shows(id, "Page B"));
    EXPECT_EQ(B("get_url", id), JsonQuote(b));
    EXPECT_EQ(B("back", id), "0");
    ASSERT_TRUE(Shows(id, "Page A"));
    EXPECT_EQ(B("get_url", id), JsonQuote(a));
    EXPECT_EQ(B("forward", id), "0");
    ASSERT_TRUE(Shows(id, "Page B"));
    EXPECT_EQ(B("get_url", id), JsonQuote(b));
    // Nothing further forward, and the commands for targets and favourites
    // do nothing: the page stays.
    EXPECT_EQ(B("forward", id), "0");
    EXPECT_EQ(B("gotoTarget", id, JsonQuote(a) + ",\"kroFrame\""), "0");
    EXPECT_EQ(B("setSourceInTarget", id, JsonQuote(Titled("Other")) + ",\"kroFrame\""), "0");
    EXPECT_EQ(B("addFavorite", id, JsonQuote(a) + ",\"A\""), "0");
    Settle(500);
    EXPECT_EQ(B("get_url", id), JsonQuote(b));
    EXPECT_EQ(B("get_title", id), "\"Page B\"");
    EXPECT_EQ(B("get_favorites", id), "[ ]");

    // The user agent goes out with the next request; refresh asks the server again.
    EXPECT_EQ(B("set_userAgent", id, JsonQuote("kroTest/1 (100% %s)")), "0");
    const int before = RequestCount();
    EXPECT_EQ(B("refresh", id), "0");
    ASSERT_TRUE(PumpFor([&] { return RequestCount() == before + 1; }, 20000));
    ASSERT_TRUE(Shows(id, "Page B"));
    const std::string log = Requests();
    EXPECT_NE(log.find(R"x(["User-Agent", "kroTest/1 (100% %s)"])x"), std::string::npos) << log;

    // HTML text in the view, and the same text read back once it has loaded.
    const std::string html = Titled("Set here", "<p id=\"x\">caf\xc3\xa9 &amp; 100% %d</p>");
    EXPECT_EQ(B("set_source", id, JsonQuote(html)), "0");
    ASSERT_TRUE(Shows(id, "Set here"));
    EXPECT_EQ(B("get_source", id), JsonQuote(html));
    // JSON null reads as the empty text.
    EXPECT_EQ(B("set_source", id, "null"), "0");
    ASSERT_TRUE(Shows(id, ""));
    EXPECT_EQ(B("get_source", id), "\"\"");
    EXPECT_EQ(B("get_favorites", id), "[ ]");

    // Asynchronous calls reach the view through the main thread.
    h->CallAsync("[\"kro.Browser.goto\"," + id + "," + JsonQuote(a) + "]");
    EXPECT_TRUE(Shows(id, "Page A"));
}

TEST_F(BrowserViews, ScriptRunsOnlyBehindTheExactPrefix)
{
    const std::string a = Page("a.html", Titled("Start"));
    const std::string id = Create(R"("0","0","400","300")", a);
    ASSERT_TRUE(Shows(id, "Start"));
    const int requests = RequestCount();

    // Run as script in the page, the prefix reading as a label.
    EXPECT_EQ(B("goto", id, JsonQuote("javascript:document.title = 'ran ' + window.name")), "0");
    EXPECT_TRUE(Shows(id, "ran kroFrame"));
    EXPECT_EQ(B("get_url", id), JsonQuote(a));
    // The rule is the first ten characters, no more.
    EXPECT_EQ(B("goto", id, JsonQuote("javascript = 1; document.title = 'spaced'")), "0");
    EXPECT_TRUE(Shows(id, "spaced"));

    // Not run: another letter case, texts without a scheme, blanks, other JSON kinds.
    const std::string ignored[] = {
        JsonQuote("Javascript:document.title = 'capital'"),
        JsonQuote("JAVASCRIPT:document.title = 'upper'"),
        JsonQuote(" javascript:document.title = 'blank first'"),
        JsonQuote("127.0.0.1:" + EnvOr("KRO_HTTP_PORT") + "/html/" + token + "/" + token +
                  "_a.html"),
        JsonQuote("example.com"),
        JsonQuote("/html/" + token + "/x"),
        JsonQuote(""),
        JsonQuote("http://127.0.0.1:" + EnvOr("KRO_HTTP_PORT") + "/html/" + token + "/with blank"),
        JsonQuote("nosuchscheme:whatever"),
        "null",
        "42",
        "[\"javascript:document.title='array'\"]",
        "{}",
    };
    for (const std::string& text : ignored)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(B("goto", id, text), "0");
        Settle(400);
        EXPECT_EQ(B("get_title", id), "\"spaced\"");
        EXPECT_EQ(B("get_url", id), JsonQuote(a));
    }
    EXPECT_EQ(RequestCount(), requests);
}

TEST_F(BrowserViews, ScriptPanelsShowThePageTextAsItIs)
{
    const std::string alerting =
        Page("alert.html", Titled("Alerting", "<script>alert('on load %s %n 100%');</script>"));
    const std::string id = Create(R"("0","0","400","300")", alerting);
    ASSERT_TRUE(Shows(id, "Alerting"));
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].caption, "javascript");
    EXPECT_EQ(panels[0].message, "on load %s %n 100%");
    EXPECT_EQ(panels[0].style & (wxOK | wxCANCEL), wxOK);

    EXPECT_EQ(B("goto", id, JsonQuote("javascript:alert('%s%d%x %1$s')")), "0");
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[1].message, "%s%d%x %1$s");

    // Confirm: OK answers true, Cancel false; prompts show nothing and answer null.
    const char* confirm = "javascript:document.title = confirm('sure?') ? 'yes' : 'no'";
    panelButton = wxID_CANCEL;
    EXPECT_EQ(B("goto", id, JsonQuote(confirm)), "0");
    EXPECT_TRUE(Shows(id, "no"));
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[2].message, "sure?");
    EXPECT_EQ(panels[2].style & (wxOK | wxCANCEL), wxOK | wxCANCEL);
    panelButton = wxID_OK;
    EXPECT_EQ(B("goto", id, JsonQuote(confirm)), "0");
    EXPECT_TRUE(Shows(id, "yes"));
    EXPECT_EQ(B("goto", id, JsonQuote("javascript:document.title = String(prompt('name?', 'x'))")),
              "0");
    EXPECT_TRUE(Shows(id, "null"));
    EXPECT_EQ(panels.size(), 4u);
}

TEST_F(BrowserViews, PrintingExportsThePage)
{
    const std::string page =
        Page("print.html", Titled("Printable", "<h1>Quokka printed page</h1>"));
    const std::string id = Create(R"("0","0","400","300")", page);
    ASSERT_TRUE(Shows(id, "Printable"));
    for (const char* flag : {"true", "false", "\"x\""})
        EXPECT_EQ(B("print", id, flag), "0");
    EXPECT_EQ(printing->runs, 3);
    EXPECT_FALSE(printing->failed);
    ASSERT_TRUE(fs::exists(printing->file));
    EXPECT_EQ(ReadFileBytes(printing->file).substr(0, 5), "%PDF-");
    EXPECT_NE(PdfText(printing->file).find("Quokka printed page"), std::string::npos)
        << PdfText(printing->file);

    // The page's own request to print goes the same way.
    fs::remove(printing->file);
    EXPECT_EQ(B("goto", id, JsonQuote("javascript:window.print()")), "0");
    ASSERT_TRUE(PumpFor([&] { return printing->runs == 4 && fs::exists(printing->file); }, 60000));
    EXPECT_NE(PdfText(printing->file).find("Quokka printed page"), std::string::npos);

    // The commands that do nothing.
    EXPECT_EQ(B("pageSetup", id), "0");
    EXPECT_EQ(B("printPreview", id), "0");
    EXPECT_EQ(B("printCopies", id, "3"), "0");
    EXPECT_EQ(printing->runs, 4);
}

TEST_F(BrowserViews, WindowsThePageOpensStandOnTheirOwn)
{
    const std::string popup =
        Page("popup.html", Titled("Popup", "<script>alert('from the popup %s');</script>"));
    const std::string opener = Page("opener.html", Titled("Opener"));
    const std::string id = Create(R"("0","0","300","200")", opener);
    ASSERT_TRUE(Shows(id, "Opener"));
    // WebKit opens windows only on a click; here script may open them.
    auto* native = static_cast<WebKitWebView*>(WebViewIn(Containers(main)[0])->GetNativeBackend());
    webkit_settings_set_javascript_can_open_windows_automatically(
        webkit_web_view_get_settings(native), TRUE);

    EXPECT_EQ(B("goto", id, JsonQuote("javascript:window.open('" + popup + "')")), "0");
    GtkWindow* window = nullptr;
    WebKitWebView* opened = nullptr;
    ASSERT_TRUE(PumpFor([&] { return FindWindowShowing("Popup", window, opened); }, 20000));
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_STREQ(webkit_web_view_get_uri(opened), popup.c_str());
    ASSERT_TRUE(PumpFor([&] { return panels.size() == 1; }, 10000));
    Settle(300);
    EXPECT_EQ(WindowsShowing("Popup"), 1);
    EXPECT_EQ(panels[0].caption, "javascript");
    EXPECT_EQ(panels[0].message, "from the popup %s");
    // The view that opened it stays as it was.
    EXPECT_EQ(B("get_url", id), JsonQuote(opener));

    // The window outlives the view; its panels still work, and the page may close it.
    EXPECT_EQ(B("close", id), "0");
    Settle(200);
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    webkit_web_view_evaluate_javascript(opened, "alert('after close'); window.close();", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(PumpFor([&] { return panels.size() == 2 && !window; }, 10000));
    EXPECT_EQ(panels[1].message, "after close");

    // A click on a link that targets a new window.
    const std::string linked = Page("linked.html", Titled("Linked"));
    const std::string links =
        Page("links.html", Titled("Links", "<a href=\"" + linked +
                                               "\" target=\"_blank\" style=\"display:block;"
                                               "width:300px;height:200px\">open</a>"));
    const std::string other = Create(R"("0","0","300","200")", links);
    ASSERT_TRUE(Shows(other, "Links"));
    const wxPoint at = Containers(main).back()->GetScreenPosition() + wxPoint(40, 40);
    const std::string click =
        "xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    opened = nullptr;
    ASSERT_TRUE(PumpFor([&] { return FindWindowShowing("Linked", window, opened); }, 20000));
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(B("get_url", other), JsonQuote(links));
    Settle(300);
    EXPECT_EQ(WindowsShowing("Linked"), 1);
    gtk_widget_destroy(GTK_WIDGET(window));
}

TEST_F(BrowserViews, ViewsOfClosedFormsAndClosedViewsAnswerNeutrally)
{
    RealForm* second =
        new RealForm(1, "second", 0, wxDEFAULT_FRAME_STYLE, wxPoint(500, 300), wxSize(400, 300));
    Settle(300);
    const std::string page = Page("p.html", Titled("Here"));
    const std::string onMain = Create(R"("0","0","200","150")", page);
    const std::string onSecond = Create(R"("0","0","200","150")", page, 1);
    ASSERT_TRUE(Shows(onMain, "Here"));
    ASSERT_TRUE(Shows(onSecond, "Here"));
    EXPECT_EQ(B("get_favorites", onMain), "[ ]");
    EXPECT_EQ(B("hide", onMain), "0");
    EXPECT_EQ(B("get_visible", onMain), "false");
    EXPECT_FALSE(Containers(main)[0]->IsShown());
    EXPECT_EQ(B("set_visible", onMain, "1"), "0");
    EXPECT_EQ(B("get_visible", onMain), "true");
    EXPECT_EQ(B("set_visible", onMain, "null"), "0");
    EXPECT_EQ(B("get_visible", onMain), "false");
    EXPECT_EQ(B("show", onMain), "0");
    EXPECT_EQ(B("get_visible", onMain), "true");

    EXPECT_EQ(B("close", onMain), "0");
    Settle(100);
    EXPECT_TRUE(Containers(main).empty());
    second->Close(true);
    Settle(300);

    struct Call
    {
        const char* command;
        const char* args;
        const char* neutral;
    };
    const Call calls[] = {
        {"get_visible", "", "false"},
        {"get_x", "", "0"},
        {"get_y", "", "0"},
        {"get_width", "", "0"},
        {"get_height", "", "0"},
        {"get_url", "", "\"\""},
        {"get_title", "", "\"\""},
        {"get_source", "", "\"\""},
        {"get_isBusy", "", "false"},
        {"get_favorites", "", "[ ]"},
        {"goto", "\"javascript:alert(1)\"", "0"},
        {"set_source", "\"<p>x</p>\"", "0"},
        {"show", "", "0"},
        {"hide", "", "0"},
        {"set_visible", "true", "0"},
        {"set_x", "5", "0"},
        {"set_y", "5", "0"},
        {"set_width", "5", "0"},
        {"set_height", "5", "0"},
        {"back", "", "0"},
        {"forward", "", "0"},
        {"refresh", "", "0"},
        {"stop", "", "0"},
        {"print", "true", "0"},
        {"set_userAgent", "\"x\"", "0"},
        {"close", "", "0"},
        {"addFavorite", "\"u\",\"t\"", "0"},
        {"gotoTarget", "\"u\",\"t\"", "0"},
        {"setSourceInTarget", "\"h\",\"t\"", "0"},
        {"pageSetup", "", "0"},
        {"printPreview", "", "0"},
        {"printCopies", "2", "0"},
    };
    for (const std::string& id : {onMain, onSecond})
        for (const Call& c : calls)
            EXPECT_EQ(B(c.command, id, c.args), c.neutral) << id << " " << c.command;
    EXPECT_TRUE(panels.empty());
    EXPECT_EQ(printing->runs, 0);
    // The ids are not handed out again.
    EXPECT_EQ(Int(Create(R"("0","0","10","10")", "")), Int(onSecond) + 1);
}

TEST_F(BrowserViews, TheSourceReadsInThePagesOwnEncoding)
{
    struct Case
    {
        const char* title;
        const char* query; // names the response's charset; "?charset=" names none
        std::string head;
        std::string bytes; // the paragraph as served
        std::string text;  // and as read and shown
        bool open = false; // the page ends in the paragraph's last letter
    };
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea \x81\x60\x87\x40\xb1 \\~";
    const std::string sjisText =
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xef\xbd\x9e\xe2\x91\xa0\xef\xbd\xb1 \\~";
    const std::string cp1252 = "\x93q\x94 \x80 \x96 caf\xe9";
    const std::string cp1252Text =
        "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac \xe2\x80\x93 caf\xc3\xa9";
    const std::string utf8 = "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac caf\xc3\xa9 \xe6\x97\xa5";
    const std::string utf8As1252 = "\xc3\xa2\xe2\x82\xac\xc5\x93q\xc3\xa2\xe2\x82\xac\xc2\x9d "
                                   "\xc3\xa2\xe2\x80\x9a\xc2\xac caf\xc3\x83\xc2\xa9 "
                                   "\xc3\xa6\xe2\x80\x94\xc2\xa5";
    const Case cases[] = {
        {"sjis header", "?charset=Shift_JIS", "", sjis, sjisText},
        {"sjis meta",
         "?charset=", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-sjis\">",
         sjis, sjisText},
        {"cp1252 header", "?charset=windows-1252", "", cp1252, cp1252Text},
        {"cp1252 meta", "?charset=", "<meta charset=\"windows-1252\">", cp1252, cp1252Text},
        // Read as windows-1252, as browsers do; the five bytes it lacks are controls.
        {"latin1 header", "?charset=ISO-8859-1", "", "\x93\x80\xe9\xff\x81",
         "\xe2\x80\x9c\xe2\x82\xac\xc3\xa9\xc3\xbf\xc2\x81"},
        // Bytes that would be UTF-8 read in the page's encoding all the same.
        {"latin1 utf8 bytes", "?charset=ISO-8859-1", "", "caf\xc3\xa9", "caf\xc3\x83\xc2\xa9"},
        {"utf8 header", "", "", utf8, utf8},
        // WebKit decodes a page that names no encoding as windows-1252.
        {"utf8 unnamed", "?charset=", "", utf8, utf8As1252},
        // A byte the encoding lacks reads as U+FFFD; the rest of the text stays.
        {"sjis bad byte", "?charset=Shift_JIS", "", "\x82\xa0\xff\x82\xa2",
         "\xe3\x81\x82\xef\xbf\xbd\xe3\x81\x84"},
        {"utf8 bad byte", "", "", "caf\xc3\xa9 \xff \xe2\x82\xac",
         "caf\xc3\xa9 \xef\xbf\xbd \xe2\x82\xac"},
        // Pages that end in a letter the converter would hold back for a
        // mark after it; marks stay apart from their letters, a byte the
        // encoding lacks reads as U+FFFD in its place, its holes as controls.
        {"cp1258 letter last", "?charset=windows-1258", "", "Vi\xd2t \x81 caf\xe9 letter",
         "Vi\xcc\x89t \xc2\x81 caf\xc3\xa9 letter", true},
        {"cp1255 letter last", "?charset=windows-1255", "",
         "\xf9\xec\xe5\xed \xe0\xc8 \x8c \xf9\xff\xf9\xec\xe5\xed",
         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\x90\xd6\xb8 \xc2\x8c "
         "\xd7\xa9\xef\xbf\xbd\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
         true},
    };
    const auto html = [](const Case& c, const std::string& paragraph)
    {
        return "<html><head>" + c.head + "<title>" + c.title + "</title></head><body><p id=\"p\">" +
               paragraph + (c.open ? "" : "</p></body></html>");
    };
    const std::string id = Create(R"("0","0","400","300")", "");
    ASSERT_GE(Int(id), 0);
    wxWebView* web = WebViewIn(Containers(main)[0]);
    ASSERT_NE(web, nullptr);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        const std::string url = Page(std::to_string(n++) + ".html", html(c, c.bytes)) + c.query;
        EXPECT_EQ(B("goto", id, JsonQuote(url)), "0");
        ASSERT_TRUE(Shows(id, c.title));
        const std::string source = JsonUnquote(B("get_source", id));
        EXPECT_EQ(source, html(c, c.text));
        EXPECT_EQ(PageAnswer(web, "document.getElementById('p').textContent"), c.text);
        const std::string shown = PageAnswer(web, "document.body.textContent");
        EXPECT_NE(source.find(shown), std::string::npos) << shown;
    }

    // The page's script cannot change what the source is read as.
    const std::string spoofed =
        "<html><head><title>spoofed</title><script>Object.defineProperty(document, "
        "'characterSet', {value: 'UTF-16LE'});</script></head><body>" +
        sjis + "</body></html>";
    EXPECT_EQ(B("goto", id, JsonQuote(Page("spoofed.html", spoofed) + "?charset=Shift_JIS")), "0");
    ASSERT_TRUE(Shows(id, "spoofed"));
    ASSERT_EQ(PageAnswer(web, "document.characterSet"), "UTF-16LE");
    const std::string source = JsonUnquote(B("get_source", id));
    EXPECT_NE(source.find("<body>" + sjisText + "</body>"), std::string::npos) << source;
}

TEST_F(BrowserViews, EveryCodeOfTheSourceReadsAsThePageShowsIt)
{
    // Every byte and every Shift_JIS pair, mapped or not, one to a line.
    std::string singles, pairs;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != '<' && b != '&')
            singles += std::string(1, char(b)) + "\n";
    for (int lead = 0x81; lead <= 0xFC; ++lead)
        for (int trail = 0x40; trail <= 0xFC && (lead < 0xA0 || lead >= 0xE0); ++trail)
            if (trail != 0x7F)
                pairs += std::string{char(lead), char(trail), '\n'};
    struct Case
    {
        const char* title;
        const char* query;
        std::string head;
        std::string lines;
    };
    const Case cases[] = {
        {"sjis", "?charset=Shift_JIS", "", singles + pairs},
        {"cp1252", "?charset=", "<meta charset=\"windows-1252\">", singles},
        {"latin1", "?charset=ISO-8859-1", "", singles},
        {"cp1258", "?charset=windows-1258", "", singles},
    };
    const std::string id = Create(R"("0","0","400","300")", "");
    ASSERT_GE(Int(id), 0);
    wxWebView* web = WebViewIn(Containers(main)[0]);
    ASSERT_NE(web, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        const std::string page = "<html><head>" + c.head + "<title>" + c.title +
                                 "</title></head><body><pre id=\"p\">" + c.lines +
                                 "</pre></body></html>";
        EXPECT_EQ(B("goto", id, JsonQuote(Page(std::string(c.title) + ".html", page) + c.query)),
                  "0");
        ASSERT_TRUE(Shows(id, c.title));
        const std::string source = JsonUnquote(B("get_source", id));
        const std::string open = "<pre id=\"p\">";
        const size_t from = source.find(open), to = source.rfind("</pre>");
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        const std::string shown = PageAnswer(web, "document.getElementById('p').textContent");
        const std::string read = source.substr(from + open.size(), to - from - open.size());
        size_t same = 0;
        while (same < read.size() && same < shown.size() && read[same] == shown[same])
            ++same;
        EXPECT_EQ(read.size(), shown.size());
        EXPECT_EQ(same, shown.size()) << "first difference: read " << read.substr(same, 16)
                                      << ", shown " << shown.substr(same, 16);
        EXPECT_NE(source.find(PageAnswer(web, "document.body.textContent")), std::string::npos);
    }
}

namespace
{
// Two pages whose bytes read differently in each other's encoding.
const std::string sjisBody = "\x93\xfa\x96\x7b\x8c\xea \x82\xa0";
const std::string sjisRead = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x81\x82";
const std::string cp1252Body = "\x93q\x94 caf\xe9 \x80";
const std::string cp1252Read = "\xe2\x80\x9cq\xe2\x80\x9d caf\xc3\xa9 \xe2\x82\xac";

std::string ScriptedPage(const std::string& title, const std::string& script,
                         const std::string& body)
{
    return "<html><head><title>" + title + "</title><script>" + script + "</script></head><body>" +
           body + "</body></html>";
}
} // namespace

TEST_F(BrowserViews, APageReplacedWhileTheSourceIsReadAnswersOnePage)
{
    const auto page = ScriptedPage;
    const std::string a = Page("a.html", page("A", "", sjisBody)) + "?charset=Shift_JIS";
    const std::string b = Page("b.html", page("B", "", cp1252Body)) + "?charset=windows-1252";
    const std::string aText = page("A", "", sjisRead);
    const std::string bText = page("B", "", cp1252Read);
    const std::string id = Create(R"("0","0","400","300")", a);
    ASSERT_GE(Int(id), 0);
    ASSERT_TRUE(Shows(id, "A"));
    EXPECT_EQ(JsonUnquote(B("get_source", id)), aText);
    WebKitWebView* view =
        static_cast<WebKitWebView*>(WebViewIn(Containers(main)[0])->GetNativeBackend());

    // B replaces A once A's encoding is read and before its bytes are, in
    // the read made as A's load ends.
    int pauses = 0;
    bool replaced = false;
    kroBrowser::SetSourceReadPause(
        [&]
        {
            ++pauses;
            if (replaced || webkit_web_view_is_loading(view))
                return;
            replaced = true;
            webkit_web_view_load_uri(view, b.c_str());
            PumpFor(
                [&]
                {
                    return g_strcmp0(webkit_web_view_get_title(view), "B") == 0 &&
                           !webkit_web_view_is_loading(view);
                },
                20000);
        });
    EXPECT_EQ(B("goto", id, JsonQuote(a + "&again=1")), "0");
    ASSERT_TRUE(PumpFor([&] { return replaced; }, 20000));
    EXPECT_EQ(JsonUnquote(B("get_source", id)), bText);
    kroBrowser::SetSourceReadPause(nullptr);
    EXPECT_GE(pauses, 2);
    EXPECT_EQ(B("get_title", id), "\"B\"");
    EXPECT_EQ(JsonUnquote(B("get_source", id)), bText);

    // Pages that keep replacing each other: every answer is one of them, whole.
    const auto replacing = [&](const char* next)
    { return "setTimeout(function () { location.replace('" + token + "_" + next + "'); }, 60);"; };
    const std::string toB = replacing("rb.html?charset=windows-1252");
    const std::string toA = replacing("ra.html?charset=Shift_JIS");
    const std::string raText = page("rA", toB, sjisRead), rbText = page("rB", toA, cp1252Read);
    Page("rb.html", page("rB", toA, cp1252Body));
    const std::string ra = Page("ra.html", page("rA", toB, sjisBody)) + "?charset=Shift_JIS";
    EXPECT_EQ(B("goto", id, JsonQuote(ra)), "0");
    ASSERT_TRUE(PumpFor([&] { return B("get_title", id) == "\"rB\""; }, 20000));
    for (int i = 0; i < 30; ++i)
    {
        const std::string source = JsonUnquote(B("get_source", id));
        EXPECT_TRUE(source == raText || source == rbText) << source;
        Settle(15);
    }
}

TEST_F(BrowserViews, ASourceReadWhileTheNextPageLoadsAnswersOnePage)
{
    const std::string a = Page("a.html", ScriptedPage("A", "", sjisBody)) + "?charset=Shift_JIS";
    const std::string b =
        Page("b.html", ScriptedPage("B", "", cp1252Body)) + "?charset=windows-1252";
    const std::string aText = ScriptedPage("A", "", sjisRead);
    const std::string bText = ScriptedPage("B", "", cp1252Read);
    const std::string id = Create(R"("0","0","400","300")", a);
    ASSERT_GE(Int(id), 0);
    ASSERT_TRUE(Shows(id, "A"));
    WebKitWebView* view =
        static_cast<WebKitWebView*>(WebViewIn(Containers(main)[0])->GetNativeBackend());
    int starts = 0;
    const gulong counting =
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, int* n)
                                    { *n += event == WEBKIT_LOAD_STARTED; }),
                         &starts);

    // The server holds B's answer back, so the read runs while the view
    // still shows A and B is only asked for: right after the load started
    // (the view then has no main resource) or once B's request went out
    // (the main resource is then B's, the document still A's). A loaded
    // page is read as its load ends, and not again: the reads in the pause
    // are those of A loaded once more.
    struct Case
    {
        const char* name;
        bool inPause;   // started between the reads, else just before get_source
        bool requested; // waited for B's request, else only for the load to start
        bool fails;     // a load that fails: the view keeps A
    };
    const Case cases[] = {
        {"started before the read", false, false, false},
        {"requested before the read", false, true, false},
        {"started between the reads", true, false, false},
        {"requested between the reads", true, true, false},
        {"failing between the reads", true, false, true},
    };
    const std::string closed = std::to_string(ClosedLoopbackPort());
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Loads the next page, running the main loop one dispatch at a time
        // until its load started or its request went out. The view lacks a
        // main resource only until the dispatch after the start, which may
        // come in the same turn: the load is started again until a start
        // leaves the view without one.
        const auto startNext = [&]
        {
            for (int again = 0; again < 20; ++again)
            {
                const std::string next =
                    c.fails ? "http://127.0.0.1:" + closed + "/b.html?" + std::to_string(++n)
                            : b + "&delay=800&case=" + std::to_string(++n);
                const int before = starts;
                const auto reached = [&]
                {
                    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
                    return starts > before &&
                           (!c.requested ||
                            (resource && webkit_web_resource_get_uri(resource) == next));
                };
                webkit_web_view_load_uri(view, next.c_str());
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!reached() && std::chrono::steady_clock::now() < end)
                    if (!g_main_context_iteration(nullptr, FALSE))
                        g_usleep(1000);
                ASSERT_TRUE(reached());
                if (c.requested || !webkit_web_view_get_main_resource(view))
                    return;
            }
        };
        int pauses = 0;
        kroBrowser::SetSourceReadPause(
            [&]
            {
                if (c.inPause && !pauses && !webkit_web_view_is_loading(view))
                {
                    ++pauses;
                    startNext();
                }
            });
        if (c.inPause)
        {
            EXPECT_EQ(B("goto", id, JsonQuote(a + "&again=" + std::to_string(++n))), "0");
            ASSERT_TRUE(PumpFor([&] { return pauses > 0; }, 20000));
        }
        else
            startNext();
        const std::string source = JsonUnquote(B("get_source", id));
        kroBrowser::SetSourceReadPause(nullptr);
        if (c.fails)
            EXPECT_EQ(source, aText);
        else
            EXPECT_TRUE(source == aText || source == bText) << source;
        ASSERT_TRUE(Shows(id, c.fails ? "A" : "B"));
        EXPECT_EQ(JsonUnquote(B("get_source", id)), c.fails ? aText : bText);
        EXPECT_EQ(B("goto", id, JsonQuote(a)), "0");
        ASSERT_TRUE(Shows(id, "A"));
    }
    g_signal_handler_disconnect(view, counting);
}

namespace
{
// Milliseconds since a start.
double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}
// Far beyond the second a busy page is given, and far below the waits for a
// load that the answers must not make.
constexpr double kAnswerBoundMs = 4000;
} // namespace

TEST_F(BrowserViews, TheSourceAnswersAtOnceDuringLoadsAndBusyPages)
{
    const std::string aText = ScriptedPage("A", "", sjisRead);
    const std::string a = Page("a.html", ScriptedPage("A", "", sjisBody)) + "?charset=Shift_JIS";
    const std::string id = Create(R"("0","0","400","300")", a);
    ASSERT_GE(Int(id), 0);
    ASSERT_TRUE(Shows(id, "A"));
    double slowest = 0;

    // The next page's server holds its answer back for 8 s: the committed
    // page answers meanwhile, again and again.
    const std::string held = Page("held.html", Titled("Held")) + "?delay=8000";
    EXPECT_EQ(B("goto", id, JsonQuote(held)), "0");
    ASSERT_TRUE(PumpFor([&] { return B("get_isBusy", id) == "true"; }, 5000));
    const auto heldSince = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(JsonUnquote(B("get_source", id)), aText);
        slowest = std::max(slowest, MsSince(start));
        Settle(50);
    }
    EXPECT_EQ(B("get_title", id), "\"A\"");
    EXPECT_LT(MsSince(heldSince), 7000) << "the answers waited for the held page";
    EXPECT_LT(slowest, kAnswerBoundMs);
    std::printf("source during a held load: slowest answer %.1f ms (goal 100 ms)\n", slowest);
    EXPECT_EQ(B("stop", id), "0");

    // A page still arriving: what has arrived, the title's part at least.
    std::string arriving = "<html><head><title>Arriving</title></head><body><pre>";
    while (arriving.size() < 3000)
        arriving += "line " + std::to_string(arriving.size()) + "\n";
    const std::string rest = "</pre><p>the rest</p></body></html>";
    EXPECT_EQ(B("goto", id,
                JsonQuote(Page("arriving.html", arriving + rest) +
                          "?part=" + std::to_string(arriving.size()) + "&hold=8000")),
              "0");
    ASSERT_TRUE(PumpFor([&] { return B("get_title", id) == "\"Arriving\""; }, 5000));
    const auto start = std::chrono::steady_clock::now();
    const std::string part = JsonUnquote(B("get_source", id));
    const double arrivingMs = MsSince(start);
    EXPECT_LT(arrivingMs, kAnswerBoundMs);
    EXPECT_GE(part.size(), std::string("<html><head><title>Arriving</title>").size());
    EXPECT_EQ((arriving + rest).compare(0, part.size(), part), 0) << part;
    EXPECT_EQ(part.find("the rest"), std::string::npos);
    std::printf("source of a page still arriving: %.1f ms, %zu of %zu bytes\n", arrivingMs,
                part.size(), (arriving + rest).size());
    EXPECT_EQ(B("stop", id), "0");

    // A page that replaces itself every 400 ms: every answer is that page, whole.
    const std::string self = token + "_self.html";
    const std::string selfPage = ScriptedPage(
        "Self", "setTimeout(function () { location.replace('" + self + "'); }, 400);", "again");
    EXPECT_EQ(B("goto", id, JsonQuote(Page("self.html", selfPage))), "0");
    ASSERT_TRUE(Shows(id, "Self"));
    slowest = 0;
    for (int i = 0; i < 25; ++i)
    {
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(JsonUnquote(B("get_source", id)), selfPage) << "call " << i;
        slowest = std::max(slowest, MsSince(begin));
        Settle(37 + 29 * (i % 5));
    }
    EXPECT_LT(slowest, kAnswerBoundMs);
    std::printf("source of a self-replacing page: slowest answer %.1f ms (goal 1000 ms)\n",
                slowest);
}

namespace
{
// How long get_source took, at most, while the page loaded and once it had.
struct SourceTimes
{
    double loading = 0, loaded = 0;
    int loadingCalls = 0;
};
} // namespace

// The movie polls every 0.4 s, as a movie does (the module sends no events):
// every answer after get_isBusy answered false is the whole page; before,
// the part of it read last.
TEST_F(BrowserViews, EveryAnswerAfterTheLoadIsTheWholePageBigOrSlow)
{
    const std::string id = Create(R"("0","0","400","300")", "");
    ASSERT_GE(Int(id), 0);
    // Polls until five answers came after the load, each checked. Until the
    // page commits, the view shows the one before.
    std::string shown;
    const auto poll = [&](const std::string& page, const std::function<bool()>& started)
    {
        SourceTimes times;
        // A load that has not started yet is not busy either.
        EXPECT_TRUE(PumpFor(started, 60000));
        int loadedCalls = 0;
        const auto begin = std::chrono::steady_clock::now();
        while (loadedCalls < 5 && MsSince(begin) < 180000)
        {
            const bool busy = B("get_isBusy", id) == "true";
            const auto start = std::chrono::steady_clock::now();
            const std::string source = JsonUnquote(B("get_source", id));
            const double ms = MsSince(start);
            if (busy)
            {
                // A call the load ended in waits for the whole page, as one
                // after it does.
                if (B("get_isBusy", id) == "true")
                    times.loading = std::max(times.loading, ms);
                else
                    times.loaded = std::max(times.loaded, ms);
                ++times.loadingCalls;
                EXPECT_TRUE(page.compare(0, source.size(), source) == 0 || source == shown)
                    << "neither a part of the page nor the one before: " << source.size()
                    << " bytes";
            }
            else
            {
                times.loaded = std::max(times.loaded, ms);
                ++loadedCalls;
                EXPECT_EQ(source.size(), page.size()) << "call " << loadedCalls;
                EXPECT_TRUE(source == page) << "call " << loadedCalls;
            }
            Settle(400);
        }
        EXPECT_EQ(loadedCalls, 5);
        EXPECT_LT(times.loading, kAnswerBoundMs);
        shown = page;
        return times;
    };
    const auto showing = [&](const std::string& title)
    { return [this, id, title] { return B("get_title", id) == JsonQuote(title); }; };
    const auto busyOr = [&](const std::string& title)
    {
        return [this, id, title]
        { return B("get_isBusy", id) == "true" || B("get_title", id) == JsonQuote(title); };
    };
    struct Case
    {
        const char* name;
        size_t bytes;
        const char* query;
    };
    const Case cases[] = {
        {"1 MB", 1 << 20, ""},
        {"4 MB", 4 << 20, ""},
        {"2 MB in pieces over 3 s", 2 << 20, "?pieces=30&over=3000"},
        {"10 MB", 10 << 20, ""},
    };
    std::string big;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        big = BigPage(c.name, c.bytes);
        EXPECT_EQ(B("goto", id, JsonQuote(Page(std::to_string(c.bytes) + ".html", big) + c.query)),
                  "0");
        const SourceTimes t = poll(big, busyOr(c.name));
        std::printf("source of a %s page: slowest answer %.1f ms loading (%d calls, goal 1500 ms), "
                    "%.1f ms loaded (goal 500 ms)\n",
                    c.name, t.loading, t.loadingCalls, t.loaded);
    }

    // From the big page on: another page, HTML text in its place (the view
    // keeps no history entry for the page the text replaced), and back.
    const std::string next = Titled("Next", "the next page \xe2\x82\xac");
    EXPECT_EQ(B("goto", id, JsonQuote(Page("next.html", next))), "0");
    poll(next, showing("Next"));
    const std::string html = Titled("Text", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
    EXPECT_EQ(B("set_source", id, JsonQuote(html)), "0");
    poll(html, showing("Text"));
    EXPECT_EQ(B("back", id), "0");
    const SourceTimes t = poll(big, showing("10 MB"));
    std::printf("source of the 10 MB page again, back: slowest answer %.1f ms loading, %.1f ms "
                "loaded\n",
                t.loading, t.loaded);
}

namespace
{
// WebKit's page processes among this process's descendants.
std::vector<pid_t> PageProcesses()
{
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc"))
    {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFileBytes(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        const size_t open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos || close + 4 > stat.size())
            continue;
        parents[std::atoi(pid.c_str())] = std::atoi(stat.c_str() + close + 4);
        names[std::atoi(pid.c_str())] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, parent] : parents)
    {
        for (pid_t up = parent; up > 1 && parents.count(up); up = parents[up])
            if (up == getpid())
            {
                if (names[pid].rfind("WebKitWebProces", 0) == 0)
                    found.push_back(pid);
                break;
            }
    }
    return found;
}

// Stops the page processes for a while, or until it goes.
struct HeldPageProcesses
{
    std::vector<pid_t> pids;
    guint timer = 0;
    void Hold(guint ms)
    {
        pids = PageProcesses();
        for (pid_t pid : pids)
            kill(pid, SIGSTOP);
        timer = g_timeout_add(
            ms,
            [](gpointer data) -> gboolean
            {
                auto* held = static_cast<HeldPageProcesses*>(data);
                held->timer = 0;
                held->Release();
                return G_SOURCE_REMOVE;
            },
            this);
    }
    void Release()
    {
        if (timer)
            g_source_remove(timer);
        timer = 0;
        for (pid_t pid : pids)
            kill(pid, SIGCONT);
    }
    ~HeldPageProcesses() { Release(); }
};
} // namespace

// A busy machine can keep the page's process from answering for seconds
// once the page has loaded: the page is held from then on for 2.5 s, either
// after the view told the load's end or once its progress reached 1 (the
// movie's get_isBusy answers false) while the view has not yet told the end,
// which on a busy machine comes seconds later. A loaded page answers whole
// all the same, never the empty text of a read not made.
TEST_F(BrowserViews, ALoadedPageAnswersWholeWhileItsProcessIsHeldAfterTheLoad)
{
    const std::string id = Create(R"("0","0","300","200")", Page("first.html", Titled("First")));
    ASSERT_GE(Int(id), 0);
    ASSERT_TRUE(Shows(id, "First"));
    Settle(500);
    auto* view =
        static_cast<WebKitWebView*>(WebViewIn(Containers(main).back())->GetNativeBackend());
    std::string body;
    while (body.size() < 200000)
        body += "line " + std::to_string(body.size()) + " \xc3\xa9\xe2\x82\xac\n";

    struct Case
    {
        const char* name;
        bool endUntold; // the view's word of the load's end held from the page's sources
    };
    const Case cases[] = {
        {"after the load's end", false},
        {"at progress 1, the end not told", true},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string title = "Held" + std::to_string(++n);
        const std::string page = Titled(title, "<pre>" + body + "</pre>");
        std::vector<std::function<void()>> untold;
        if (c.endUntold)
            kroBrowser::SetLoadEndHold([&](std::function<void()> tell)
                                       { untold.push_back(std::move(tell)); });
        HeldPageProcesses held;
        bool holding = false;
        kroBrowser::SetSourceReadPause(
            [&]
            {
                if (holding)
                    return;
                // Held before the read asks for the bytes.
                PumpFor(
                    [&]
                    {
                        return c.endUntold ? webkit_web_view_get_estimated_load_progress(view) >= 1.0
                                           : !webkit_web_view_is_loading(view);
                    },
                    20000);
                holding = true;
                held.Hold(2500);
            });
        EXPECT_EQ(B("goto", id, JsonQuote(Page(title + ".html", page))), "0");
        ASSERT_TRUE(PumpFor([&] { return holding; }, 20000));
        kroBrowser::SetSourceReadPause(nullptr);
        EXPECT_FALSE(held.pids.empty());
        EXPECT_EQ(B("get_isBusy", id), "false");
        const auto start = std::chrono::steady_clock::now();
        const std::string source = JsonUnquote(B("get_source", id));
        const double ms = MsSince(start);
        EXPECT_EQ(source.size(), page.size());
        EXPECT_TRUE(source == page);
        std::printf("source of a loaded page whose process was held %s: %.1f ms\n", c.name, ms);
        held.Release();
        if (c.endUntold)
        {
            // The view tells the end at last: the page stays whole.
            EXPECT_TRUE(PumpFor([&] { return !untold.empty(); }, 20000));
            kroBrowser::SetLoadEndHold(nullptr);
            for (const std::function<void()>& tell : untold)
                tell();
        }
        EXPECT_TRUE(JsonUnquote(B("get_source", id)) == page);
        EXPECT_EQ(B("get_title", id), JsonQuote(title));
    }
}

TEST_F(BrowserViews, APageWhoseScriptNeverYieldsAnswersAndTheMovieGoesOn)
{
    struct Case
    {
        const char* name;
        std::string page;
        bool kept; // read before the script began
    };
    const std::string late = ScriptedPage(
        "Late loop", "onload = function () { setTimeout(function () { for (;;) {} }, 300); };",
        "read first");
    const std::string early =
        "<html><head><title>Early loop</title></head><body>loops<script>for (;;) {}</script>"
        "</body></html>";
    const Case cases[] = {
        {"loop after the load", late, true},
        {"loop while the page loads", early, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string id =
            Create(R"("0","0","300","200")", Page(std::to_string(n++) + ".html", c.page));
        ASSERT_GE(Int(id), 0);
        // The early loop keeps the page from telling its title.
        if (c.kept)
            ASSERT_TRUE(Shows(id, "Late loop"));
        else
            ASSERT_TRUE(PumpFor([&] { return B("get_isBusy", id) == "true"; }, 20000));
        Settle(800); // the loop has begun
        const std::string title = B("get_title", id);
        for (int call = 0; call < 3; ++call)
        {
            const auto start = std::chrono::steady_clock::now();
            const std::string source = JsonUnquote(B("get_source", id));
            const double ms = MsSince(start);
            EXPECT_LT(ms, kAnswerBoundMs) << "call " << call;
            if (c.kept)
            {
                EXPECT_EQ(source, c.page);
            }
            else
                EXPECT_EQ(c.page.compare(0, source.size(), source), 0) << source;
            // The next call of the movie runs.
            EXPECT_EQ(B("get_title", id), title);
            std::printf("%s: source answered in %.1f ms (goal 1000 ms)\n", c.name, ms);
        }
        webkit_web_view_terminate_web_process(
            static_cast<WebKitWebView*>(WebViewIn(Containers(main).back())->GetNativeBackend()));
        EXPECT_EQ(B("close", id), "0");
    }
}

namespace
{
// Every byte but NUL and CR on a line of its own: the view's reading of a
// text document turns those into U+FFFD and LF, past the decoder.
std::string EverySingleByte()
{
    std::string lines;
    for (int b = 1; b < 0x100; ++b)
        if (b != '\r')
            lines += std::string{char(b), '\n'};
    return lines;
}
// Every lead byte with trail bytes from each range the double-byte
// encodings treat apart, and four-byte forms.
std::string EveryLeadByte()
{
    const unsigned char trails[] = {0x21, 0x30, 0x39, 0x40, 0x5c, 0x7e, 0x7f, 0x80,
                                    0x81, 0xa0, 0xa1, 0xc1, 0xe1, 0xfd, 0xfe, 0xff};
    std::string lines;
    for (int lead = 0x80; lead < 0x100; ++lead)
    {
        for (unsigned char trail : trails)
            lines += std::string{char(lead), char(trail), '\n'};
        lines += std::string{char(lead), '\x30', '\x81', '\x30', '\n'};
    }
    return lines;
}
} // namespace

TEST_F(BrowserViews, EachEncodingReadsAsTheViewReadsTheSameBytes)
{
    struct Case
    {
        const char* label;    // the response's charset
        const char* reported; // document.characterSet
        std::string bytes;
        std::string text; // the reading, where it is known here; else only the view's
    };
    const std::string singles = EverySingleByte(), pairs = singles + EveryLeadByte();
    const std::vector<Case> cases = {
        {"UTF-8", "UTF-8",
         pairs + "caf\xc3\xa9 \xe2\x82x\xf0\x9f\x98\x80\xed\xa0\x80\xf4\x90\xc0\xaf", ""},
        {"IBM866", "IBM866", singles, ""},
        {"ISO-8859-2", "ISO-8859-2", singles, ""},
        {"ISO-8859-3", "ISO-8859-3", singles, ""},
        {"ISO-8859-4", "ISO-8859-4", singles, ""},
        {"ISO-8859-5", "ISO-8859-5", singles, ""},
        {"ISO-8859-6", "ISO-8859-6", singles, ""},
        {"ISO-8859-7", "ISO-8859-7", singles, ""},
        {"ISO-8859-8", "ISO-8859-8", singles, ""},
        {"ISO-8859-8-I", "ISO-8859-8-I", singles + "\xf9\xec\xe5\xed", ""},
        {"ISO-8859-10", "ISO-8859-10", singles, ""},
        {"ISO-8859-13", "ISO-8859-13", singles, ""},
        {"ISO-8859-14", "ISO-8859-14", singles, ""},
        {"ISO-8859-15", "ISO-8859-15", singles, ""},
        // The view shows nothing for it, and so the source reads.
        {"ISO-8859-16", "ISO-8859-16", singles, ""},
        {"KOI8-R", "KOI8-R", singles, ""},
        {"KOI8-U", "KOI8-U", "\xae\xbe", "\xd1\x9e\xd0\x8e"},
        {"KOI8-U", "KOI8-U", singles, ""},
        {"macintosh", "macintosh", singles, ""},
        {"x-mac-cyrillic", "x-mac-cyrillic", "\x91\xfa\xe5\xf8",
         "\xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88"},
        {"x-mac-cyrillic", "x-mac-cyrillic", singles, ""},
        {"windows-874", "windows-874", "\x81\x80", "\xc2\x81\xe2\x82\xac"},
        {"windows-874", "windows-874", singles, ""},
        {"windows-1250", "windows-1250", singles, ""},
        {"windows-1251", "windows-1251", singles, ""},
        {"windows-1252", "windows-1252", singles, ""},
        {"ISO-8859-1", "windows-1252", singles, ""},
        {"windows-1253", "windows-1253", singles, ""},
        {"windows-1254", "windows-1254", singles, ""},
        {"windows-1255", "windows-1255", singles + "\xf9\xec\xe5\xed \xe0\xc8 \xf9\xff\xf9", ""},
        {"windows-1256", "windows-1256", singles, ""},
        {"windows-1257", "windows-1257", singles, ""},
        {"windows-1258", "windows-1258", singles + "Vi\xd2t letter", ""},
        {"GBK", "GBK", "100\x80", "100\xe2\x82\xac"},
        {"GBK", "GBK", pairs, ""},
        {"gb18030", "gb18030",
         "\xbc\xdb\xb8\xf1\xa3\xba"
         "100\x80",
         "\xe4\xbb\xb7\xe6\xa0\xbc\xef\xbc\x9a"
         "100\xe2\x82\xac"},
        {"gb18030", "gb18030", pairs + "\x81\x30\x81\x30\x84\x31\xa4\x39\xe3\x32\x9a\x35", ""},
        // The two-byte codes GB18030-2022 moved out of the Private Use Area,
        // and the four-byte codes of the same characters.
        {"gb18030", "gb18030",
         "\xa6\xd9\xa6\xda\xa6\xdb\xa6\xdc\xa6\xdd\xa6\xde\xa6\xdf\xa6\xec\xa6\xed\xa6\xf3\n"
         "\xfe\x59\xfe\x61\xfe\x66\xfe\x67\xfe\x6d\xfe\x7e\xfe\x90\xfe\xa0\n"
         "\x84\x31\x82\x36\x84\x31\x82\x38\x82\x35\x8f\x33",
         ""},
        {"GBK", "GBK", "\xa6\xd9\xfe\x59\xfe\xa0", "\xef\xb8\x90\xe9\xbe\xb4\xe9\xbe\xbb"},
        {"Big5", "Big5", "\xa3\xe1", "\xe2\x82\xac"},
        {"Big5", "Big5", pairs, ""},
        // Wave dash, minus, double bar, cent, pound and not; NEC row 13.
        {"EUC-JP", "EUC-JP", "\xa1\xc1\xa1\xdd\xa1\xc2\xa1\xf1\xa1\xf2\xa2\xcc\xad\xa1\xad\xea",
         "\xef\xbd\x9e\xef\xbc\x8d\xe2\x88\xa5\xef\xbf\xa0\xef\xbf\xa1\xef\xbf\xa2"
         "\xe2\x91\xa0\xe3\x88\xb1"},
        {"EUC-JP", "EUC-JP", pairs + "\x8e\xb1\x8f\xb0\xa1", ""},
        // A JIS X 0212 code broken off: the next code reads as JIS X 0212
        // (0xB0A1 there), the one after it as JIS X 0208.
        {"EUC-JP", "EUC-JP", "\x8f\xb0\n\xb0\xa1\xb0\xa1\x8f\xa1\xa1\xa1\xa1\x8f\xa1", ""},
        // A broken escape, then markup; sets kept across a refused byte.
        {"ISO-2022-JP", "ISO-2022-JP",
         "a\x1b$<p>markup</p>\x1b$B\x30\x21\x80\x30\x21\x1b(Bz\x1b(J\\~\x1b(I\x21\x1b(B", ""},
        {"ISO-2022-JP", "ISO-2022-JP", singles, ""},
        {"Shift_JIS", "Shift_JIS", pairs + "\\~\x81\x60\x87\x40\xb1\x80\x82\xa0\x82", ""},
        {"EUC-KR", "EUC-KR", pairs + "\x8c\x63\xc9\xa1z", ""},
        {"iso-2022-kr", "replacement", "\x1b$)Cany bytes", "\xef\xbf\xbd"},
        {"UTF-16BE", "UTF-16BE",
         pairs + std::string("\xd8\x00\x00"
                             "A\xdc\x00",
                             6),
         ""},
        {"UTF-16LE", "UTF-16LE",
         pairs + std::string("\x00\xd8"
                             "A\x00\x00\xdc"
                             "B",
                             7),
         ""},
        {"x-user-defined", "x-user-defined", "\x80\xff", "\xef\x9e\x80\xef\x9f\xbf"},
        {"x-user-defined", "x-user-defined", singles, ""},
        // A leading byte-order mark names the encoding and goes.
        {"windows-1252", "UTF-8",
         "\xef\xbb\xbf"
         "caf\xc3\xa9",
         "caf\xc3\xa9"},
        {"windows-1252", "UTF-16LE", std::string("\xff\xfeh\0\xe9\0", 6), "h\xc3\xa9"},
        {"Shift_JIS", "UTF-16BE", std::string("\xfe\xff\0h\x30\x42", 6), "h\xe3\x81\x82"},
        {"UTF-8", "UTF-8",
         "\xef\xbb\xbf\xef\xbb\xbf"
         "x",
         "\xef\xbb\xbfx"},
    };
    const std::string id = Create(R"("0","0","400","300")", "");
    ASSERT_GE(Int(id), 0);
    wxWebView* web = WebViewIn(Containers(main)[0]);
    ASSERT_NE(web, nullptr);
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " case " + std::to_string(n));
        const std::string url =
            Page(std::to_string(n++) + ".txt", c.bytes) + "?type=plain&charset=" + c.label;
        const int loads = RequestCount();
        EXPECT_EQ(B("goto", id, JsonQuote(url)), "0");
        ASSERT_TRUE(PumpFor([&] { return RequestCount() > loads; }, 20000));
        ASSERT_TRUE(PumpFor(
            [&] { return B("get_url", id) == JsonQuote(url) && B("get_isBusy", id) == "false"; },
            20000));
        EXPECT_EQ(PageAnswer(web, "document.characterSet"), c.reported);
        const std::string source = JsonUnquote(B("get_source", id));
        const std::string shown = PageAnswer(web, "document.body ? document.body.textContent : ''");
        size_t same = 0;
        while (same < source.size() && same < shown.size() && source[same] == shown[same])
            ++same;
        EXPECT_EQ(source.size(), shown.size());
        EXPECT_EQ(same, shown.size())
            << "first difference at " << same << ": read " << source.substr(same, 12) << ", shown "
            << shown.substr(same, 12);
        if (!c.text.empty())
        {
            EXPECT_EQ(source, c.text);
        }
        if (std::string(c.label) == "ISO-8859-16")
        {
            EXPECT_EQ(source, "");
        }
        else
            EXPECT_NE(source, "");
    }
}
