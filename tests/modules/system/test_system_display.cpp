// kro.System's displays against the test X server: a mode that the test
// adds over its own connection (kept open, so the mode stays) shows in the
// mode list, setResolution switches to it and back, and the sizes follow.
#include "syscalls.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
struct Size
{
    int width = 0, height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

// The server as a separate client sees it.
class Observer
{
public:
    Observer() : m_display(XOpenDisplay(nullptr)) {}
    ~Observer()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }

    // The output that shows the picture (the test server has one) and its CRTC.
    RROutput Output(RRCrtc* crtc = nullptr) const
    {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root());
        RROutput found = None;
        for (int i = 0; i < res->noutput && found == None; ++i)
        {
            XRROutputInfo* info = XRRGetOutputInfo(m_display, res, res->outputs[i]);
            if (info && info->crtc != None)
            {
                found = res->outputs[i];
                if (crtc)
                    *crtc = info->crtc;
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(res);
        return found;
    }

    Size ModeSize() const
    {
        RRCrtc crtc = None;
        Output(&crtc);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root());
        XRRCrtcInfo* info = XRRGetCrtcInfo(m_display, res, crtc);
        const Size size{static_cast<int>(info->width), static_cast<int>(info->height)};
        XRRFreeCrtcInfo(info);
        XRRFreeScreenResources(res);
        return size;
    }

    int BitsPerPixel() const
    {
        int count = 0, bits = 0;
        XPixmapFormatValues* formats = XListPixmapFormats(m_display, &count);
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == DefaultDepth(m_display, DefaultScreen(m_display)))
                bits = formats[i].bits_per_pixel;
        XFree(formats);
        return bits;
    }

private:
    Display* m_display;
};

// A 60 Hz mode on the output, for as long as this connection stays open.
class AddedMode
{
public:
    AddedMode(const Observer& x, int width, int height) : m_x(x), m_output(x.Output())
    {
        XRRModeInfo mode{};
        mode.width = width;
        mode.height = height;
        mode.hSyncStart = width + 48;
        mode.hSyncEnd = width + 80;
        mode.hTotal = width + 160;
        mode.vSyncStart = height + 3;
        mode.vSyncEnd = height + 7;
        mode.vTotal = height + 30;
        mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * 60;
        const std::string name =
            "kro-test-" + std::to_string(getpid()) + "-" + std::to_string(width);
        std::vector<char> bytes(name.begin(), name.end());
        mode.name = bytes.data();
        mode.nameLength = static_cast<unsigned>(name.size());
        m_mode = XRRCreateMode(x.display(), x.root(), &mode);
        XRRAddOutputMode(x.display(), m_output, m_mode);
        XSync(x.display(), False);
    }
    ~AddedMode()
    {
        XRRDeleteOutputMode(m_x.display(), m_output, m_mode);
        XRRDestroyMode(m_x.display(), m_mode);
        XSync(m_x.display(), False);
    }

private:
    const Observer& m_x;
    RROutput m_output;
    RRMode m_mode = None;
};

class Displays : public SystemCalls
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !m_x.display())
            GTEST_SKIP() << "no X display (scripts/test starts one)";
        SystemCalls::SetUp();
        m_original = m_x.ModeSize();
    }
    void TearDown() override
    {
        // Whatever happened, the display goes back for the tests after this one.
        if (m_x.display() && !(m_x.ModeSize() == m_original))
            Sys("setResolution", "0,0,0,0");
        SystemCalls::TearDown();
    }
    Observer m_x;
    Size m_original;
};

TEST_F(Displays, AddedModeIsListedAndTakenAndLeft)
{
    const int bits = m_x.BitsPerPixel();
    const Size screen{DisplayWidth(m_x.display(), 0), DisplayHeight(m_x.display(), 0)};
    EXPECT_EQ(Sys("get_screenWidth"), std::to_string(screen.width));
    EXPECT_EQ(Sys("get_screenHeight"), std::to_string(screen.height));
    EXPECT_EQ(IntRows(Sys("getResolution")),
              (std::vector<std::vector<int>>{{m_original.width, m_original.height, bits}}));

    const Size added = m_original == Size{1024, 768} ? Size{800, 600} : Size{1024, 768};
    const std::vector<int> addedMode = {added.width, added.height, bits, 60};
    const std::string w = std::to_string(added.width), h = std::to_string(added.height);
    const auto listedBefore = IntRows(Sys("getDisplayModes"));
    const auto before = std::count(listedBefore.begin(), listedBefore.end(), addedMode);
    {
        AddedMode mode(m_x, added.width, added.height);
        const auto modes = IntRows(Sys("getDisplayModes"));
        EXPECT_EQ(std::count(modes.begin(), modes.end(), addedMode), before + 1)
            << Sys("getDisplayModes");
        const bool currentListed = std::any_of(modes.begin(), modes.end(),
                                               [&](const std::vector<int>& m) {
                                                   return m.size() == 4 &&
                                                          m[0] == m_original.width &&
                                                          m[1] == m_original.height && m[2] == bits;
                                               });
        EXPECT_TRUE(currentListed) << Sys("getDisplayModes");

        struct
        {
            std::string arguments;
            std::string answer;
            Size after;
        } cases[] = {
            {"1,1,0,0", "false", m_original},             // no such mode
            {w + "," + h + ",16,0", "false", m_original}, // the depth cannot change
            {w + "," + h + ",0,75", "false", m_original}, // no such rate
            {w + "," + h + ",0,0", "true", added},        // any rate
            {"0,0,0,0", "true", m_original},              // back to where it was
            {w + "," + h + "," + std::to_string(bits) + ",60", "true", added},
            {w + "," + h + ",0,0", "true", added}, // already there
            {"0,0,0,0", "true", m_original},
            {"\"" + w + "\",\"" + h + "\",null,false", "true",
             added},                                  // numbers as other JSON values
            {"null,[],{},\"x\"", "true", m_original}, // all zero: back again
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Sys("setResolution", c.arguments), "\"" + c.answer + "\"") << c.arguments;
            EXPECT_EQ(m_x.ModeSize(), c.after) << c.arguments;
        }

        ASSERT_EQ(Sys("setResolution", w + "," + h + ",0,0"), "\"true\"");
        // The screen is that size for every client now, and the commands say so.
        Observer fresh;
        EXPECT_EQ(DisplayWidth(fresh.display(), 0), added.width);
        EXPECT_EQ(Sys("get_screenWidth"), w);
        EXPECT_EQ(Sys("get_screenHeight"), h);
        EXPECT_EQ(IntRows(Sys("getResolution")),
                  (std::vector<std::vector<int>>{{added.width, added.height, bits}}));
        EXPECT_EQ(Sys("setResolution", "0,0,0,0"), "\"true\"");
        EXPECT_EQ(m_x.ModeSize(), m_original);
    }
    // The list follows the server: the mode has gone again.
    const auto modes = IntRows(Sys("getDisplayModes"));
    EXPECT_EQ(std::count(modes.begin(), modes.end(), addedMode), before);
}
} // namespace
