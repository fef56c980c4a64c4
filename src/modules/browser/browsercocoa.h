// The browser view of this platform: a white container window on the form's
// plug-in view holding a WebKit web view (wxWebView's WebKit2GTK backend).
// The page's script panels, print requests and new windows are served by
// free functions, so the popups a page opened never reach back into a
// Browser that may be gone.
#pragma once

#include "modules/browser/browser.h"

#include <wx/webview.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>

class BrowserCocoa : public Browser
{
public:
    BrowserCocoa(int formId, int objectId) : Browser(formId, objectId) {}
    // Forgets the view: if not closed, it stays on its form.
    ~BrowserCocoa() override = default;

    bool open(wxWindow* form, int x, int y, int width, int height, const wxString& url,
              bool visible) override;
    void addFavourite(const wxString&, const wxString&) override {}
    void back() override;
    void close() override;
    void forward() override;
    void _goto(const wxString& url) override;
    void gotoTarget(const wxString&, const wxString&) override {}
    void hide() override;
    void pageSetup() override {}
    void print(bool withDialog) override;
    void printCopies(int) override {}
    void printPreview() override {}
    void refresh() override;
    void setSourceInTarget(const wxString&, const wxString&) override {}
    void show() override;
    void stop() override;
    std::vector<std::vector<wxString>> get_favourites() override { return {}; }
    int32_t get_height() override;
    void set_height(int height) override;
    bool get_isBusy() override;
    std::string get_source() override;
    void set_source(const wxString& html) override;
    wxString get_title() override;
    wxString get_url() override;
    void set_userAgent(const wxString& userAgent) override;
    bool get_visible() override;
    void set_visible(bool visible) override;
    int32_t get_width() override;
    void set_width(int width) override;
    int32_t get_x() override;
    void set_x(int x) override;
    int32_t get_y() override;
    void set_y(int y) override;

    // The web view while it lives (it goes with its form, or at close).
    wxWebView* WebView() const { return m_webView.get(); }

private:
    void SetFrameField(int wxRect::*field, int value);

    wxWeakRef<wxWebView> m_webView;  // held by the container
    wxWeakRef<wxWindow> m_container; // held by the form's plug-in view
};

namespace kroBrowser
{
// Runs in get_source between reading which page the view shows, with its
// encoding, and reading its bytes, so that tests can replace the page there;
// null runs nothing.
void SetSourceReadPause(std::function<void()> pause);
// Runs when the view tells that a load has ended, instead of telling the
// page's sources, with what tells them; tests run that later, or never. Null
// tells them at once.
void SetLoadEndHold(std::function<void(std::function<void()> tell)> hold);
} // namespace kroBrowser
