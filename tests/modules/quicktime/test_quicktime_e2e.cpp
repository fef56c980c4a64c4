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
// Reopens the file and reads it from the start on each call, so it can be polled while the program
// is still writing. A file that does not exist yet yields no lines and answers false. Only a whole
// line counts: "mark paused" is not found inside a longer one.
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
    // Times count in each movie's own units: 600 a second in the clip's
    // header, 3000 in the colour steps', milliseconds in the WebM.
    const std::string movie = app.Dir() + "/clip.mp4";
    ASSERT_EQ(MakeTestMovie(movie, 6, 600), "");
    const std::string steps = app.Dir() + "/steps.mov";
    ASSERT_EQ(MakeStepsMovie(steps, StepsKind::Mp4, 3000), "");
    const std::string webm = app.Dir() + "/steps.webm";
    ASSERT_EQ(MakeStepsMovie(webm, StepsKind::WebM), "");
    const std::string text = app.File("notes.txt", "this is no movie\n");
    // Each mark names the answer of the call after it, which the checks below look up by that
    // name. "mark stepsShown" and "mark paused" also tell the watcher when to look, and the sleeps
    // after them keep the picture still meanwhile. Ids follow creation order for each object kind:
    // the clip is QuickTime 0, the steps 1 and the WebM 2, because the refused text file takes
    // none.
    const std::string script = "sleep 1000\n"
                               "mark create\n"
                               "call [\"kro.QuickTime.create\",\"20\",\"30\",\"320\",\"240\"," + e2e::Quote(movie) + "]\n"
                               "mark duration\n"
                               "call [\"kro.QuickTime.get_duration\",0]\n"
                               "call [\"kro.QuickTime.create\",\"350\",\"30\",\"120\",\"90\"," + e2e::Quote(steps) + "]\n"
                               "mark stepsDuration\n"
                               "call [\"kro.QuickTime.get_duration\",1]\n"
                               "call [\"kro.QuickTime.set_position\",1,3000]\n"
                               "mark stepsPosition\n"
                               "call [\"kro.QuickTime.get_position\",1]\n"
                               "mark stepsShown\n"
                               "sleep 1500\n"
                               "call [\"kro.QuickTime.set_position\",0,300]\n"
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
                               "call [\"kro.Video.create\",\"0\",\"0\",\"10\",\"10\"," + e2e::Quote(steps) + "]\n"
                               "mark stepsVideoDuration\n"
                               "call [\"kro.Video.get_duration\",1]\n"
                               "call [\"kro.QuickTime.create\",\"0\",\"300\",\"10\",\"10\"," + e2e::Quote(webm) + "]\n"
                               "mark webmDuration\n"
                               "call [\"kro.QuickTime.get_duration\",2]\n"
                               "call [\"kro.QuickTime.close\",0]\n"
                               "mark closed\n"
                               "call [\"kro.QuickTime.get_x\",0]\n"
                               "quit 0\n";
    std::string error;
    ASSERT_TRUE(app.MakeOneForm(swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws(),
                                480, 360, &error))
        << error;

    // While the program runs: the frame at 1 s of the colour steps, the
    // picture of the paused movie, then the sound of the playing one.
    std::string stepsColours, colours;
    std::vector<int16_t> sound;
    // Starts out as the reason why sound cannot be recorded, or empty. The watcher records only if
    // it is empty, so the picture is still checked without PulseAudio.
    std::string soundError = PulseMissing();
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        const std::string transcript = app.Dir() + "/transcript";
        // Once the mark is written: the colours of the view of this size, until they are the wanted ones.
        auto coloursAfter = [&](const std::string& mark, int width, int height, const std::string& wanted, int tries) {
            // Views are found by size alone, so the sizes in the script are part of the test. The
            // last colours seen are returned even when they are wrong, which lets the failed
            // comparison print them.
            std::string seen;
            // A program that ends early never writes its mark; without the stop flag this loop
            // would run for ever and the join below would hang.
            while (!stop && !TranscriptHas(transcript, mark))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (int i = 0; i < tries && !stop && seen != wanted; ++i)
            {
                for (unsigned long window : XWindowsSized(width, height))
                    seen = ColoursAcross(XPixels(window));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return seen;
        };
        stepsColours = coloursAfter("mark stepsShown", 120, 90, kStepColours[2], 50);
        colours = coloursAfter("mark paused", 320, 240, "WYCGMRB", 100);
        // When the colours match at once, recording begins within the 800 ms before play, so the
        // samples may open with silence.
        if (soundError.empty() && !stop)
            sound = RecordSource(std::getenv("KRO_PULSE_MONITOR"), 4500, &soundError);
    });
    const e2e::Result r = app.Run(90000);
    // Stop and join come before any fatal check: an ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process. The join also makes the strings and samples
    // written by the watcher readable here without a lock.
    stop = true;
    watcher.join();
    ASSERT_EQ(r.status, 0) << r.Describe();

    std::map<std::string, std::string> a = r.Answers();
    EXPECT_EQ(a["create"], "0");
    // Six seconds at 600 units are 3600; the limits allow 50 ms less and 100 ms more.
    EXPECT_GE(std::atoi(a["duration"].c_str()), 3570);
    EXPECT_LE(std::atoi(a["duration"].c_str()), 3660);
    EXPECT_GE(std::atoi(a["position"].c_str()), 600) << "played on from 300, half a second";
    EXPECT_EQ(a["stepsDuration"], "6000");
    // 120 of 3000 units are 40 ms, a twenty-fifth of a second.
    EXPECT_NEAR(std::atoi(a["stepsPosition"].c_str()), 3000, 120);
    EXPECT_EQ(stepsColours, kStepColours[2]) << "the frame at 1 s";
    EXPECT_EQ(a["notMovie"], "-1");
    EXPECT_EQ(a["video"], "0");
    // Unlike QuickTime, kro.Video gives an object even for the text file; only its duration of -1
    // tells that there is no movie.
    EXPECT_EQ(a["videoDuration"], "-1.000000");
    EXPECT_EQ(a["stepsVideoDuration"], "6000.000000");
    EXPECT_NEAR(std::atoi(a["webmDuration"].c_str()), 2000, 40);
    EXPECT_EQ(a["closed"], "-1");
    EXPECT_EQ(colours, "WYCGMRB") << "the paused frame in the view";
    // Skipping returns from the test, so it stands after all the picture and answer checks.
    if (!PulseMissing().empty())
        GTEST_SKIP() << PulseMissing();
    EXPECT_EQ(soundError, "");
    EXPECT_NEAR(ToneHz(sound), kMovieToneHz, 10);
    EXPECT_GT(Rms(sound), 0.03);
}
