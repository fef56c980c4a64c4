// A web view in a rectangle on a form, over its Flash content: the
// operations the kro.Browser commands call. Main thread only. Each does
// nothing, or answers 0, false or the empty text, while there is no view
// (before open, after close, and once the view went with its form).
#pragma once

#include "eventdispatcher.h"
#include "modules/dialogs/dialogrunner.h"

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

class Browser : public EventDispatcher
{
public:
    Browser(int formId, int objectId) : EventDispatcher(formId, objectId) {}
    ~Browser() override = default;

    virtual bool open(wxWindow* form, int x, int y, int width, int height, const wxString& url,
                      bool visible) = 0;
    virtual void addFavourite(const wxString& url, const wxString& title) = 0;
    virtual void back() = 0;
    virtual void close() = 0;
    virtual void forward() = 0;
    virtual void _goto(const wxString& url) = 0;
    virtual void gotoTarget(const wxString& url, const wxString& target) = 0;
    virtual void hide() = 0;
    virtual void pageSetup() = 0;
    virtual void print(bool withDialog) = 0;
    virtual void printCopies(int copies) = 0;
    virtual void printPreview() = 0;
    virtual void refresh() = 0;
    virtual void setSourceInTarget(const wxString& html, const wxString& target) = 0;
    virtual void show() = 0;
    virtual void stop() = 0;
    virtual std::vector<std::vector<wxString>> get_favourites() = 0;
    virtual int32_t get_height() = 0;
    virtual void set_height(int height) = 0;
    virtual bool get_isBusy() = 0;
    // UTF-8: a big page goes to the movie without a wide-string copy.
    virtual std::string get_source() = 0;
    virtual void set_source(const wxString& html) = 0;
    virtual wxString get_title() = 0;
    virtual wxString get_url() = 0;
    virtual void set_userAgent(const wxString& userAgent) = 0;
    virtual bool get_visible() = 0;
    virtual void set_visible(bool visible) = 0;
    virtual int32_t get_width() = 0;
    virtual void set_width(int width) = 0;
    virtual int32_t get_x() = 0;
    virtual void set_x(int x) = 0;
    virtual int32_t get_y() = 0;
    virtual void set_y(int y) = 0;
};

// What the view library needs of the program, handed over as it is loaded
// (the library links none of the program's code).
struct BrowserHost
{
    wxWindow* (*pluginViewOf)(wxWindow* form);
    kroDialogs::DialogAnswer (*runDialog)(const kroDialogs::DialogRequest& request);
};

// The view library (WebKit is large: loaded with the first view). Its entry
// makes a browser object owned by the caller.
extern "C" Browser* kroNewBrowser(const BrowserHost* host, int formId, int objectId);
