// The movie view of this platform: a native child window of the form's
// plug-in view that a GStreamer movie draws into (platform/movie).
#pragma once

#include "modules/quicktime/quicktime.h"
#include "sdk.h"

#include <wx/gdicmn.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace platform
{
class Movie;
}

class QuickTimeCocoa : public QuickTime
{
public:
    QuickTimeCocoa() = default;
    ~QuickTimeCocoa() override = default; // forgets the view; the form keeps it

    bool open(wxWindow* form, int x, int y, int width, int height, const wxString& path) override;
    void close() override;
    void hide() override;
    bool hideControl() override;
    bool mute(bool muted) override;
    bool play() override;
    void show() override;
    bool showControl() override;
    bool stop() override;
    int32_t get_duration() override;
    int32_t get_height() override;
    void set_height(int height) override;
    bool get_isInstalled() override { return true; }
    int32_t get_position() override;
    bool set_position(int position) override;
    bool get_visible() override;
    void set_visible(bool visible) override;
    int32_t get_width() override;
    void set_width(int width) override;
    int32_t get_x() override;
    void set_x(int x) override;
    int32_t get_y() override;
    void set_y(int y) override;
    bool viewDied() const override;

    // Another movie file in the same view; false (the old movie stays) when it is none.
    bool load(const wxString& path);
    bool pause();
    float get_volume();
    void set_volume(float volume);

private:
    class View;
    View* view() const;
    platform::Movie* movie() const;
    void SetFrameField(int wxRect::*field, int value);

    wxWeakRef<wxWindow> m_view; // the form's plug-in view owns it
    bool m_hadView = false;
    bool m_closed = false;
};
