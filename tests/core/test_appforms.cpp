// App's own form work with real windows and the stand-in plug-in: forms made
// at run time from a SWF file, and how App::Exit / ExitWithCode end the program.
#include "app.h"
#include "builder_package/package.h"
#include "builder_package/packageform.h"
#include "commandcentre.h"
#include "flashhost/flashhost.h"
#include "harness.h"
#include "standin.h"
#include "swfbuilder.h"
#include "vornform.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filename.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace
{
// App, CommandCentre and FlashHost are singletons that outlive a test, so SetUp gives App an empty
// package and no forms, and TearDown undoes what a test left in them.
class AppForms : public ::testing::Test
{
protected:
    TempDir dir;
    // Takes its path from dir, so it must stay declared after it.
    Transcript transcript{dir.file("transcript.txt")};
    CommandHarness h{{}};
    App& app = App::GetSingleton();
    std::string movie = swf::Builder().Version(10).StagePixels(200, 100).End().Fws();

    void SetUp() override
    {
        setenv("STANDIN_TRANSCRIPT", transcript.path().c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        app.m_package = std::make_shared<CPackage>();
        app.m_mainForm = nullptr;
        app.m_nextFormId = 0;
    }
    void TearDown() override
    {
        for (VornForm* f : CommandCentre::GetSingleton().GetForms())
            f->Destroy();
        // The condition is never true, so events run for the full 100 ms. Destroy only queues a
        // top-level window for deletion, and the forms should be gone before the plug-in host
        // shuts down and the records they read are cleared.
        h.PumpUntil([] { return false; }, 100);
        FlashHost::GetSingleton().Shutdown();
        app.m_mainForm = nullptr;
        app.m_nextFormId = 0;
        app.m_runtimeForms.clear();
        app.m_exitHandlerOn = false;
        app.m_exitCodeGiven = false;
        app.m_exitCode = 0;
        if (wxTheApp)
            wxTheApp->SetTopWindow(nullptr);
    }

    // Writes the file at once and returns its path, so a table of cases has its files on disk
    // before the first case runs.
    std::wstring File(const std::string& name, const std::string& bytes)
    {
        WriteFileBytes(dir.file(name), bytes);
        return wxString::FromUTF8(dir.file(name)).ToStdWstring();
    }
    bool Make(const std::string& name, const std::string& style, const std::wstring& path)
    {
        return app.CreateForm(wxString::FromUTF8(name).ToStdWstring(), wxString::FromUTF8(style).ToStdWstring(),
                              path, 40, 50, 300, 200);
    }
};
} // namespace

TEST_F(AppForms, RuntimeFormsThatCannotBeMadeLeaveNothing)
{
    // Takes the name "taken" and id 0. After each refused form the next id must still be 1 and
    // this form the only one.
    ASSERT_TRUE(Make("taken", "standard", File("good.swf", movie)));
    // The first 8 bytes of a compressed movie are stored plain. badzip.swf keeps them and replaces
    // the rest, so its header looks right and only inflating it shows the damage.
    const std::string cws = swf::Builder().Version(10).End().Cws();
    std::filesystem::create_directory(dir.file("folder.swf"));
    // Each row spoils one thing: a name in use, a style in the wrong case or empty, a missing
    // file, a wrong extension, bytes that are no movie, a lower-case signature, a header cut at 9
    // bytes, a broken compressed body, and a folder named like a movie.
    struct Case
    {
        const char* name;
        const char* style;
        std::wstring path;
    } cases[] = {
        {"taken", "standard", File("other.swf", movie)},
        {"b", "Tool", File("b1.swf", movie)},
        {"b", "", File("b2.swf", movie)},
        {"b", "standard", wxString::FromUTF8(dir.file("missing.swf")).ToStdWstring()},
        {"b", "standard", File("movie.swf.txt", movie)},
        {"b", "standard", File("movie.txt", movie)},
        {"b", "standard", File("text.swf", "not a movie at all")},
        {"b", "standard", File("lower.swf", "fws" + movie.substr(3))},
        {"b", "standard", File("cut.swf", movie.substr(0, 9))},
        {"b", "standard", File("badzip.swf", cws.substr(0, 8) + std::string(40, 'x'))},
        {"b", "standard", wxString::FromUTF8(dir.file("folder.swf")).ToStdWstring()},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(Make(c.name, c.style, c.path)) << c.name << " " << c.style << " " << wxString(c.path);
        EXPECT_EQ(app.m_nextFormId, 1);
        EXPECT_EQ(app.m_runtimeForms.size(), 1u);
        EXPECT_EQ(CommandCentre::GetSingleton().GetForms().size(), 1u);
        EXPECT_EQ(CommandCentre::GetSingleton().FindForm("b"), nullptr);
    }
}

TEST_F(AppForms, RuntimeFormsGetIdsParentAndTheirSettings)
{
    ASSERT_TRUE(Make("first", "transparent", File("upper.SWF", movie)));
    ASSERT_TRUE(Make("second", "sizeabletool", File("second.swf", movie)));
    ASSERT_EQ(app.m_nextFormId, 2);

    VornForm* first = CommandCentre::GetSingleton().FindForm("first");
    VornForm* second = CommandCentre::GetSingleton().FindForm("second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetFormId(), 0u);
    EXPECT_EQ(second->GetFormId(), 1u);
    // The first form made becomes the main form and the top window, and the later one gets it as
    // parent.
    EXPECT_EQ(app.m_mainForm, first);
    EXPECT_EQ(wxTheApp->GetTopWindow(), first);
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(second->GetParent(), first);

    // The records live on with the forms that read them.
    ASSERT_EQ(app.m_runtimeForms.size(), 2u);
    EXPECT_EQ(app.m_runtimeForms[0].get(), first->GetPackageForm());
    EXPECT_EQ(app.m_runtimeForms[1].get(), second->GetPackageForm());
    const CPackageForm& r = *app.m_runtimeForms[1];
    EXPECT_EQ(r.m_kind, 0);
    EXPECT_EQ(r.m_border, 3);
    // Make passes this position and size for each form; the movie's own 200 by 100 stage doesn't
    // change them.
    EXPECT_EQ(std::make_tuple(r.m_x, r.m_y, r.m_width, r.m_height), std::make_tuple(40, 50, 300, 200));
    EXPECT_TRUE(r.m_visible && r.m_scaleContent && r.m_maximizeBox && r.m_minimizeBox && r.m_closeBox);
    EXPECT_FALSE(r.m_keepAspect || r.m_hideCaption || r.m_centre || r.m_onTop);
    EXPECT_EQ(r.m_alpha, 255);
    // The title is a fixed text, not the form's name "second".
    EXPECT_EQ(r.m_title, L"form");
    EXPECT_EQ(r.m_swfLength, static_cast<int32_t>(movie.size()));
    EXPECT_TRUE(first->HasFlag(wxCLIP_CHILDREN) && !first->HasFlag(wxCAPTION));
    EXPECT_TRUE(second->HasFlag(wxFRAME_TOOL_WINDOW) && second->HasFlag(wxRESIZE_BORDER));

    // The transparent form's plug-in plays transparent.
    ASSERT_TRUE(transcript.WaitUntil([&] { return transcript.Starting("new ").size() == 2; }))
        << transcript.Lines().size();
    const auto made = transcript.Starting("new ");
    EXPECT_NE(made[0].find("[\"wmode\",\"transparent\"]"), std::string::npos) << made[0];
    EXPECT_EQ(made[1].find("[\"wmode\",\"transparent\"]"), std::string::npos) << made[1];
}

// App::Exit asks only with a caption; both end through a close request to the
// main form, which the form's close handling acts on.
TEST_F(AppForms, ExitAsksOnlyWithACaptionAndClosesTheMainForm)
{
    ASSERT_TRUE(Make("main", "standard", File("main.swf", movie)));
    VornForm* main = app.m_mainForm;
    ASSERT_NE(main, nullptr);
    struct Close
    {
        int id;
        bool canVeto, veto;
    };
    std::vector<Close> closes;
    // The handler doesn't call Skip, so the event ends here and the form survives for the next
    // case. The values are copied because the event is gone once the handler returns.
    main->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e)
               { closes.push_back({e.GetId(), e.CanVeto(), e.GetVeto()}); });
    std::vector<std::pair<wxString, wxString>> asked;
    std::optional<bool> answer;
    AppDialogs dialogs;
    dialogs.yesNo = [&](const wxString& message, const wxString& caption)
    {
        asked.emplace_back(caption, message);
        return *answer;
    };
    app.SetDialogs(dialogs);

    struct Case
    {
        const char* caption;
        bool yes;
        int32_t outputMode;
        bool asks, flagCleared, closed;
    } cases[] = {
        {"", false, 0, false, true, true},
        {"Leave", false, 0, true, false, false},
        {"Leave", true, 0, true, true, true},
        {"", false, 1, false, true, false}, // screensaver: nothing to close
    };
    for (const Case& c : cases)
    {
        closes.clear();
        asked.clear();
        answer = c.yes;
        app.m_exitHandlerOn = true;
        app.m_package->m_outputMode = c.outputMode;
        app.Exit(c.caption, "Really?");
        // An expected close ends the wait as soon as it arrives, within 5 seconds. Where none is
        // expected, the full 300 ms pass so that a stray one would be seen.
        h.PumpUntil([&] { return !closes.empty(); }, c.closed ? 5000 : 300);
        SCOPED_TRACE(std::string(c.caption) + (c.yes ? " yes" : " no"));
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u);
        if (c.asks && !asked.empty())
        {
            EXPECT_EQ(asked[0], std::make_pair(wxString(c.caption), wxString("Really?")));
        }
        EXPECT_EQ(app.m_exitHandlerOn, !c.flagCleared);
        // Stops the test on a wrong count, because closes[0] is read next.
        ASSERT_EQ(closes.size(), c.closed ? 1u : 0u);
        if (c.closed)
        {
            EXPECT_EQ(closes[0].id, main->GetId());
            EXPECT_TRUE(closes[0].canVeto && !closes[0].veto);
        }
    }
    // The last case left the screensaver mode on, in which no close request would reach the form.
    app.m_package->m_outputMode = 0;

    closes.clear();
    app.m_exitHandlerOn = true;
    app.ExitWithCode(3);
    h.PumpUntil([&] { return !closes.empty(); });
    EXPECT_EQ(closes.size(), 1u);
    EXPECT_EQ(app.m_exitCode, 3);
    EXPECT_TRUE(app.m_exitCodeGiven);
    EXPECT_FALSE(app.m_exitHandlerOn);
    // The last case cleared the list and asked nothing, so an entry here could only come from
    // ExitWithCode.
    EXPECT_TRUE(asked.empty());
}

// An exit request from the command thread reaches the main form on the main
// thread, and none reaches a main form that has gone.
TEST_F(AppForms, ExitFromAnotherThreadAndAfterTheMainFormWent)
{
    ASSERT_TRUE(Make("main", "standard", File("main.swf", movie)));
    VornForm* main = app.m_mainForm;
    ASSERT_NE(main, nullptr);
    int closes = 0;
    bool onMainThread = false;
    main->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent&) {
        ++closes;
        onMainThread = wxThread::IsMain();
    });
    // join blocks the main thread before any events are pumped, so ExitWithCode has to queue its
    // request and return. If it waited for the main thread, the test would hang here.
    std::thread([&] { app.ExitWithCode(4); }).join();
    h.PumpUntil([&] { return closes > 0; });
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(app.m_exitCode, 4);

    main->Destroy();
    // The pointer is cleared as soon as Destroy is called, before the queued deletion runs, so a
    // later exit cannot pick up a dying form.
    EXPECT_EQ(app.m_mainForm, nullptr);
    std::thread([&] { app.ExitWithCode(5); }).join();
    app.ExitWithCode(6);
    // Gives a request wrongly queued for the old form time to be delivered. The exit code is still
    // recorded without a main form, and the later call wins: 6, not 5.
    h.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(app.m_exitCode, 6);
}
