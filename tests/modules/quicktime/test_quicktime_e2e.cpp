// Movie views through the real program: a package's movie puts a movie on
// its form; X shows the picture and the test sink hears the sound.
#include "e2e.h"
#include "movies.h"
#include "pulse.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace
{
bool TranscriptHas(const std::string& path, const std::string& line)
{
    std::ifstream in(path);
    std::string l;
    while (std::getline(in, l))
        if (l == line)
            return true;
    return false;
}
} // namespace

TEST(MovieViewsEndToEnd, AMovieOnTheFormShowsItsPictureAndPlaysItsSound)
{
    e2e::Bundle app;
    const std::string movie = app.Dir() + "/clip.mp4";
    ASSERT_EQ(MakeTestMovie(movie, 6), "");
    const std::string text = app.File("notes.txt", "this is no movie\n");
    const std::string script = "sleep 1000\n"
                               "mark create\n"
                               "call [\"kro.QuickTime.create\",\"20\",\"30\",\"320\",\"240\"," + e2e::Quote(movie) + "]\n"
                               "mark duration\n"
                               "call [\"kro.QuickTime.get_duration\",0]\n"
                               "call [\"kro.QuickTime.set_position\",0,500]\n"
                               "mark paused\n"
                               "sleep 800\n"
                               "callasync 1 [\"kro.QuickTime.play\",0]\n"
                               "sleep 3500\n"
                               "mark position\n"
                               "call [\"kro.QuickTime.get_position\",0]\n"
                               "mark notMovie\n"
                               "call [\"kro.QuickTime.create\",\"0\",\"0\",\"10\",\"10\"," + e2e::Quote(text) + "]\n"
                               "mark video\n"
                               "call [\"kro.Video.create\",\"c\",\"c\",\"25%\",\"25%\"," + e2e::Quote(text) + "]\n"
                               "mark videoDuration\n"
                               "call [\"kro.Video.get_duration\",0]\n"
                               "call [\"kro.QuickTime.close\",0]\n"
                               "mark closed\n"
                               "call [\"kro.QuickTime.get_x\",0]\n"
                               "quit 0\n";
    app.File("main.swf", swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws());
    std::string error;
    ASSERT_TRUE(app.Make(R"({"forms": [{"name": "main", "title": "Main", "width": 480, "height": 360, "border": 1,
                              "swf": {"file": "main.swf"}}]})",
                         &error))
        << error;

    // While the program runs: the picture of the paused movie, then the sound of the playing one.
    std::string colours;
    std::vector<int16_t> sound;
    std::string soundError = PulseMissing();
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        const std::string transcript = app.Dir() + "/transcript";
        while (!stop && !TranscriptHas(transcript, "mark paused"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 100 && !stop && colours != "WYCGMRB"; ++i)
        {
            for (unsigned long window : XWindowsSized(320, 240))
                colours = ColoursAcross(XPixels(window));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (soundError.empty() && !stop)
            sound = RecordSource(std::getenv("KRO_PULSE_MONITOR"), 4500, &soundError);
    });
    const e2e::Result r = app.Run(90000);
    stop = true;
    watcher.join();
    ASSERT_EQ(r.status, 0) << r.Describe();

    std::map<std::string, std::string> a = r.Answers();
    EXPECT_EQ(a["create"], "0");
    EXPECT_GE(std::atoi(a["duration"].c_str()), 5950);
    EXPECT_GE(std::atoi(a["position"].c_str()), 1000) << "played on from 500";
    EXPECT_EQ(a["notMovie"], "-1");
    EXPECT_EQ(a["video"], "0");
    EXPECT_EQ(a["videoDuration"], "-1.000000");
    EXPECT_EQ(a["closed"], "-1");
    EXPECT_EQ(colours, "WYCGMRB") << "the paused frame in the view";
    if (!PulseMissing().empty())
        GTEST_SKIP() << PulseMissing();
    EXPECT_EQ(soundError, "");
    EXPECT_NEAR(ToneHz(sound), kMovieToneHz, 10);
    EXPECT_GT(Rms(sound), 0.03);
}
