// The movie-view tests' set-up: the stand-in plug-in on a real form, the
// command harness with kro.QuickTime and kro.Video, and the test movies
// (made once per run).
#pragma once

#include "flashhost/flashhost.h"
#include "harness.h"
#include "modules/quicktime/kroquicktime.h"
#include "modules/video/krovideo.h"
#include "movies.h"
#include "pulse.h"
#include "realform.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class MovieViews : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        s_movie = s_dir->file("two seconds.mp4");
        s_longMovie = s_dir->file("six.mp4");
        s_steps3000 = s_dir->file("steps 3000.mp4");
        s_steps600 = s_dir->file("steps 600.mov");
        s_stepsWebm = s_dir->file("steps.webm");
        s_stepsOgg = s_dir->file("steps.ogv");
        const std::function<std::string()> makers[] = {
            [] { return MakeTestMovie(s_movie, 2, 3000); },
            [] { return MakeTestMovie(s_longMovie, 6, 600); },
            [] { return MakeStepsMovie(s_steps3000, StepsKind::Mp4, 3000); },
            [] { return MakeStepsMovie(s_steps600, StepsKind::Mp4, 600); },
            [] { return MakeStepsMovie(s_stepsWebm, StepsKind::WebM); },
            [] { return MakeStepsMovie(s_stepsOgg, StepsKind::Ogg); },
        };
        for (const auto& make : makers)
            if (s_error.empty())
                s_error = make();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(s_error, "") << "making the test movies";
        setenv("STANDIN_TRANSCRIPT", (s_dir->file("transcript.txt")).c_str(), 1);
        ASSERT_TRUE(FlashHost::GetSingleton().Initialise(StandinBundle()));
        h = std::make_unique<CommandHarness>(std::vector<module_t*>{kroQuickTime::GetModule(), kroVideo::GetModule()});
        form = new RealForm(0, "main", 0, wxDEFAULT_FRAME_STYLE, wxPoint(60, 60), wxSize(640, 480));
        Settle(300);
    }
    void TearDown() override
    {
        DestroyAllWindows();
        h.reset();
        FlashHost::GetSingleton().Shutdown();
    }

    // A call whose arguments are the JSON text after the command's name.
    std::string Call(const std::string& command, const std::string& args = "", int formId = 0)
    {
        return h->Call("[\"" + command + "\"" + (args.empty() ? "" : "," + args) + "]", formId);
    }
    // The same from the asynchronous command thread, with the GUI running meanwhile.
    std::string CallFromWorker(const std::string& command, const std::string& args = "", int formId = 0)
    {
        std::string answer;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            answer = h->CallAsyncHere("[\"" + command + "\"" + (args.empty() ? "" : "," + args) + "]", formId);
            done = true;
        });
        PumpFor([&] { return done.load(); }, 20000);
        worker.join();
        return answer;
    }

    // The JSON text of a path.
    static std::string Json(const std::string& text)
    {
        std::string out = "\"";
        for (char c : text)
            out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return out + "\"";
    }

    // What reaches the test sink over ms, recorded while the GUI runs.
    std::vector<int16_t> RecordSink(int ms)
    {
        std::vector<int16_t> samples;
        std::string error;
        std::atomic<bool> done{false};
        const char* monitor = std::getenv("KRO_PULSE_MONITOR");
        std::thread recorder([&] {
            samples = RecordSource(monitor ? monitor : "", ms, &error);
            done = true;
        });
        PumpFor([&] { return done.load(); }, ms + 10000);
        recorder.join();
        EXPECT_EQ(error, "");
        return samples;
    }

    // The one view on the form, or null.
    wxWindow* OnlyView()
    {
        const std::vector<wxWindow*> views = ViewsOn(form);
        return views.size() == 1 ? views[0] : nullptr;
    }

    static TempDir* s_dir;
    static std::string s_movie;     // 2 s, 3000 units a second
    static std::string s_longMovie; // 6 s, 600 units a second
    // Silent 2 s movies whose colour steps every 0.4 s (MakeStepsMovie).
    static std::string s_steps3000, s_steps600, s_stepsWebm, s_stepsOgg;
    static std::string s_error;
    std::unique_ptr<CommandHarness> h;
    RealForm* form = nullptr;
};

inline TempDir* MovieViews::s_dir = nullptr;
inline std::string MovieViews::s_movie;
inline std::string MovieViews::s_longMovie;
inline std::string MovieViews::s_steps3000;
inline std::string MovieViews::s_steps600;
inline std::string MovieViews::s_stepsWebm;
inline std::string MovieViews::s_stepsOgg;
inline std::string MovieViews::s_error;
