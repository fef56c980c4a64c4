#include "platform/displaymodes/displaymodes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <wx/thread.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform::displaymodes
{
namespace
{
// Guards everything below, the kept connection among it.
std::mutex g_mutex;
// The mode before this program's first switch, kept for going back.
std::optional<Mode> g_original;
Display* (*g_opener)(const char*) = nullptr;
int g_randrLimit = -1;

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
    if (g_randrLimit >= 0 && minor > g_randrLimit)
        return false;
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
    wxRect picture; // where the main output's CRTC shows on the screen, with current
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
            {
                found->current = Mode{static_cast<int>(crtc->width), static_cast<int>(crtc->height),
                                      bits, Refresh(*mode)};
                found->picture = wxRect(crtc->x, crtc->y, static_cast<int>(crtc->width),
                                        static_cast<int>(crtc->height));
            }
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
// The main display's place and its mode, read together so that the two
// always agree: the monitor's when RandR lists monitors, else the main
// output's picture, else the whole screen.
struct Answer
{
    wxRect area;
    Mode mode;
};

Answer Read(Display* display)
{
    const std::optional<Monitor> monitor = MainMonitor(display);
    // A monitor of no output of its own is a part of the main one's picture.
    const std::optional<int> refresh =
        monitor && monitor->output != None ? OutputRefresh(display, monitor->output) : std::nullopt;
    // The main output is read only where the monitor's own output cannot tell.
    const std::optional<MainDisplay> main = monitor && refresh ? std::nullopt : ReadMain(display);
    if (monitor)
    {
        Mode mode = main && main->current ? *main->current : ScreenMode(display);
        mode.width = monitor->area.width;
        mode.height = monitor->area.height;
        mode.refresh = refresh.value_or(mode.refresh);
        return {monitor->area, mode};
    }
    if (main && main->current)
        return {main->picture, *main->current};
    const Mode screen = ScreenMode(display);
    return {wxRect(0, 0, screen.width, screen.height), screen};
}

// The window manager's work area on the current desktop, clipped to area.
wxRect WorkArea(Display* display, const wxRect& area)
{
    auto cardinals = [&](const char* name, long count)
    {
        std::vector<long> values;
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, Root(display), XInternAtom(display, name, False), 0, count, False,
                               XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && data)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
        if (data)
            XFree(data);
        return values;
    };
    const std::vector<long> desktop = cardinals("_NET_CURRENT_DESKTOP", 1);
    const long index = desktop.empty() ? 0 : desktop[0];
    if (index < 0 || index > 1023)
        return area;
    const std::vector<long> work = cardinals("_NET_WORKAREA", 4 * (index + 1));
    if (work.size() < static_cast<size_t>(4 * (index + 1)))
        return area;
    const long* w = &work[static_cast<size_t>(4 * index)];
    const wxRect clipped = area.Intersect(wxRect(static_cast<int>(w[0]), static_cast<int>(w[1]),
                                                 static_cast<int>(w[2]), static_cast<int>(w[3])));
    return clipped.IsEmpty() ? area : clipped;
}

// The connection kept for the process, for the display DISPLAY names. It
// listens to RandR's change notices, which clear the kept answer.
struct Kept
{
    Display* display = nullptr;
    std::string name; // the DISPLAY it was opened for
    // A DISPLAY whose open failed, tried again only a while later: each try
    // of a remote display may wait for the network.
    std::optional<std::string> failed;
    std::chrono::steady_clock::time_point failedAt;
    std::optional<Answer> answer;
} g_kept;

// False once the server has closed its end (a test's server that ended).
bool Alive(Display* display)
{
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return false;
    char c = 0;
    return recv(p.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

// The kept connection, opened when none is kept for the display DISPLAY
// names now; null when it cannot be opened.
Display* Connection()
{
    const char* env = std::getenv("DISPLAY");
    const std::string name = env ? env : "";
    const bool alive = g_kept.display && Alive(g_kept.display);
    if (g_kept.display && (g_kept.name != name || !alive))
    {
        if (alive)
            XCloseDisplay(g_kept.display);
        else
            close(ConnectionNumber(g_kept.display)); // Xlib cannot close it without a fatal I/O error
        g_kept.display = nullptr;
        g_kept.answer.reset();
    }
    const auto now = std::chrono::steady_clock::now();
    if (g_kept.display || (g_kept.failed == name && now - g_kept.failedAt < std::chrono::seconds(5)))
        return g_kept.display;
    Display* display = g_opener ? g_opener(env) : XOpenDisplay(env);
    if (!display)
    {
        g_kept.failed = name;
        g_kept.failedAt = now;
        return nullptr;
    }
    g_kept.display = display;
    g_kept.name = name;
    g_kept.failed.reset();
    if (HasRandR(display, 2))
        XRRSelectInput(display, Root(display),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    return display;
}

// Takes the notices that came in; any of them clears the kept answer.
void TakeNotices(Display* display)
{
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        XRRUpdateConfiguration(&event);
        g_kept.answer.reset();
    }
}

// Runs ask on the kept connection, else on the toolkit's own connection when
// called on the main thread; none when neither can be had.
template <typename Ask>
auto OnAConnection(Ask ask) -> std::optional<decltype(ask(static_cast<Display*>(nullptr), true))>
{
    if (Display* display = Connection())
    {
        TakeNotices(display);
        return ask(display, true);
    }
    GdkDisplay* toolkit = wxIsMainThread() ? gdk_display_get_default() : nullptr;
    if (!toolkit || !GDK_IS_X11_DISPLAY(toolkit))
        return std::nullopt;
    gdk_x11_display_error_trap_push(toolkit);
    auto answer = ask(gdk_x11_display_get_xdisplay(toolkit), false);
    gdk_x11_display_error_trap_pop_ignored(toolkit);
    return answer;
}

// The answer asked again, kept when it came on the kept connection.
Answer Renew(Display* display, bool kept)
{
    Answer answer = Read(display);
    if (kept)
        g_kept.answer = answer;
    return answer;
}

// The kept answer, else the answer asked again.
Answer KeptOrRenewed(Display* display, bool kept)
{
    return kept && g_kept.answer ? *g_kept.answer : Renew(display, kept);
}
} // namespace

std::optional<wxRect> MainArea()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return OnAConnection([](Display* display, bool kept) { return Renew(display, kept).area; });
}

std::optional<wxRect> KeptMainArea()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return OnAConnection([](Display* display, bool kept) { return KeptOrRenewed(display, kept).area; });
}

std::optional<wxRect> MainWorkArea()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return OnAConnection(
        [](Display* display, bool kept) { return WorkArea(display, KeptOrRenewed(display, kept).area); });
}

std::optional<Mode> Current()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return OnAConnection([](Display* display, bool kept) { return Renew(display, kept).mode; });
}

std::vector<Mode> Modes()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto modes = OnAConnection(
        [](Display* display, bool)
        {
            const std::optional<MainDisplay> main = ReadMain(display);
            return main ? main->modes : std::vector<Mode>();
        });
    return modes.value_or(std::vector<Mode>());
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
    Display* display = Connection();
    if (!display)
        return false;
    g_kept.answer.reset();
    return Switch(display, target);
}

namespace testing
{
void SetOpener(Display* (*open)(const char* name))
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_opener = open;
    g_kept.failed.reset();
}

void LimitRandR(int minor)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_randrLimit = minor;
    g_kept.answer.reset();
}
} // namespace testing
} // namespace platform::displaymodes
