#include "platform/displaymodes/displaymodes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform::displaymodes
{
namespace
{
// The mode before this program's first switch, kept for going back.
std::mutex g_mutex;
std::optional<Mode> g_original;

struct CloseDisplay
{
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, CloseDisplay>;

Connection Open()
{
    return Connection(XOpenDisplay(nullptr));
}

Window Root(Display* display)
{
    return RootWindow(display, DefaultScreen(display));
}

int BitsPerPixel(Display* display)
{
    const int depth = DefaultDepth(display, DefaultScreen(display));
    int bits = depth, count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count))
    {
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == depth)
                bits = formats[i].bits_per_pixel;
        XFree(formats);
    }
    return bits;
}

// Rounded as the server rounds the rates it offers for a size.
int Refresh(const XRRModeInfo& mode)
{
    const uint64_t dots = static_cast<uint64_t>(mode.hTotal) * mode.vTotal;
    if (dots == 0)
        return 0;
    return static_cast<int>(std::min<uint64_t>((mode.dotClock + dots / 2) / dots, 0xffff));
}

bool HasRandR(Display* display, int minor)
{
    int event = 0, error = 0, major = 0, have = 0;
    return XRRQueryExtension(display, &event, &error) && XRRQueryVersion(display, &major, &have) &&
           (major > 1 || (major == 1 && have >= minor));
}

Mode ScreenMode(Display* display)
{
    const int screen = DefaultScreen(display);
    return {DisplayWidth(display, screen), DisplayHeight(display, screen), BitsPerPixel(display),
            0};
}

// Null when no mode has that id, as for None.
const XRRModeInfo* FindMode(const XRRScreenResources* resources, RRMode id)
{
    for (int m = 0; m < resources->nmode; ++m)
        if (resources->modes[m].id == id)
            return &resources->modes[m];
    return nullptr;
}

struct Monitor
{
    wxRect area;
    RROutput output = None; // the first output it shows, if any
};

// The primary monitor, else the first: a monitor may be a part of an
// output's picture or span several outputs, so its rectangle is the one
// users see as a display.
std::optional<Monitor> MainMonitor(Display* display)
{
    if (!HasRandR(display, 5))
        return std::nullopt;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, Root(display), True, &count);
    if (!monitors)
        return std::nullopt;
    const XRRMonitorInfo* chosen = count > 0 ? &monitors[0] : nullptr;
    for (int i = 0; i < count; ++i)
        if (monitors[i].primary)
        {
            chosen = &monitors[i];
            break;
        }
    std::optional<Monitor> found;
    if (chosen && chosen->width > 0 && chosen->height > 0)
        found = Monitor{wxRect(chosen->x, chosen->y, chosen->width, chosen->height),
                        chosen->noutput > 0 ? chosen->outputs[0] : None};
    XRRFreeMonitors(monitors);
    return found;
}

// The refresh rate of the mode an output shows; none when it shows nothing.
std::optional<int> OutputRefresh(Display* display, RROutput id)
{
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, Root(display));
    if (!resources)
        return std::nullopt;
    std::optional<int> rate;
    if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, id))
    {
        if (output->crtc != None)
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc))
            {
                if (const XRRModeInfo* mode = FindMode(resources, crtc->mode))
                    rate = Refresh(*mode);
                XRRFreeCrtcInfo(crtc);
            }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return rate;
}

struct MainDisplay
{
    std::vector<Mode> modes;
    std::optional<Mode> current;
};

// The output the server's own single-display requests act on: the primary
// one when it shows a picture, else the first output of the first CRTC.
std::optional<MainDisplay> ReadMain(Display* display)
{
    if (!HasRandR(display, 3))
        return std::nullopt;
    const Window root = Root(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return std::nullopt;

    std::vector<XRROutputInfo*> outputs(static_cast<size_t>(resources->noutput));
    for (int i = 0; i < resources->noutput; ++i)
        outputs[i] = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    XRROutputInfo* main = nullptr;
    const RROutput primary = XRRGetOutputPrimary(display, root);
    for (int i = 0; i < resources->noutput && !main; ++i)
        if (resources->outputs[i] == primary && outputs[i] && outputs[i]->crtc != None)
            main = outputs[i];
    for (int c = 0; c < resources->ncrtc && !main; ++c)
        for (int i = 0; i < resources->noutput && !main; ++i)
            if (outputs[i] && outputs[i]->crtc == resources->crtcs[c])
                main = outputs[i];

    std::optional<MainDisplay> found;
    if (main)
    {
        found.emplace();
        const int bits = BitsPerPixel(display);
        for (int m = 0; m < main->nmode; ++m)
            if (const XRRModeInfo* mode = FindMode(resources, main->modes[m]))
            {
                const Mode entry{static_cast<int>(mode->width), static_cast<int>(mode->height),
                                 bits, Refresh(*mode)};
                const bool seen = std::any_of(found->modes.begin(), found->modes.end(),
                                              [&](const Mode& e) {
                                                  return e.width == entry.width &&
                                                         e.height == entry.height &&
                                                         e.refresh == entry.refresh;
                                              });
                if (!seen)
                    found->modes.push_back(entry);
            }
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, main->crtc))
        {
            if (const XRRModeInfo* mode = FindMode(resources, crtc->mode))
                found->current = Mode{static_cast<int>(crtc->width), static_cast<int>(crtc->height),
                                      bits, Refresh(*mode)};
            XRRFreeCrtcInfo(crtc);
        }
    }
    for (XRROutputInfo* output : outputs)
        if (output)
            XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    return found;
}

// Switches through the server's single-display request, which resizes the
// screen and sets the mode in one step.
bool Switch(Display* display, const Mode& mode)
{
    if (mode.width <= 0 || mode.height <= 0 || !HasRandR(display, 1))
        return false;
    if (mode.bitsPerPixel != 0 && mode.bitsPerPixel != BitsPerPixel(display))
        return false;
    const Window root = Root(display);
    XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
    if (!config)
        return false;
    int sizeCount = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &sizeCount);
    Rotation rotation = RR_Rotate_0;
    const SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
    const short currentRate = XRRConfigCurrentRate(config);

    int index = -1;
    for (int i = 0; i < sizeCount && index < 0; ++i)
        if (sizes[i].width == mode.width && sizes[i].height == mode.height)
            index = i;
    bool ok = index >= 0;
    short rate = 0;
    if (ok)
    {
        int rateCount = 0;
        short* rates = XRRConfigRates(config, index, &rateCount);
        if (mode.refresh != 0)
        {
            ok = std::find(rates, rates + rateCount, mode.refresh) != rates + rateCount;
            rate = static_cast<short>(mode.refresh);
        }
        else
            rate = index == current ? currentRate : (rateCount > 0 ? rates[0] : 0);
    }
    std::optional<Mode> before;
    if (ok && current < sizeCount)
        before = Mode{sizes[current].width, sizes[current].height, 0, currentRate};
    ok = ok && XRRSetScreenConfigAndRate(display, config, root, index, rotation, rate,
                                         CurrentTime) == RRSetConfigSuccess;
    XRRFreeScreenConfigInfo(config);
    if (ok && !g_original && before)
        g_original = before;
    return ok;
}
} // namespace

std::optional<wxRect> MainArea()
{
    const Connection display = Open();
    if (!display)
        return std::nullopt;
    if (const std::optional<Monitor> monitor = MainMonitor(display.get()))
        return monitor->area;
    const Mode screen = ScreenMode(display.get());
    return wxRect(0, 0, screen.width, screen.height);
}

std::optional<Mode> Current()
{
    const Connection display = Open();
    if (!display)
        return std::nullopt;
    const std::optional<MainDisplay> main = ReadMain(display.get());
    Mode mode = main && main->current ? *main->current : ScreenMode(display.get());
    if (const std::optional<Monitor> monitor = MainMonitor(display.get()))
    {
        mode.width = monitor->area.width;
        mode.height = monitor->area.height;
        // A monitor of no output of its own is a part of the main one's picture.
        if (monitor->output != None)
            mode.refresh = OutputRefresh(display.get(), monitor->output).value_or(mode.refresh);
    }
    return mode;
}

std::vector<Mode> Modes()
{
    const Connection display = Open();
    if (!display)
        return {};
    std::optional<MainDisplay> main = ReadMain(display.get());
    return main ? main->modes : std::vector<Mode>();
}

bool Change(const Mode& mode)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Mode target = mode;
    if (mode.width == 0 && mode.height == 0 && mode.bitsPerPixel == 0 && mode.refresh == 0)
    {
        if (!g_original)
            return true; // never switched: already there
        target = *g_original;
    }
    const Connection display = Open();
    return display && Switch(display.get(), target);
}
} // namespace platform::displaymodes
