// kro.Input.Mouse on a real form window, read back on a connection of the
// test's own to the X server.
#pragma once

#include "flashhost/flashhost.h"
#include "harness.h"
#include "modules/input/kroinput.h"
#include "realform.h"
#include "standin.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The X server's own view, not the program's connection.
class Server
{
public:
    // Where the toolkit reaches the server through a relay, the server itself.
    Server() : m_dpy(XOpenDisplay(std::getenv("KRO_TEST_SERVER_DISPLAY"))) {}
    ~Server()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }
    explicit operator bool() const { return m_dpy != nullptr; }

    wxPoint Pointer()
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_dpy, DefaultRootWindow(m_dpy), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }
    void Warp(wxPoint p)
    {
        XWarpPointer(m_dpy, None, DefaultRootWindow(m_dpy), 0, 0, 0, 0, p.x, p.y);
        XSync(m_dpy, False);
    }
    // Where the window's corner is on the screen.
    wxPoint Origin(unsigned long window)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_dpy, window, DefaultRootWindow(m_dpy), 0, 0, &x, &y, &child);
        return {x, y};
    }

private:
    Display* m_dpy;
};

inline std::string Xy(wxPoint p) { return "[ " + std::to_string(p.x) + ", " + std::to_string(p.y) + " ]"; }

// Away from the form, which lies at (100, 100).
inline const wxPoint kAway(1200, 700);

class MouseModule : public ::testing::Test
{
protected:
    TempDir dir;
    Transcript transcript{dir.file("transcript.txt")};
    std::unique_ptr<CommandHarness> h;
    Server server;
    RealForm* main = nullptr;
    std::string id;

    void SetUp() override
    {
        ASSERT_TRUE(server);
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroInput::GetModule()});
        main = new RealForm(0, "main");
        wxTheApp->SetTopWindow(main);
        ASSERT_TRUE(PumpFor([&] { return main->IsShownOnScreen(); }));
        // The plug-in has drawn once, so it takes events.
        ASSERT_TRUE(transcript.WaitFor("draw", 5000, true));
        id = h->Call(R"(["kro.Input.Mouse.create"])"); // ids go on across the module's restarts
        ASSERT_GE(std::atoi(id.c_str()), 0) << id;
        server.Warp(kAway);
    }
    void TearDown() override
    {
        wxTheApp->SetTopWindow(nullptr);
        DestroyAllWindows();
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }

    std::string Mouse(const std::string& command, const std::string& args = "")
    {
        return h->Call("[\"kro.Input.Mouse." + command + "\"," + id + (args.empty() ? "" : ",") + args + "]");
    }
    wxPoint Client() { return server.Origin(XidOf(main)); }

    // The presses and releases the plug-in got: "down x y button".
    std::vector<std::string> Buttons()
    {
        std::vector<std::string> out;
        for (const std::string& line : transcript.Lines())
            if (line.rfind("mouse down ", 0) == 0 || line.rfind("mouse up ", 0) == 0)
                out.push_back(line.substr(6, line.rfind(' ') - 6));
        return out;
    }
    bool ButtonsBecome(const std::vector<std::string>& expected)
    {
        const bool ok = PumpFor([&] { return Buttons() == expected; }, 3000);
        if (!ok)
            for (const std::string& line : transcript.Lines())
                if (line.rfind("mouse", 0) == 0 || line.rfind("setwindow", 0) == 0)
                    ADD_FAILURE() << line;
        return ok;
    }
};
