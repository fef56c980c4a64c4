// A movie file played by GStreamer (playbin) into an X window, in place of
// the Mac movie object. Times count in the movie's own time scale (see
// timescale.h). Sound goes to the default audio sink.
//
// A movie only ever reads its local file: the path becomes a file URI by the
// library's own conversion, and nothing the file says can make the player
// reach the network (playlists and reference movies can point at HTTP
// servers): demuxers that fetch or receive on their own are never plugged,
// source elements for anything but a local file are refused as they are
// added, and redirect messages are dropped.
//
// Every call belongs to the main thread.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>

struct _GstElement;

namespace platform
{
class Movie
{
public:
    // Opens the file and prerolls it within a time limit, drawing into the
    // X window (of width x height pixels), which nothing else may paint;
    // null when the file is no movie the installed plug-ins can play, or
    // when there is no window.
    static std::unique_ptr<Movie> FromFile(const wxString& path, unsigned long window, int width, int height);
    ~Movie(); // stops the pipeline: nothing draws into the window any more

    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    void Play();
    void Pause(); // stays where it is

    int64_t Duration() const;
    int64_t Position();
    // Clamped to 0..duration; waits (briefly) until the frame there is shown.
    void Seek(int64_t units);

    // Linear, clamped to 0..1.
    float Volume() const { return m_volume; }
    void SetVolume(float volume);
    void SetMuted(bool muted);

    // The picture is scaled to this size (keeping its aspect, with borders).
    void SetSize(int width, int height);

    // Whether the element could make the player reach the network: a source
    // of anything but a local file (for the tests).
    static bool ReachesNetwork(_GstElement* element);

    struct State; // what the streaming threads see

private:
    Movie() = default;
    void SeekNs(int64_t ns);

    _GstElement* m_playbin = nullptr;
    _GstElement* m_scaleCaps = nullptr; // the scaler's target size
    std::shared_ptr<State> m_state;
    uint32_t m_timeScale = 1000; // units a second
    int64_t m_durationNs = 0;
    int64_t m_lastPositionNs = 0;
    float m_volume = 1.0f;
};
} // namespace platform
