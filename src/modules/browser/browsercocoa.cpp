#include "modules/browser/browsercocoa.h"

#include "modules/browser/browserprint.h"
#include "modules/browser/pagesource.h"
#include "modules/dialogs/dialogrunner.h"

#include <wx/app.h>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace
{
BrowserHost g_host{};

// The white ground under the web view.
class InterimView : public wxWindow
{
public:
    InterimView(wxWindow* parent, const wxRect& frame)
        : wxWindow(parent, wxID_ANY, frame.GetPosition(), frame.GetSize(), wxBORDER_NONE)
    {
        SetBackgroundColour(*wxWHITE);
    }
};

// Whether a text is something the web view may load: a URL with a scheme
// and no blank or control character.
bool IsLoadableUrl(const wxString& text)
{
    const auto letter = [](wxUniChar c)
    { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](wxUniChar c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    if (text.empty() || !letter(text[0]))
        return false;
    while (i < text.length() && (letter(text[i]) || digit(text[i]) || text[i] == '+' ||
                                 text[i] == '-' || text[i] == '.'))
        ++i;
    if (i == text.length() || text[i] != ':')
        return false;
    return std::none_of(text.begin(), text.end(),
                        [](wxUniChar c) { return c <= ' ' || c == 0x7F; });
}

WebKitWebView* NativeOf(wxWebView* web)
{
    return web ? static_cast<WebKitWebView*>(web->GetNativeBackend()) : nullptr;
}

// Runs the main loop until an asynchronous WebKit call has answered, or
// until its view has gone (the reply then lands in memory nobody waits on).
template <class Reply> class Pending
{
public:
    Pending() : m_reply(std::make_shared<Reply>()) {}
    // The callback's user data: a reference the callback takes over.
    gpointer Hold() { return new std::shared_ptr<Reply>(m_reply); }
    static std::shared_ptr<Reply> Take(gpointer data)
    {
        std::unique_ptr<std::shared_ptr<Reply>> held(static_cast<std::shared_ptr<Reply>*>(data));
        (*held)->done = true;
        return *held;
    }
    const Reply& Wait(const wxWeakRef<wxWebView>& web)
    {
        while (!m_reply->done && web)
            g_main_context_iteration(nullptr, TRUE);
        return *m_reply;
    }

private:
    std::shared_ptr<Reply> m_reply;
};

struct ScriptReply
{
    bool done = false;
    std::string text; // the result when it is a string
};

void ScriptDone(GObject* source, GAsyncResult* result, gpointer data)
{
    const std::shared_ptr<ScriptReply> reply = Pending<ScriptReply>::Take(data);
    GError* error = nullptr;
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error))
    {
        if (jsc_value_is_string(value))
        {
            gchar* text = jsc_value_to_string(value);
            reply->text = text;
            g_free(text);
        }
        g_object_unref(value);
    }
    if (error)
        g_error_free(error);
}

// The page's alert and confirm panels, titled "javascript", the page's text
// shown as it is; prompts answer nothing and leaving a page is allowed, as
// no panel is offered for them.
gboolean ScriptPanel(WebKitWebView*, WebKitScriptDialog* dialog, gpointer)
{
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_ALERT || type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    {
        kroDialogs::DialogRequest request;
        request.style = type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? wxOK | wxCANCEL : wxOK;
        request.caption = "javascript";
        request.message = wxString::FromUTF8(webkit_script_dialog_get_message(dialog));
        const kroDialogs::DialogAnswer answer = g_host.runDialog(request);
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, answer.button == wxID_OK);
    }
    else if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
}

GtkWindow* WindowOf(GtkWidget* widget)
{
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// window.print() of the page: printed through the print dialog as soon as
// the page's call has returned, since the page draws what is printed.
gboolean PagePrint(WebKitWebView* view, WebKitPrintOperation* operation, gpointer)
{
    if (!wxTheApp)
        return FALSE;
    g_object_ref(view);
    g_object_ref(operation);
    wxTheApp->CallAfter(
        [view, operation]
        {
            kroBrowser::CurrentPagePrinting().Run(operation, WindowOf(GTK_WIDGET(view)));
            g_object_unref(operation);
            g_object_unref(view);
        });
    return TRUE;
}

// A page that fails to load leaves the view as it was: no error page.
gboolean KeepPage(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer)
{
    return TRUE;
}

void ServePage(WebKitWebView* view);

// A window for a page's new web view: 640 x 480, centred, not kept track
// of; the user closes it, or the page with window.close().
void ShowInWindow(WebKitWebView* view)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
}

void ShowWhenReady(WebKitWebView* view, gpointer)
{
    ShowInWindow(view);
}

// A new window asked for by the page's script: WebKit loads the request
// into the view handed back, once it is ready to show.
GtkWidget* CreateWindow(WebKitWebView* opener, WebKitNavigationAction*, gpointer)
{
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
    ServePage(view);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(ShowWhenReady), nullptr);
    return GTK_WIDGET(view);
}

// A link that targets a new window (wxWebView reports those as an event).
void OpenWindow(wxWebViewEvent& event)
{
    if (!IsLoadableUrl(event.GetURL()))
        return;
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    ServePage(view);
    ShowInWindow(view);
    webkit_web_view_load_uri(view, event.GetURL().utf8_str());
}

// What every web view of the module answers for its page.
void ServePage(WebKitWebView* view)
{
    g_signal_connect(view, "script-dialog", G_CALLBACK(ScriptPanel), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(PagePrint), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(KeepPage), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(CreateWindow), nullptr);
}

void Serve(wxWebView* web)
{
    WebKitWebView* view = NativeOf(web);
    // Ahead of the handler that keeps the page on a failed load, which ends
    // that signal's emission.
    kroBrowser::KeepSources(view);
    // wxWebView answers a new window with the view itself, which WebKit
    // does not survive; the module's own answer takes its place.
    g_signal_handlers_disconnect_matched(
        view, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
        g_signal_lookup("create", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr, web);
    ServePage(view);
    web->Bind(wxEVT_WEBVIEW_NEWWINDOW, OpenWindow);
}

// Runs the text as script in the page; answers the result when it is a string.
std::string RunScript(const wxWeakRef<wxWebView>& web, const wxString& script)
{
    Pending<ScriptReply> pending;
    const wxScopedCharBuffer utf8 = script.utf8_str();
    webkit_web_view_evaluate_javascript(NativeOf(web.get()), utf8.data(), gssize(utf8.length()),
                                        nullptr, nullptr, nullptr, ScriptDone, pending.Hold());
    return pending.Wait(web).text;
}
} // namespace

bool BrowserCocoa::open(wxWindow* form, int x, int y, int width, int height, const wxString& url,
                        bool)
{
    wxWindow* parent = form ? g_host.pluginViewOf(form) : nullptr;
    if (!parent)
        return false;
    auto* container =
        new InterimView(parent, wxRect(x, y, std::max(width, 0), std::max(height, 0)));
    // Made on an empty page and then sent through _goto, so that a script
    // text is run as script and a text that is no address loads nothing.
    wxWebView* web = wxWebView::New(container, wxID_ANY, wxWebViewDefaultURLStr, wxPoint(0, 0),
                                    container->GetClientSize(), wxWebViewBackendWebKit);
    if (!web)
    {
        container->Destroy();
        return false;
    }
    Serve(web);
    // The frame's name, which links and forms can target.
    web->AddUserScript("if (window === window.top && !window.name) window.name = 'kroFrame';");
    m_container = container;
    m_webView = web;
    _goto(url);
    return true;
}

void BrowserCocoa::close()
{
    if (wxWindow* container = m_container.get())
        container->Destroy();
    m_container = nullptr;
    m_webView = nullptr;
}

void BrowserCocoa::_goto(const wxString& url)
{
    wxWebView* web = WebView();
    if (!web)
        return;
    if (url.StartsWith("javascript"))
        RunScript(m_webView, url);
    else if (IsLoadableUrl(url))
    {
        web->LoadURL(url);
        m_container->Refresh();
    }
}

void BrowserCocoa::back()
{
    if (wxWebView* web = WebView(); web && web->CanGoBack())
        web->GoBack();
}

void BrowserCocoa::forward()
{
    if (wxWebView* web = WebView(); web && web->CanGoForward())
        web->GoForward();
}

void BrowserCocoa::stop()
{
    if (wxWebView* web = WebView())
        web->Stop();
}

void BrowserCocoa::refresh()
{
    if (wxWebView* web = WebView())
        web->Reload();
}

void BrowserCocoa::print(bool)
{
    WebKitWebView* view = NativeOf(WebView());
    if (!view)
        return;
    webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view), TRUE);
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    kroBrowser::CurrentPagePrinting().Run(operation, WindowOf(GTK_WIDGET(view)));
    g_object_unref(operation);
}

bool BrowserCocoa::get_isBusy()
{
    return kroBrowser::IsBusy(NativeOf(WebView()));
}

std::string BrowserCocoa::get_source() { return kroBrowser::SourceOf(NativeOf(WebView())); }

void BrowserCocoa::set_source(const wxString& html)
{
    if (wxWebView* web = WebView())
    {
        web->SetPage(html, wxString());
        m_container->Refresh();
    }
}

wxString BrowserCocoa::get_title()
{
    wxWebView* web = WebView();
    return web ? web->GetCurrentTitle() : wxString();
}

wxString BrowserCocoa::get_url()
{
    WebKitWebView* view = NativeOf(WebView());
    WebKitBackForwardListItem* item =
        view
            ? webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view))
            : nullptr;
    return item ? wxString::FromUTF8(webkit_back_forward_list_item_get_uri(item)) : wxString();
}

void BrowserCocoa::set_userAgent(const wxString& userAgent)
{
    if (wxWebView* web = WebView())
        web->SetUserAgent(userAgent);
}

void BrowserCocoa::show()
{
    if (wxWindow* container = m_container.get())
        container->Show(true);
}

void BrowserCocoa::hide()
{
    if (wxWindow* container = m_container.get())
        container->Show(false);
}

bool BrowserCocoa::get_visible()
{
    wxWindow* container = m_container.get();
    return container && container->IsShown();
}

void BrowserCocoa::set_visible(bool visible)
{
    visible ? show() : hide();
}

int32_t BrowserCocoa::get_x()
{
    wxWindow* container = m_container.get();
    return container ? container->GetPosition().x : 0;
}

int32_t BrowserCocoa::get_y()
{
    wxWindow* container = m_container.get();
    return container ? container->GetPosition().y : 0;
}

int32_t BrowserCocoa::get_width()
{
    wxWindow* container = m_container.get();
    return container ? container->GetSize().x : 0;
}

int32_t BrowserCocoa::get_height()
{
    wxWindow* container = m_container.get();
    return container ? container->GetSize().y : 0;
}

void BrowserCocoa::SetFrameField(int wxRect::*field, int value)
{
    wxWindow* container = m_container.get();
    if (!container)
        return;
    wxRect frame(container->GetPosition(), container->GetSize());
    frame.*field = value;
    // A window cannot have a size below 0.
    container->SetSize(frame.x, frame.y, std::max(frame.width, 0), std::max(frame.height, 0),
                       wxSIZE_ALLOW_MINUS_ONE);
    if (wxWebView* web = WebView())
        web->SetSize(0, 0, container->GetClientSize().x, container->GetClientSize().y);
}

void BrowserCocoa::set_x(int x)
{
    SetFrameField(&wxRect::x, x);
}
void BrowserCocoa::set_y(int y)
{
    SetFrameField(&wxRect::y, y);
}
void BrowserCocoa::set_width(int width)
{
    SetFrameField(&wxRect::width, width);
}
void BrowserCocoa::set_height(int height)
{
    SetFrameField(&wxRect::height, height);
}

Browser* kroNewBrowser(const BrowserHost* host, int formId, int objectId)
{
    g_host = *host;
    return new BrowserCocoa(formId, objectId);
}
