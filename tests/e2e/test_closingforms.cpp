// A form closed while its movie is inside a call that runs the main loop,
// through the real program: by the user (the window manager's close), by
// kro.Forms.close from the other form's movie, and by the program's exit.
// The form hides at once, the call answers as it would, and only then does
// the plug-in hear its destroy; the stand-in makes any call after that, or
// a destroy inside its own call into the host, fatal.
#include "e2e.h"
#include "live.h"
#include "swfbuilder.h"
#include "xwindows.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Asks again every 50 ms for up to 30 s.
bool Eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (done())
            return true;
    return false;
}

std::vector<std::string> FileLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A loopback HTTP server whose n-th request is answered once the gate has
// been opened n times; requests it has not answered stay open.
class Gate
{
public:
    Gate()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(m_socket, 16) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Gate()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_waiting)
            close(fd);
        if (m_socket >= 0)
            close(m_socket);
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }
    void Open() { ++m_opened; }

private:
    void Serve()
    {
        size_t answered = 0;
        while (!m_stop)
        {
            pollfd p{m_socket, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
            {
                const int fd = accept(m_socket, nullptr, nullptr);
                if (fd >= 0)
                    m_waiting.push_back(fd);
            }
            while (answered < m_waiting.size() && answered < static_cast<size_t>(m_opened.load()))
            {
                const int fd = m_waiting[answered++];
                char request[4096];
                pollfd r{fd, POLLIN, 0};
                if (poll(&r, 1, 1000) > 0)
                    (void)!read(fd, request, sizeof request);
                const char reply[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\ngo";
                (void)!write(fd, reply, sizeof reply - 1);
                shutdown(fd, SHUT_RDWR);
            }
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<int> m_opened{0};
    std::atomic<bool> m_stop{false};
    std::vector<int> m_waiting;
    std::thread m_thread;
};

std::string Movie(const std::string& script)
{
    return swf::Builder().Version(10).StagePixels(320, 240).Script(script).End().Fws();
}

enum class Closer
{
    User,       // the window manager's close of the busy form
    OtherMovie, // kro.Forms.close from the main form's movie
    Exit,       // the main form's movie ends the program
};

const char* Name(Closer c)
{
    switch (c)
    {
    case Closer::User: return "closed by the user";
    case Closer::OtherMovie: return "closed by the other form's movie";
    case Closer::Exit: return "closed by the program's exit";
    }
    return "";
}

// The main form's movie: it waits for the gate, closes the busy form or
// ends the program, and (unless it ended it) goes on once the gate opens
// again.
std::string MainScript(Closer closer, const Gate& gate)
{
    std::string s = "geturl " + gate.Url("first") + "\nwait urlnotify 120000\n";
    if (closer == Closer::Exit)
        return s + "mark exiting\nquit 0\n";
    if (closer == Closer::OtherMovie)
        s += "call [\"kro.Forms.close\",\"busy\"]\n";
    return s + "mark closed\ngeturl " + gate.Url("second") +
           "\nwait urlnotify 120000\nmark title\ncall [\"kro.Forms.get_title\",\"main\"]\nmark gone\n"
           "call [\"kro.Forms.get_title\",\"busy\"]\nquit 0\n";
}

class ClosingForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_screen = std::make_unique<e2e::x::Screen>();
        ASSERT_TRUE(m_screen->Ok());
    }

    // Makes the two-form package: "main" (form 0) and "busy" (form 1).
    void Make(e2e::Bundle& app, const std::string& mainScript, const std::string& busyScript)
    {
        app.File("main.swf", Movie(mainScript));
        app.File("busy.swf", Movie(busyScript));
        std::string error;
        ASSERT_TRUE(app.Make(R"({"forms": [
  {"name": "main", "title": "Main", "width": 320, "height": 240, "swf": {"file": "main.swf"}},
  {"name": "busy", "title": "Busy", "x": 400, "y": 60, "width": 400, "height": 300, "swf": {"file": "busy.swf"}}]})",
                             &error))
            << error;
        m_forms = app.Dir() + "/forms";
        std::filesystem::create_directories(m_forms);
        app.SetEnv("STANDIN_FORM_TRANSCRIPTS", m_forms);
    }

    std::vector<std::string> Transcript(int form) const
    {
        return FileLines(m_forms + "/form" + std::to_string(form) + ".transcript");
    }

    // Closes the busy form as the case says and waits until it is off the
    // screen.
    bool Close(Closer closer, Gate& gate, unsigned long busyWindow)
    {
        if (closer == Closer::User)
            m_screen->AskClose(busyWindow);
        // The main movie goes on to its close, or past it for the user's.
        gate.Open();
        return Eventually([&] { return m_screen->Find("Busy") == 0; });
    }

    // What every case shows once the run has ended.
    void Check(Closer closer, const e2e::Result& r)
    {
        EXPECT_FALSE(r.signalled) << r.Describe();
        EXPECT_FALSE(r.timedOut) << r.Describe();
        EXPECT_EQ(r.status, 0) << r.Describe();
        EXPECT_FALSE(HasLine(r.transcript, "fault ")) << r.Describe();
        const std::vector<std::string> busy = Transcript(1), main = Transcript(0);
        ASSERT_FALSE(busy.empty());
        EXPECT_EQ(busy.back(), "destroy") << r.Describe();
        EXPECT_EQ(std::count(busy.begin(), busy.end(), "destroy"), 1);
        ASSERT_FALSE(main.empty());
        EXPECT_EQ(main.back(), "destroy") << r.Describe();
        if (closer != Closer::Exit)
        {
            // The main movie went on after the busy form had gone.
            const auto a = e2e::Answers(main);
            EXPECT_EQ(a.count("title") ? a.at("title") : "", "\"Main\"") << r.Describe();
            EXPECT_EQ(a.count("gone") ? a.at("gone") : "-", "\"\"") << r.Describe();
        }
    }

    // Runs the package until the busy form's dialog is held open, closes
    // the busy form as the case says while it is, and then lets the dialog
    // answer: the form hides at once and waits for its call.
    e2e::Result RunClosingInTheDialog(e2e::Bundle& app, Closer closer, Gate& gate)
    {
        const std::string release = app.Dir() + "/release";
        app.Answers({"hold " + release, "text typed"});
        e2e::LiveRun run(app, 120000);
        const bool holding =
            Eventually([&] { return HasLine(FileLines(app.Dir() + "/dialogs"), "hold "); });
        const unsigned long busyWindow = m_screen->Find("Busy");
        const bool closed = holding && busyWindow && Close(closer, gate, busyWindow);
        // Hidden, the form still waits for its call.
        const bool waited = !HasLine(Transcript(1), "destroy");
        std::ofstream(release) << "go";
        if (closer != Closer::Exit)
        {
            Eventually([&] { return HasLine(Transcript(1), "destroy"); });
            gate.Open();
        }
        const e2e::Result r = run.Finish();
        EXPECT_TRUE(holding) << r.Describe();
        EXPECT_TRUE(closed) << r.Describe();
        EXPECT_TRUE(waited) << r.Describe();
        // The call answered as it would have.
        const auto a = e2e::Answers(Transcript(1));
        EXPECT_EQ(a.count("asking") ? a.at("asking") : "", "\"typed\"") << r.Describe();
        return r;
    }

    std::unique_ptr<e2e::x::Screen> m_screen;
    std::string m_forms;
};

const Closer kClosers[] = {Closer::User, Closer::OtherMovie, Closer::Exit};

// The busy form's movie: after its own steps it puts up a dialog that the
// test holds open, running the main loop, so the close lands inside that
// call every time. It starts after start-up, whose waits for the first
// drawing run the toolkit's yield, in which no close is carried out.
std::string HeldDialog(const std::string& before)
{
    return before + "call [\"kro.Dialogs.create\"]\n"
                    "mark asking\ncall [\"kro.Dialogs.inputBox\",0,\"Busy\",\"asked\"]\n"
                    "mark answered\nsleep 120000\n";
}

TEST_F(ClosingForms, DuringADialogTheFormGoesAfterTheAnswer)
{
    for (Closer closer : kClosers)
    {
        SCOPED_TRACE(Name(closer));
        Gate gate;
        e2e::Bundle app;
        Make(app, MainScript(closer, gate), HeldDialog("sleep 1500\n"));
        const e2e::Result r = RunClosingInTheDialog(app, closer, gate);
        Check(closer, r);
    }
}

// get_source while the view's next page does not come (its server never
// answers) and while the page's script keeps it busy answers at once, or
// within a second, so the close comes in the dialog that follows, while the
// next page is still loading or the page's script still runs.
TEST_F(ClosingForms, AfterAPageSourceReadTheFormGoesAfterTheAnswer)
{
    const std::string kView =
        "call [\"kro.Browser.create\",\"0\",\"0\",\"100%\",\"100%\",\"no address\",true]\n";
    // Accepts and never answers.
    Gate silent;
    struct Page
    {
        const char* what;
        std::string steps;
    } pages[] = {
        {"the next page never answers",
         "call [\"kro.Browser.set_source\",0,\"<html><body>first</body></html>\"]\nsleep 1500\n"
         "call [\"kro.Browser.goto\",0," +
             e2e::Quote(silent.Url("never.html")) + "]\nsleep 300\n"},
        {"the page's script is busy",
         "call [\"kro.Browser.set_source\",0,\"<html><body>busy<script>setTimeout(function(){"
         "var end=Date.now()+6000;while(Date.now()<end){}},300)</script></body></html>\"]\n"
         "sleep 700\n"},
    };
    for (const Page& page : pages)
        for (Closer closer : kClosers)
        {
            SCOPED_TRACE(std::string(page.what) + ", " + Name(closer));
            Gate gate;
            e2e::Bundle app;
            Make(app, MainScript(closer, gate),
                 HeldDialog(kView + page.steps +
                            "mark reading\ncall [\"kro.Browser.get_source\",0]\nmark read\n"));
            const e2e::Result r = RunClosingInTheDialog(app, closer, gate);
            Check(closer, r);
            // The read answered before the form went.
            EXPECT_TRUE(HasLine(Transcript(1), "mark read")) << r.Describe();
        }
}
} // namespace
