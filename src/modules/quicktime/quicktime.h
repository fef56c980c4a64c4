// A movie shown in a rectangle on a form, over its Flash content.
#pragma once

#include <wx/string.h>

#include <cstdint>

class wxWindow;

class QuickTime
{
public:
    virtual ~QuickTime() = default;

    // Shows the movie file at (x, y, width, height) in the form's plug-in view.
    virtual bool open(wxWindow* form, int x, int y, int width, int height, const wxString& path) = 0;
    virtual void close() = 0;
    virtual void hide() = 0;
    virtual bool hideControl() = 0;
    virtual bool mute(bool muted) = 0;
    virtual bool play() = 0;
    virtual void show() = 0;
    virtual bool showControl() = 0;
    virtual bool stop() = 0;
    virtual int32_t get_duration() = 0;
    virtual int32_t get_height() = 0;
    virtual void set_height(int height) = 0;
    virtual bool get_isInstalled() = 0;
    virtual int32_t get_position() = 0;
    virtual bool set_position(int position) = 0;
    virtual bool get_visible() = 0;
    virtual void set_visible(bool visible) = 0;
    virtual int32_t get_width() = 0;
    virtual void set_width(int width) = 0;
    virtual int32_t get_x() = 0;
    virtual void set_x(int x) = 0;
    virtual int32_t get_y() = 0;
    virtual void set_y(int y) = 0;

    // The view went with its form (not by close): the commands answer their
    // neutral results and touch nothing.
    virtual bool viewDied() const = 0;
};
