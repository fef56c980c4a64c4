// The main display on a screen split into monitors, as `xrandr --setmonitor`
// splits one output's picture: kro.System's sizes and current mode are the
// primary monitor's, and forms are centred and sized on it, in the real
// program. The tests run an X server of their own, so the split reaches no
// other test's display.
#include "syscalls.h"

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
#include <cstdlib>
#include <functional>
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

// Halves away from zero, as shares of the display are rounded.
int Share(int percent, int whole)
{
    return static_cast<int>(std::lround(percent * whole / 100.0));
}

std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(200, 150).Script(script).End().Fws();
}

// A movie reads the System sizes; a centred form in pixels, a centred one
// of half the display and one of half the display placed at a share of it
// land on the primary monitor, wherever it lies on the screen.
TEST(MainDisplayForms, CentredAndShareSizedFormsUseThePrimaryMonitor)
{
    PrivateServer server;
    if (server.Name().empty())
        GTEST_SKIP() << "no Xvfb with openbox could be started";
    struct
    {
        const char* what;
        std::vector<Part> parts;
        int x, y, width, height; // the primary monitor
    } cases[] = {
        {"720 and 720, the first primary", kHalves, 0, 0, 720, 900},
        {"720 and 720, the second primary with the output",
         {{"left", 0, 0, 720, 900, false, false}, {"right", 720, 0, 720, 900, true, true}},
         720,
         0,
         720,
         900},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Split split(server.Name(), c.parts);
        ASSERT_GE(split.Count(), 2) << "the server took no monitors";

        e2e::Bundle app;
        app.File("main.swf", Movie(R"(call ["kro.System.create"]
mark width
call ["kro.System.get_screenWidth",0]
mark height
call ["kro.System.get_screenHeight",0]
mark mode
call ["kro.System.getResolution",0]
mark up
sleep 120000
quit 0
)"));
        app.File("form.swf", Movie("mark up\n"));
        std::string error;
        ASSERT_TRUE(app.Make(R"({"forms": [
  {"name": "main", "title": "Centred", "centre": 1, "width": 300, "height": 200,
   "swf": {"file": "main.swf"}},
  {"name": "half", "title": "Half", "centre": 1, "sizeUnit": 1, "width": 50, "height": 50,
   "swf": {"file": "form.swf"}},
  {"name": "placed", "title": "Placed", "sizeUnit": 1, "positionUnit": 1, "x": 10, "y": 20,
   "width": 50, "height": 50, "swf": {"file": "form.swf"}}]})",
                             &error))
            << error;
        app.SetEnv("DISPLAY", server.Name());

        EnvGuard env;
        env.Set("DISPLAY", server.Name());
        e2e::x::Screen screen;
        ASSERT_TRUE(screen.Ok());
        e2e::LiveRun run(app, 90000);
        const bool up = run.WaitFor("mark up", 3, 60000);
        const char* titles[] = {"Centred", "Half", "Placed"};
        unsigned long ids[3] = {};
        // The window manager maps and places the last windows.
        Eventually(
            [&]
            {
                for (int i = 0; i < 3; ++i)
                    if (!(ids[i] = screen.Find(titles[i])))
                        return false;
                return true;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        screen.SyncWithManager();
        e2e::x::WindowState windows[3];
        for (int i = 0; i < 3; ++i)
            windows[i] = screen.Read(ids[i]);
        screen.AskClose(ids[0]);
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
} // namespace
