// kro.Clipboard on the test display: the clipboard read and written by
// xclip from outside, the shortcuts seen by a plain X window, a real text
// field and the stand-in plug-in.
#include "flashhost/flashhost.h"
#include "harness.h"
#include "modules/clipboard/kroclipboard.h"
#include "realform.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

namespace
{
// Drives the clipboard commands through the harness and checks their effect from outside the
// program. Reads go through an xclip child on a worker thread while the main thread pumps events,
// since this process may itself own the clipboard and must answer the request. A second xclip
// plays a foreign owner, and a window on its own X connection records the keys that the shortcuts
// send. Effects arrive through the X server, so the tests poll for them with PumpFor. The
// clipboard is shared by the whole display, so the fixture clears it after each test.
struct ToolResult
{
    // Stays -1 when the command could not be started or did not exit normally.
    int status = -1;
    std::string out;
};

// Runs a command while this thread keeps serving the display (xclip asks us
// for the clipboard's content and waits for the answer).
ToolResult RunServing(const std::string& command)
{
    ToolResult r;
    // Atomic because the worker sets it while the main thread polls it.
    std::atomic<bool> done{false};
    std::thread t(
        [&]
        {
            // The five-second limit ends an xclip that gets no answer, so the worker finishes well
            // within the ten seconds of pumping below.
            FILE* p = popen(("timeout 5 " + command + " 2>/dev/null").c_str(), "r");
            if (p)
            {
                char buf[4096];
                size_t n;
                while ((n = fread(buf, 1, sizeof buf, p)) > 0)
                    r.out.append(buf, n);
                const int status = pclose(p);
                r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Set last, after both the output and the status are stored.
            done = true;
        });
    PumpFor([&] { return done.load(); }, 10000);
    // The join comes before r is returned, even if the pumping timed out, because the worker
    // writes to r by reference.
    t.join();
    return r;
}

// What the clipboard holds as that target; none when nobody offers it.
std::optional<std::string> Clipboard(const std::string& target = "UTF8_STRING")
{
    const ToolResult r = RunServing("xclip -selection clipboard -o -t " + target);
    // A failed request becomes nullopt, which keeps "nobody offers this target" apart from an
    // owner offering an empty text.
    if (r.status != 0)
        return std::nullopt;
    return r.out;
}

// Each check runs a fresh xclip and compares its whole output as UTF8_STRING. Passing nullopt
// waits for the clipboard to have no such content.
bool ClipboardBecomes(const std::optional<std::string>& expected, int timeoutMs = 3000)
{
    return PumpFor([&] { return Clipboard() == expected; }, timeoutMs);
}

// Another program that owns the clipboard until it loses it.
class OutsideOwner
{
public:
    // Forks an xclip that reads the text from a pipe as its standard input. With -quiet it stays
    // in the foreground, so m_pid remains the process that owns the clipboard. The constructor
    // returns before xclip has taken ownership, so callers wait with ClipboardBecomes before they
    // rely on it.
    explicit OutsideOwner(const std::string& text)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(fds[0], 0);
            // The child must drop its copy of the write end, or its standard input would never
            // reach end of file.
            close(fds[1]);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execlp("xclip", "xclip", "-selection", "clipboard", "-i", "-quiet", static_cast<char*>(nullptr));
            // Reached only when xclip could not be started. _exit skips the exit handlers and
            // buffered output that the child inherited from the test process.
            _exit(127);
        }
        close(fds[0]);
        if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "writing to xclip";
        // Closing the last write end is what tells xclip that the text is complete.
        close(fds[1]);
    }
    ~OutsideOwner()
    {
        if (Running())
            kill(m_pid, SIGTERM);
        // Collects the child after the signal so that no zombie is left. One already collected by
        // Running must not be waited for again.
        if (m_pid > 0 && !m_reaped)
            waitpid(m_pid, nullptr, 0);
    }
    // Asks without blocking whether the child has ended. The call that finds it ended also reaps
    // it, and m_reaped remembers that, because the system may give the same number to another
    // process afterwards.
    bool Running()
    {
        if (m_pid <= 0 || m_reaped)
            return false;
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_reaped = true;
        return !m_reaped;
    }

private:
    // Stays -1 when there is no child. Running tests for this first, which matters because kill
    // with -1 would signal every process it may reach.
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// True only when xdotool exits with 0 within ten seconds. A timeout or a missing tool counts as
// failure.
bool Xdo(const std::string& args) { return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

class ClipboardTest : public ::testing::Test
{
protected:
    CommandHarness h{{kroClipboard::GetModule()}};

    std::string Call(const std::string& json) { return h.Call(json); }
    void TearDown() override
    {
        // Without this, a text copied by one test could satisfy the check of the next.
        Call(R"(["kro.Clipboard.clear"])");
        DestroyAllWindows();
    }
};

// Shows bytes as hex so that encoding differences are readable in a failure: "\xc3\xbc" becomes
// "c3bc". No content gives "(none)", while an empty text gives an empty string.
std::string Hex(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return "(none)";
    std::string out;
    char b[4];
    // Unsigned, since a negative char would be widened with leading f digits and 0xc3 would no
    // longer print as "c3".
    for (unsigned char c : *bytes)
    {
        snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}
} // namespace

TEST_F(ClipboardTest, CopyStringPutsTheTextsBytesOnTheClipboard)
{
    struct Case
    {
        const char* call;
        std::string utf8;                  // as UTF8_STRING
        std::optional<std::string> latin1; // as STRING, when Latin-1 holds it
    } cases[] = {
        {R"(["kro.Clipboard.copyString","Gr\u00fc\u00dfe"])", "Gr\xc3\xbc\xc3\x9f" "e", std::string("Gr\xfc\xdf" "e")},
        {R"(["kro.Clipboard.copyString","plain"])", "plain", std::string("plain")},
        {R"(["kro.Clipboard.copyString","\u20ac 5\n\ttab"])", "\xe2\x82\xac 5\n\ttab", std::nullopt},
        {R"(["kro.Clipboard.copyString","first","second",3])", "first", std::string("first")},
        // Any JSON value: its JSON text; null is the empty text.
        {R"(["kro.Clipboard.copyString",42])", "42", std::string("42")},
        {R"(["kro.Clipboard.copyString",[1,"a"]])", "[ 1, \"a\" ]", std::string("[ 1, \"a\" ]")},
        {R"(["kro.Clipboard.copyString",null])", "", std::string("")},
    };
    for (const Case& c : cases)
    {
        // The reply is the JSON text of an empty string, hence the two quotes.
        EXPECT_EQ(Call(c.call), "\"\"") << c.call;
        EXPECT_EQ(Hex(Clipboard()), Hex(c.utf8)) << c.call;
        // The euro sign is not in Latin-1, so for that case nothing is asked about STRING.
        if (c.latin1)
        {
            EXPECT_EQ(Hex(Clipboard("STRING")), Hex(c.latin1)) << c.call;
        }
    }
    const std::optional<std::string> targets = Clipboard("TARGETS");
    ASSERT_TRUE(targets);
    // The newline put in front lets the first line match too. Searching with newlines on both
    // sides keeps STRING from matching inside UTF8_STRING.
    EXPECT_NE(("\n" + *targets).find("\nUTF8_STRING\n"), std::string::npos) << *targets;
    EXPECT_NE(("\n" + *targets).find("\nSTRING\n"), std::string::npos) << *targets;
}

TEST_F(ClipboardTest, ClearEmptiesOursAndAnotherProgramsClipboard)
{
    Call(R"(["kro.Clipboard.copyString","ours"])");
    ASSERT_EQ(Clipboard(), "ours");
    EXPECT_EQ(Call(R"(["kro.Clipboard.clear"])"), "\"\"");
    EXPECT_EQ(Clipboard(), std::nullopt);
    EXPECT_EQ(Clipboard("STRING"), std::nullopt);

    OutsideOwner other("theirs");
    ASSERT_TRUE(ClipboardBecomes(std::string("theirs")));
    EXPECT_EQ(Call(R"(["kro.Clipboard.clear",1,"x"])"), "\"\"");
    EXPECT_EQ(Clipboard(), std::nullopt);
    // A foreground xclip exits once it loses the selection, so its end shows that ownership was
    // taken away and not merely that reading failed.
    EXPECT_TRUE(PumpFor([&] { return !other.Running(); })) << "the other program lost the clipboard";
}

TEST_F(ClipboardTest, CopyStringWithoutTextLeavesTheClipboardAlone)
{
    OutsideOwner other("keep");
    ASSERT_TRUE(ClipboardBecomes(std::string("keep")));
    EXPECT_EQ(Call(R"(["kro.Clipboard.copyString"])"), "\"\"");
    EXPECT_EQ(Clipboard(), "keep");
    EXPECT_TRUE(other.Running());
    // And our own text stays too.
    Call(R"(["kro.Clipboard.copyString","mine"])");
    // Waits until the first owner is gone, so that the next check concerns the program's own text.
    EXPECT_TRUE(PumpFor([&] { return !other.Running(); }));
    Call(R"(["kro.Clipboard.copyString"])");
    EXPECT_EQ(Clipboard(), "mine");
}

// Asynchronous calls run on the command thread; the clipboard work is handed to the main thread.
TEST_F(ClipboardTest, AsynchronousCallsReachTheClipboard)
{
    h.CallAsync(R"(["kro.Clipboard.copyString","from the queue"])");
    EXPECT_TRUE(ClipboardBecomes(std::string("from the queue")));
    h.CallAsync(R"(["kro.Clipboard.clear"])");
    EXPECT_TRUE(ClipboardBecomes(std::nullopt));
    // Neither call may report anything back as an event.
    EXPECT_TRUE(h.Events().empty());
}

namespace
{
// A bare X window with the keyboard focus, recording its key events.
class KeyWindow
{
public:
    // Opens its own connection to the display, so its key events wait in a queue that the
    // toolkit's event loop does not read.
    KeyWindow()
    {
        m_display = XOpenDisplay(nullptr);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 50, 50, 200, 100, 0, 0, 0);
        XStoreName(m_display, m_window, "key window");
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    ~KeyWindow()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    // Activates the window through the window manager, then sets the focus again on every poll
    // until the server reports it here. A single request could be overtaken by a focus change
    // still under way.
    bool Focus()
    {
        Xdo("windowactivate --sync " + std::to_string(m_window));
        return PumpFor(
            [&]
            {
                XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
                XSync(m_display, False);
                Window focus;
                int revert;
                XGetInputFocus(m_display, &focus, &revert);
                return focus == m_window;
            });
    }
    // "press Control_L" ... for the events that came within the time.
    std::vector<std::string> Keys(size_t count, int timeoutMs = 3000)
    {
        PumpFor(
            [&]
            {
                // Drains everything that is queued. Events other than keys, such as the window
                // being mapped, are dropped.
                while (XPending(m_display))
                {
                    XEvent e;
                    XNextEvent(m_display, &e);
                    if (e.type != KeyPress && e.type != KeyRelease)
                        continue;
                    // Group 0 and level 0 give the unshifted name of the key, so the result is "c"
                    // whatever modifiers are held.
                    const KeySym sym = XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(e.xkey.keycode), 0, 0);
                    const char* name = XKeysymToString(sym);
                    m_keys.push_back(std::string(e.type == KeyPress ? "press " : "release ") + (name ? name : "?"));
                }
                // Enough events end the wait, but surplus ones already read are returned too, so
                // an extra key makes the caller's comparison fail. After a timeout the caller gets
                // whatever came.
                return m_keys.size() >= count;
            },
            timeoutMs);
        std::vector<std::string> out;
        // Leaves m_keys empty, so the next call reports only newer events.
        out.swap(m_keys);
        return out;
    }

private:
    Display* m_display;
    Window m_window;
    std::vector<std::string> m_keys;
};
} // namespace

TEST_F(ClipboardTest, ShortcutsAreControlAndTheLetter)
{
    KeyWindow window;
    ASSERT_TRUE(window.Focus());
    const std::pair<const char*, const char*> cases[] = {
        {"copy", "c"},
        {"cut", "x"},
        {"paste", "v"},
    };
    for (const auto& [command, letter] : cases)
    {
        // The second form passes extra arguments, which must change nothing.
        for (const char* args : {"", ",1,\"x\""})
        {
            EXPECT_EQ(Call(std::string(R"(["kro.Clipboard.)") + command + "\"" + args + "]"), "\"\"");
            const std::string l = letter;
            EXPECT_EQ(window.Keys(4), (std::vector<std::string>{"press Control_L", "press " + l, "release " + l,
                                                                "release Control_L"}))
                << command << args;
            // Nothing more follows.
            EXPECT_TRUE(window.Keys(1, 200).empty()) << command;
        }
    }
    // From the command thread too.
    h.CallAsync(R"(["kro.Clipboard.paste"])");
    EXPECT_EQ(window.Keys(4), (std::vector<std::string>{"press Control_L", "press v", "release v", "release Control_L"}));
}

// The shortcuts act on a real text field as the user's keys would.
TEST_F(ClipboardTest, CopyCutAndPasteInATextField)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Clipboard field", wxPoint(80, 80), wxSize(300, 100));
    auto* field = new wxTextCtrl(frame, wxID_ANY);
    frame->Show();
    // The X window id must exist before xdotool can be told to activate the frame.
    ASSERT_TRUE(PumpFor([&] { return frame->IsShownOnScreen() && XidOf(frame) != 0; }));
    Settle(200);
    ASSERT_TRUE(Xdo("windowactivate --sync " + std::to_string(XidOf(frame))));
    // The field can take the keyboard only once its frame is active, so the activation comes
    // first.
    field->SetFocus();
    ASSERT_TRUE(PumpFor([&] { return wxWindow::FindFocus() == field; }));

    field->SetValue(wxString::FromUTF8("hello w\xc3\xb6rld"));
    field->SelectAll();
    Call(R"(["kro.Clipboard.copy"])");
    EXPECT_TRUE(ClipboardBecomes(std::string("hello w\xc3\xb6rld"))) << Hex(Clipboard());
    EXPECT_EQ(field->GetValue().utf8_string(), "hello w\xc3\xb6rld");

    field->SetValue("cut me");
    field->SelectAll();
    Call(R"(["kro.Clipboard.cut"])");
    // The key events are handled later by the event loop, so the emptied field has to be waited
    // for.
    EXPECT_TRUE(PumpFor([&] { return field->GetValue().empty(); })) << field->GetValue();
    EXPECT_TRUE(ClipboardBecomes(std::string("cut me")));

    // The cut left the field empty, so a paste must give exactly "abc".
    Call(R"(["kro.Clipboard.copyString","abc"])");
    Call(R"(["kro.Clipboard.paste"])");
    EXPECT_TRUE(PumpFor([&] { return field->GetValue() == "abc"; })) << field->GetValue();

    // Text another program put there.
    field->Clear();
    OutsideOwner other("von au\xc3\x9f" "en");
    ASSERT_TRUE(ClipboardBecomes(std::string("von au\xc3\x9f" "en")));
    Call(R"(["kro.Clipboard.paste"])");
    EXPECT_TRUE(PumpFor([&] { return field->GetValue().utf8_string() == "von au\xc3\x9f" "en"; }))
        << field->GetValue();
}

// The stand-in plug-in of a form with the focus receives the shortcut's key.
TEST_F(ClipboardTest, ShortcutReachesThePlugIn)
{
    TempDir dir;
    Transcript transcript(dir.file("transcript.txt"));
    setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
    ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
    auto* form = new RealForm(1, "main");
    ASSERT_TRUE(PumpFor([&] { return form->IsShownOnScreen(); }));
    // A first drawing shows that the plug-in is running before any key is sent.
    ASSERT_TRUE(transcript.WaitFor("draw ", 5000, true));
    ASSERT_TRUE(Xdo("windowactivate --sync " + std::to_string(XidOf(form))));
    ASSERT_TRUE(PumpFor(
        [&]
        {
            wxWindow* focus = wxWindow::FindFocus();
            // The focus has to be on a child of the form, not on the form itself, for the keys to
            // reach the plug-in.
            return focus && focus != form && focus->GetParent() == form;
        }));
    // Control alone is no key event for the plug-in, only a flag of the letter's.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"copy", {"key down 67 c", "key up 67 c"}},
        {"cut", {"key down 88 x", "key up 88 x"}},
        {"paste", {"key down 86 v", "key up 86 v"}},
    };
    for (const auto& [command, lines] : cases)
    {
        // Empties the transcript so that each case sees only its own keys.
        std::ofstream(transcript.path(), std::ios::trunc);
        Call(std::string(R"(["kro.Clipboard.)") + command + "\"]");
        EXPECT_TRUE(transcript.WaitUntil([&] { return transcript.Starting("key up ").size() >= 1; }, 3000)) << command;
        // The key release is the last line expected. The short wait gives unexpected further lines
        // time to appear and fail the comparison.
        Settle(100);
        EXPECT_EQ(transcript.Starting("key "), lines) << command;
    }
    // The form goes before the host that serves it is shut down.
    DestroyAllWindows();
    FlashHost::GetSingleton().Shutdown();
}
