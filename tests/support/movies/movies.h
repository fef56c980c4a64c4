// Test movies made with GStreamer's own test sources, and what a movie view
// shows on the X server.
#pragma once

#include <wx/gdicmn.h>

#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

constexpr int kMovieWidth = 320;
constexpr int kMovieHeight = 240;
constexpr int kMovieToneHz = 440;

// An H.264/AAC MP4 of the given length (whole seconds, at least 2): colour
// bars in its first second, plain blue after it; a 440 Hz tone throughout.
// Its movie header counts timeScale units a second. Empty on success, else
// why not.
std::string MakeTestMovie(const std::string& path, int seconds = 2, unsigned timeScale = 1000);

enum class StepsKind
{
    Mp4,  // H.264 in MPEG-4, with a movie header
    WebM, // VP8, no movie header
    Ogg,  // Theora, no movie header
};
// A silent 2-second movie of 25 frames a second whose picture changes every
// 0.4 s: white, red, green (the frame at 1 s), blue, then colour bars; an
// MP4's movie header counts timeScale units a second. Empty on success,
// else why not.
std::string MakeStepsMovie(const std::string& path, StepsKind kind, unsigned timeScale = 1000);
constexpr const char* kStepColours[] = {"WWWWWWW", "RRRRRRR", "GGGGGGG", "BBBBBBB", "WYCGMRB"};

// The child windows that movie views put on a form's plug-in view.
std::vector<wxWindow*> ViewsOn(wxWindow* form);

struct Rgb
{
    int r = 0, g = 0, b = 0;
};

// The view's pixels as the X server holds them (own connection); empty when
// the window cannot be read (not mapped, say).
class XPixels
{
public:
    explicit XPixels(wxWindow* view);
    explicit XPixels(unsigned long window);
    bool Empty() const { return m_pixels.empty(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Rgb At(int x, int y) const;

private:
    int m_width = 0, m_height = 0;
    std::vector<Rgb> m_pixels;
};

// The colours across the row at height fraction `down` (0 top, 1 bottom),
// sampled at the middles of seven equal columns, one letter each: W white,
// Y yellow, C cyan, G green, M magenta, R red, B blue, K black. The movie's
// bars read "WYCGMRB", its second part "BBBBBBB".
std::string ColoursAcross(const XPixels& pixels, double down = 0.25);

// The viewable X windows of exactly this size anywhere on the display.
std::vector<unsigned long> XWindowsSized(int width, int height);

// Whether X shows the window (mapped, with all its ancestors).
bool XViewable(wxWindow* view);
