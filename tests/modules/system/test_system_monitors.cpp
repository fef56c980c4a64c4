// The main display on a screen split into monitors, as `xrandr --setmonitor`
// splits one output's picture: kro.System's sizes and current mode are the
// primary monitor's, and forms are centred and sized on it, in the real
// program. The tests run an X server of their own, so the split reaches no
// other test's display.
#include "syscalls.h"

#include "platform/displaymodes/displaymodes.h"

#include "e2e.h"
#include "live.h"
#include "swfbuilder.h"
#include "xwindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

extern char** environ;

namespace
{
// Asks again every 50 ms for up to 10 s.
bool Eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 200; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (done())
            return true;
    return false;
}

// A 1440x900 Xvfb with openbox managing it, ended with the test.
class PrivateServer
{
public:
    PrivateServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        m_xvfb = Spawn({"Xvfb", "-displayfd", fd, "-screen", "0", "1440x900x24", "-nolisten", "tcp",
                        "-noreset"},
                       {});
        close(fds[1]);
        // The server writes its display number once it listens.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (m_xvfb > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        m_name = ":" + number;
        m_openbox = Spawn({"openbox"}, m_name);
        Display* d = XOpenDisplay(m_name.c_str());
        const bool managed = d && Eventually([&] { return ManagerRuns(d); });
        if (d)
            XCloseDisplay(d);
        if (!managed)
            m_name.clear();
    }
    ~PrivateServer()
    {
        for (pid_t pid : {m_openbox, m_xvfb})
            if (pid > 0)
                Stop(pid);
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // The display name, empty when the server or its manager did not start.
    const std::string& Name() const { return m_name; }

private:
    // Asks the process to end, and kills it when it has not within 5 s, so
    // a server or manager that hangs on the way out cannot hold the test.
    static void Stop(pid_t pid)
    {
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 250; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if (waitpid(pid, &status, WNOHANG) != 0)
                return;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }

    static bool ManagerRuns(Display* d)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found =
            XGetWindowProperty(d, DefaultRootWindow(d),
                               XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            count == 1;
        if (data)
            XFree(data);
        return found;
    }

    // argv[0] from PATH, its output discarded; display set when not empty.
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& display)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (display.empty() || std::string(*e).rfind("DISPLAY=", 0) != 0)
                env.push_back(*e);
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&files);
        return pid;
    }

    pid_t m_xvfb = 0, m_openbox = 0;
    std::string m_name;
};

struct Part
{
    const char* name;
    int x, y, width, height;
    bool primary;
    bool output; // the part takes the server's one output, as xrandr's first monitor does
};

// Monitors over the server's output for as long as this connection stays
// open: the server drops a client's monitors when it disconnects.
class Split
{
public:
    Split(const std::string& display, const std::vector<Part>& parts)
        : m_display(XOpenDisplay(display.c_str()))
    {
        if (!m_display)
            return;
        const Window root = DefaultRootWindow(m_display);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root);
        const RROutput output = res && res->noutput > 0 ? res->outputs[0] : None;
        if (res)
            XRRFreeScreenResources(res);
        for (const Part& p : parts)
        {
            XRRMonitorInfo* m = XRRAllocateMonitor(m_display, p.output ? 1 : 0);
            m->name = XInternAtom(m_display, p.name, False);
            m->primary = p.primary;
            m->x = p.x;
            m->y = p.y;
            m->width = p.width;
            m->height = p.height;
            m->mwidth = p.width / 4;
            m->mheight = p.height / 4;
            if (p.output)
                m->outputs[0] = output;
            XRRSetMonitor(m_display, root, m);
            m_names.push_back(m->name);
            XRRFreeMonitors(m);
        }
        XSync(m_display, False);
    }
    ~Split()
    {
        if (!m_display)
            return;
        for (Atom name : m_names)
            XRRDeleteMonitor(m_display, DefaultRootWindow(m_display), name);
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }
    Split(const Split&) = delete;
    Split& operator=(const Split&) = delete;

    // The monitors as any client now sees them.
    int Count() const
    {
        int n = 0;
        if (XRRMonitorInfo* m = XRRGetMonitors(m_display, DefaultRootWindow(m_display), True, &n))
            XRRFreeMonitors(m);
        return n;
    }

private:
    Display* m_display;
    std::vector<Atom> m_names;
};

const std::vector<Part> kHalves = {{"left", 0, 0, 720, 900, true, true},
                                   {"right", 720, 0, 720, 900, false, false}};

class MainDisplay : public SystemCalls
{
protected:
    void SetUp() override
    {
        if (m_server.Name().empty())
            GTEST_SKIP() << "no Xvfb with openbox could be started";
        SystemCalls::SetUp();
    }
    PrivateServer m_server;
};

TEST_F(MainDisplay, SizeAndCurrentModeAreThePrimaryMonitors)
{
    EnvGuard env;
    env.Set("DISPLAY", m_server.Name());
    const std::string modes = Sys("getDisplayModes");
    EXPECT_EQ(IntRows(modes), (std::vector<std::vector<int>>{{1440, 900, 32, 0}}));
    struct
    {
        const char* what;
        std::vector<Part> parts;
        int width, height; // of the main display
    } cases[] = {
        {"one output, not split", {}, 1440, 900},
        {"720 and 720, the first primary", kHalves, 720, 900},
        {"1000 and 440, the second primary",
         {{"left", 0, 0, 1000, 900, false, true}, {"right", 1000, 0, 440, 900, true, false}},
         440,
         900},
        {"1000 and 440, none primary: the first",
         {{"left", 0, 0, 1000, 900, false, true}, {"right", 1000, 0, 440, 900, false, false}},
         1000,
         900},
        {"500 above 400, the lower primary, no part with the output",
         {{"top", 0, 0, 1440, 500, false, false}, {"bottom", 0, 500, 1440, 400, true, false}},
         1440,
         400},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Split split(m_server.Name(), c.parts);
        if (!c.parts.empty())
        {
            ASSERT_GE(split.Count(), 2) << "the server took no monitors";
        }
        EXPECT_EQ(Sys("get_screenWidth"), std::to_string(c.width));
        EXPECT_EQ(Sys("get_screenHeight"), std::to_string(c.height));
        EXPECT_EQ(IntRows(Sys("getResolution")),
                  (std::vector<std::vector<int>>{{c.width, c.height, 32}}));
        // The modes stay the output's, among which setResolution chooses.
        EXPECT_EQ(Sys("getDisplayModes"), modes);
    }
}

// The output's picture shown at 1024x768 in the corner of the 1440x900
// screen (a mode this connection adds), for as long as it lives.
class SmallerPicture
{
public:
    explicit SmallerPicture(const std::string& display) : m_display(XOpenDisplay(display.c_str()))
    {
        if (!m_display)
            return;
        const Window root = DefaultRootWindow(m_display);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root);
        if (!res || res->noutput < 1 || res->ncrtc < 1)
        {
            if (res)
                XRRFreeScreenResources(res);
            return;
        }
        m_output = res->outputs[0];
        m_crtc = res->crtcs[0];
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, m_crtc))
        {
            m_before = crtc->mode;
            XRRFreeCrtcInfo(crtc);
        }
        XRRModeInfo* info = XRRAllocModeInfo("1024x768_test", 13);
        info->width = 1024;
        info->height = 768;
        info->dotClock = 63500000;
        info->hSyncStart = 1072;
        info->hSyncEnd = 1176;
        info->hTotal = 1328;
        info->vSyncStart = 771;
        info->vSyncEnd = 775;
        info->vTotal = 798;
        m_mode = XRRCreateMode(m_display, root, info);
        XRRFreeModeInfo(info);
        XRRAddOutputMode(m_display, m_output, m_mode);
        m_shown = XRRSetCrtcConfig(m_display, res, m_crtc, CurrentTime, 0, 0, m_mode, RR_Rotate_0, &m_output, 1) ==
                  RRSetConfigSuccess;
        XRRFreeScreenResources(res);
        XSync(m_display, False);
    }
    ~SmallerPicture()
    {
        if (!m_display)
            return;
        if (m_mode)
        {
            if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, DefaultRootWindow(m_display)))
            {
                XRRSetCrtcConfig(m_display, res, m_crtc, CurrentTime, 0, 0, m_before, RR_Rotate_0, &m_output, 1);
                XRRFreeScreenResources(res);
            }
            XRRDeleteOutputMode(m_display, m_output, m_mode);
            XRRDestroyMode(m_display, m_mode);
        }
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }
    SmallerPicture(const SmallerPicture&) = delete;
    SmallerPicture& operator=(const SmallerPicture&) = delete;

    bool Shown() const { return m_shown; }

private:
    Display* m_display;
    RROutput m_output = None;
    RRCrtc m_crtc = None;
    RRMode m_mode = None, m_before = None;
    bool m_shown = false;
};

// A server below RandR 1.5 lists no monitors: the size and the current mode
// are both the main output's picture (here smaller than the screen), and
// both the screen's where RandR tells nothing of outputs either.
TEST_F(MainDisplay, WithoutMonitorListsSizeAndModeStillAgree)
{
    EnvGuard env;
    env.Set("DISPLAY", m_server.Name());
    SmallerPicture picture(m_server.Name());
    ASSERT_TRUE(picture.Shown()) << "the server did not take the mode";
    Split split(m_server.Name(), kHalves);
    struct
    {
        const char* what;
        int randr; // the highest minor version used
        int width, height;
    } cases[] = {
        {"RandR 1.5: the primary monitor", -1, 720, 900},
        {"RandR 1.4: the main output's picture", 4, 1024, 768},
        {"RandR 1.2: the whole screen", 2, 1440, 900},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        platform::displaymodes::testing::LimitRandR(c.randr);
        EXPECT_EQ(Sys("get_screenWidth"), std::to_string(c.width));
        EXPECT_EQ(Sys("get_screenHeight"), std::to_string(c.height));
        EXPECT_EQ(IntRows(Sys("getResolution")), (std::vector<std::vector<int>>{{c.width, c.height, 32}}));
    }
    platform::displaymodes::testing::LimitRandR(-1);
}

// Halves away from zero, as shares of the display are rounded.
int Share(int percent, int whole)
{
    return static_cast<int>(std::lround(percent * whole / 100.0));
}

std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(200, 150).Script(script).End().Fws();
}

// Screens as users arrange them, each with its primary monitor.
struct Arrangement
{
    const char* what;
    std::vector<Part> parts;
    int x, y, width, height; // the primary monitor
};

const Arrangement kArrangements[] = {
    {"one plain monitor", {}, 0, 0, 1440, 900},
    {"720 and 720, the first primary", kHalves, 0, 0, 720, 900},
    {"720 and 720, the second primary with the output",
     {{"left", 0, 0, 720, 900, false, false}, {"right", 720, 0, 720, 900, true, true}},
     720,
     0,
     720,
     900},
    {"720 and 720, the second primary, the output on the first",
     {{"left", 0, 0, 720, 900, false, true}, {"right", 720, 0, 720, 900, true, false}},
     720,
     0,
     720,
     900},
    {"500 above 400, the lower primary of no output of its own",
     {{"top", 0, 0, 1440, 500, false, true}, {"bottom", 0, 500, 1440, 400, true, false}},
     0,
     500,
     1440,
     400},
    {"800x900 beside a primary 640x480",
     {{"tall", 0, 0, 800, 900, false, true}, {"short", 800, 0, 640, 480, true, false}},
     800,
     0,
     640,
     480},
};

// The private server, split as the arrangement says for as long as it lives.
class Arranged
{
public:
    Arranged(const PrivateServer& server, const Arrangement& a) : m_split(server.Name(), a.parts)
    {
        m_ok = a.parts.empty() || m_split.Count() >= 2;
    }
    bool Ok() const { return m_ok; }

private:
    Split m_split;
    bool m_ok = false;
};

int JsonInt(const std::string& text, const char* key)
{
    const std::string k = std::string("\"") + key + "\": ";
    const size_t at = text.find(k);
    return at == std::string::npos ? INT32_MIN : std::atoi(text.c_str() + at + k.size());
}

bool IsReposition(const std::string& line, int x, int y)
{
    return line.rfind("event onFormReposition ", 0) == 0 && JsonInt(line, "x") == x && JsonInt(line, "y") == y;
}

const char kWaitingMovie[] = "call [\"kro.Application.create\"]\nmark up\nsleep 120000\nquit 0\n";

// The real program on the private server, read back through a connection of
// the test's own to that server.
class MainDisplayForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (m_server.Name().empty())
            GTEST_SKIP() << "no Xvfb with openbox could be started";
        m_env.Set("DISPLAY", m_server.Name());
        m_screen = std::make_unique<e2e::x::Screen>();
        ASSERT_TRUE(m_screen->Ok());
    }

    // The bundle of the package, made to run on the private server.
    static void Make(e2e::Bundle& app, const std::string& package, const std::string& display)
    {
        std::string error;
        ASSERT_TRUE(app.Make(package, &error)) << error;
        app.SetEnv("DISPLAY", display);
    }
    // One form of the given title playing one movie.
    void MakeOneForm(e2e::Bundle& app, const std::string& form, const std::string& movie)
    {
        app.File("main.swf", Movie(movie));
        Make(app, R"({"forms": [{"name": "main", )" + form + R"(, "swf": {"file": "main.swf"}}]})", m_server.Name());
    }

    // The client windows with these titles, once the window manager has
    // mapped and placed them all; 0 for those that did not appear.
    std::vector<unsigned long> Windows(const std::vector<std::string>& titles)
    {
        std::vector<unsigned long> ids(titles.size());
        Eventually(
            [&]
            {
                for (size_t i = 0; i < titles.size(); ++i)
                    if (!(ids[i] = m_screen->Find(titles[i])))
                        return false;
                return true;
            });
        // Whatever start-up still does to the windows is done.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_screen->SyncWithManager();
        return ids;
    }

    // Moves the frame and waits until the form reported that place.
    static bool MoveAndHear(const e2e::x::Screen& screen, const e2e::LiveRun& run, unsigned long id, int x, int y)
    {
        screen.AskMoveResize(id, x, y, -1, -1);
        return Eventually(
            [&]
            {
                for (const std::string& line : run.Lines())
                    if (IsReposition(line, x, y))
                        return true;
                return false;
            });
    }

    // A move the program asked for (start-up's centring) is reported as the
    // form's place for a second, while the window manager may not have made
    // it: the tests move the form once that has passed.
    static void AfterStartUpMoves() { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); }

    PrivateServer m_server;
    EnvGuard m_env;
    std::unique_ptr<e2e::x::Screen> m_screen;
};

// A movie reads the System sizes and flips a point into screen space; a
// centred form in pixels, a centred one of half the display and one of half
// the display placed at a share of it land on the primary monitor,
// wherever it lies on the screen, and stay there after start-up.
TEST_F(MainDisplayForms, CentredAndShareSizedFormsUseThePrimaryMonitor)
{
    for (const Arrangement& c : kArrangements)
    {
        SCOPED_TRACE(c.what);
        Arranged arranged(m_server, c);
        ASSERT_TRUE(arranged.Ok()) << "the server took no monitors";

        e2e::Bundle app;
        app.File("main.swf", Movie(R"(call ["kro.System.create"]
mark width
call ["kro.System.get_screenWidth",0]
mark height
call ["kro.System.get_screenHeight",0]
mark mode
call ["kro.System.getResolution",0]
convert 10 20 5 4
convert 0 0 1 4
convert 0 0 1 5
mark up
sleep 120000
quit 0
)"));
        app.File("form.swf", Movie("mark up\n"));
        Make(app, R"({"forms": [
  {"name": "main", "title": "Centred", "centre": 1, "width": 300, "height": 200,
   "swf": {"file": "main.swf"}},
  {"name": "half", "title": "Half", "centre": 1, "sizeUnit": 1, "width": 50, "height": 50,
   "swf": {"file": "form.swf"}},
  {"name": "placed", "title": "Placed", "sizeUnit": 1, "positionUnit": 1, "x": 10, "y": 20,
   "width": 50, "height": 50, "swf": {"file": "form.swf"}}]})",
             m_server.Name());

        e2e::LiveRun run(app, 90000);
        const bool up = run.WaitFor("mark up", 3, 60000);
        const std::vector<unsigned long> ids = Windows({"Centred", "Half", "Placed"});
        e2e::x::WindowState windows[3];
        for (int i = 0; i < 3; ++i)
            windows[i] = m_screen->Read(ids[i]);
        m_screen->AskClose(ids[0]);
        const e2e::Result r = run.Finish();
        ASSERT_TRUE(up) << r.Describe();
        ASSERT_FALSE(r.timedOut) << r.Describe();
        EXPECT_EQ(r.status, 0) << r.Describe();

        const auto answers = r.Answers();
        EXPECT_EQ(answers.at("width"), std::to_string(c.width)) << r.Describe();
        EXPECT_EQ(answers.at("height"), std::to_string(c.height)) << r.Describe();
        EXPECT_EQ(IntRows(answers.at("mode")),
                  (std::vector<std::vector<int>>{{c.width, c.height, 32}}));
        const e2e::x::WindowState& centred = windows[0];
        ASSERT_TRUE(centred.found) << r.Describe();
        // Both screen spaces count from the main display: screen space up
        // from its bottom left corner, flipped screen space down from its
        // top left; the plug-in's origin is the client window's.
        const int left = centred.x - c.x, below = centred.y - c.y;
        EXPECT_EQ(r.Starting("point "),
                  (std::vector<std::string>{"point 5 4 1 10 " + std::to_string(c.height - 20),
                                            "point 1 4 1 " + std::to_string(left) + " " +
                                                std::to_string(c.height - below),
                                            "point 1 5 1 " + std::to_string(left) + " " + std::to_string(below)}))
            << centred.Describe();

        EXPECT_EQ(centred.width, 300);
        EXPECT_EQ(centred.height, 200);
        EXPECT_EQ(centred.OuterX(), c.x + c.width / 2 - centred.OuterWidth() / 2)
            << centred.Describe();
        EXPECT_EQ(centred.OuterY(), c.y + c.height / 2 - centred.OuterHeight() / 2)
            << centred.Describe();

        const e2e::x::WindowState& half = windows[1];
        ASSERT_TRUE(half.found);
        EXPECT_EQ(half.OuterWidth(), Share(50, c.width)) << half.Describe();
        EXPECT_EQ(half.OuterHeight(), Share(50, c.height)) << half.Describe();
        EXPECT_EQ(half.OuterX(), c.x + c.width / 2 - half.OuterWidth() / 2) << half.Describe();
        EXPECT_EQ(half.OuterY(), c.y + c.height / 2 - half.OuterHeight() / 2) << half.Describe();

        const e2e::x::WindowState& placed = windows[2];
        ASSERT_TRUE(placed.found);
        EXPECT_EQ(placed.OuterWidth(), Share(50, c.width)) << placed.Describe();
        EXPECT_EQ(placed.OuterHeight(), Share(50, c.height)) << placed.Describe();
        EXPECT_EQ(placed.OuterX(), c.x + Share(10, c.width)) << placed.Describe();
        EXPECT_EQ(placed.OuterY(), c.y + Share(20, c.height)) << placed.Describe();
    }
}

// A form moved to each edge of the primary monitor hears of that edge and
// of no other, wherever the primary lies on the screen.
TEST_F(MainDisplayForms, HitEventsFireAtThePrimaryMonitorsOwnEdges)
{
    for (const Arrangement& c : kArrangements)
    {
        SCOPED_TRACE(c.what);
        Arranged arranged(m_server, c);
        ASSERT_TRUE(arranged.Ok()) << "the server took no monitors";

        e2e::Bundle app;
        MakeOneForm(app, R"("title": "Edges", "centre": 1, "width": 240, "height": 160)", kWaitingMovie);
        e2e::LiveRun run(app, 90000);
        const bool up = run.WaitFor("mark up", 1, 60000);
        const unsigned long id = Windows({"Edges"})[0];
        const e2e::x::WindowState w = m_screen->Read(id);
        struct Target
        {
            const char* edge;
            int x, y;
        };
        const int midX = c.x + c.width / 2 - w.OuterWidth() / 2, midY = c.y + c.height / 2 - w.OuterHeight() / 2;
        const Target targets[] = {
            {"onLeftHit", c.x, midY},
            {"onTopHit", midX, c.y},
            {"onRightHit", c.x + c.width - w.OuterWidth(), midY},
            {"onBottomHit", midX, c.y + c.height - w.OuterHeight()},
            {"", midX, midY},
        };
        AfterStartUpMoves();
        for (const Target& t : targets)
            MoveAndHear(*m_screen, run, id, t.x, t.y);
        // The hit events a move sends follow its report at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_screen->AskClose(id);
        const e2e::Result r = run.Finish();
        ASSERT_TRUE(up) << r.Describe();
        ASSERT_TRUE(w.found) << r.Describe();
        for (const Target& t : targets)
        {
            SCOPED_TRACE(std::string("to ") + std::to_string(t.x) + "," + std::to_string(t.y));
            // The events after the last report of this place, up to the next report.
            int at = -1;
            for (int i = 0; i < static_cast<int>(r.transcript.size()); ++i)
                if (IsReposition(r.transcript[i], t.x, t.y))
                    at = i;
            ASSERT_GE(at, 0) << r.Describe();
            std::vector<std::string> hits;
            for (size_t i = static_cast<size_t>(at) + 1; i < r.transcript.size(); ++i)
            {
                const std::string& line = r.transcript[i];
                if (line.rfind("event onFormReposition ", 0) == 0)
                    break;
                if (line.rfind("event on", 0) == 0 && line.find("Hit ") != std::string::npos)
                    hits.push_back(line.substr(6, line.find(' ', 6) - 6));
            }
            EXPECT_EQ(hits, *t.edge ? std::vector<std::string>{t.edge} : std::vector<std::string>()) << r.Describe();
        }
    }
}

// A user's drag sends tens of moves a second: none of them opens an X
// connection.
TEST_F(MainDisplayForms, MovesOpenNoConnection)
{
    Arranged arranged(m_server, kArrangements[3]);
    ASSERT_TRUE(arranged.Ok()) << "the server took no monitors";
    e2e::Bundle app;
    MakeOneForm(app, R"("title": "Dragged", "centre": 1, "width": 240, "height": 160)", kWaitingMovie);
    const std::string opens = app.Dir() + "/x-opens";
    app.SetEnv("KRO_TEST_X_OPENS", opens);

    e2e::LiveRun run(app, 120000);
    const bool up = run.WaitFor("mark up", 1, 60000);
    const unsigned long id = Windows({"Dragged"})[0];
    AfterStartUpMoves();
    const std::string before = e2e::Tool({"cat", opens});
    int reported = 0;
    for (int i = 0; i < 100; ++i)
        if (MoveAndHear(*m_screen, run, id, 800 + 3 * i, 100 + 2 * i))
            ++reported;
    const std::string after = e2e::Tool({"cat", opens});
    m_screen->AskClose(id);
    const e2e::Result r = run.Finish();
    ASSERT_TRUE(up) << r.Describe();
    EXPECT_EQ(reported, 100) << r.Describe();
    EXPECT_EQ(before, "open " + m_server.Name() + "\n") << "one kept connection from start-up on";
    EXPECT_EQ(after, before);
}

// When the display layer cannot open a connection of its own, the toolkit's
// connection answers: forms are still sized and centred on the primary
// monitor, and the movie reads its size, never 0x0.
TEST_F(MainDisplayForms, WithoutAConnectionOfItsOwnTheToolkitsAnswers)
{
    const Arrangement& c = kArrangements[3];
    Arranged arranged(m_server, c);
    ASSERT_TRUE(arranged.Ok()) << "the server took no monitors";
    e2e::Bundle app;
    MakeOneForm(app, R"("title": "Half", "centre": 1, "sizeUnit": 1, "width": 50, "height": 50)",
                R"(call ["kro.System.create"]
mark width
call ["kro.System.get_screenWidth",0]
mark height
call ["kro.System.get_screenHeight",0]
mark up
sleep 120000
quit 0
)");
    const std::string opens = app.Dir() + "/x-opens";
    app.SetEnv("KRO_TEST_X_OPENS", opens);
    app.SetEnv("KRO_TEST_X_OPEN_FAILS", "1");

    e2e::LiveRun run(app, 90000);
    const bool up = run.WaitFor("mark up", 1, 60000);
    const unsigned long id = Windows({"Half"})[0];
    const e2e::x::WindowState half = m_screen->Read(id);
    m_screen->AskClose(id);
    const e2e::Result r = run.Finish();
    ASSERT_TRUE(up) << r.Describe();
    EXPECT_NE(e2e::Tool({"cat", opens}), "") << "the opens were tried and failed";
    const auto answers = r.Answers();
    EXPECT_EQ(answers.at("width"), std::to_string(c.width)) << r.Describe();
    EXPECT_EQ(answers.at("height"), std::to_string(c.height)) << r.Describe();
    ASSERT_TRUE(half.found) << r.Describe();
    EXPECT_EQ(half.OuterWidth(), Share(50, c.width)) << half.Describe();
    EXPECT_EQ(half.OuterHeight(), Share(50, c.height)) << half.Describe();
    EXPECT_EQ(half.OuterX(), c.x + c.width / 2 - half.OuterWidth() / 2) << half.Describe();
    EXPECT_EQ(half.OuterY(), c.y + c.height / 2 - half.OuterHeight() / 2) << half.Describe();
}
} // namespace
