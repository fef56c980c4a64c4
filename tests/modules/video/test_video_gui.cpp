// kro.Video on a real form: the same movie views as kro.QuickTime, with an
// id for every placed view, a volume and durations as doubles.
#include "moviefixture.h"

#include <cstdlib>

namespace
{
double Number(const std::string& json) { return std::strtod(json.c_str(), nullptr); }
} // namespace

// id names the view that V addresses. It starts at "-1", the answer of a create that failed, and a
// test replaces it with what Create returns.
class VideoViews : public MovieViews
{
protected:
    std::string id = "-1";
    // Puts the id in front of the arguments: with id "0", V("set_x", "3") sends 0,3 and V("play")
    // sends 0 alone.
    std::string V(const std::string& command, const std::string& args = "")
    {
        return Call("kro.Video." + command, id + (args.empty() ? "" : "," + args));
    }
    // rect is four JSON values already written out, joined by commas, whereas path is plain text
    // that is encoded here.
    std::string Create(const std::string& rect, const std::string& path, int formId = 0)
    {
        return Call("kro.Video.create", rect + "," + Json(path), formId);
    }
};

TEST_F(VideoViews, CreateKeepsAnIdForEveryPlacedViewEvenWithoutAMovie)
{
    WriteFileBytes(s_dir->file("notes.txt"), "this is no movie\n");
    // A file that is no movie still uses up an id, although no view appears on the form.
    id = Create(R"("0","0","100","100")", s_dir->file("notes.txt"));
    ASSERT_NE(id, "-1");
    EXPECT_TRUE(ViewsOn(form).empty());
    // An object without a view: every command does nothing.
    const std::pair<std::string, std::string> viewless[] = {
        {"get_x", "-1"},         {"get_y", "-1"},          {"get_width", "-1"},
        {"get_height", "-1"},    {"get_duration", "-1.000000"}, {"get_volume", "0.000000"},
    };
    for (const auto& [getter, answer] : viewless)
        EXPECT_EQ(V(getter), answer) << getter;
    // Open answers "0" here as well, so the duration and the empty form are what show that it did
    // nothing.
    EXPECT_EQ(V("open", Json(s_movie)), "0");
    EXPECT_EQ(V("get_duration"), "-1.000000") << "open needs a view";
    EXPECT_TRUE(ViewsOn(form).empty());

    // The next ids follow on; a place or a form that cannot be used gives none.
    const std::string next = Create(R"("0","0","100","100")", s_movie);
    // Failed creates use up no id: after next come two failures, a width that is no number and a
    // form id that cannot be used, and the create after them still gets next + 1.
    EXPECT_EQ(std::atoi(next.c_str()), std::atoi(id.c_str()) + 1);
    EXPECT_EQ(Create(R"("0","0","1x","100")", s_movie), "-1");
    EXPECT_EQ(Create(R"("0","0","100","100")", s_movie, 3), "-1");
    EXPECT_EQ(Create(R"("0","0","100","100")", s_movie), std::to_string(std::atoi(next.c_str()) + 1));
    // Two, because the first id never had a view.
    EXPECT_EQ(ViewsOn(form).size(), 2u);
}

TEST_F(VideoViews, DurationIsADoubleThroughSinglePrecision)
{
    id = Create(R"("0","0","160","120")", s_movie);
    ASSERT_NE(id, "-1");
    const std::string duration = V("get_duration");
    EXPECT_NE(duration.find('.'), std::string::npos) << duration;
    // About 2 s at 3000 units a second, so 6000, with room for how the length is measured.
    EXPECT_GE(Number(duration), 5850);
    EXPECT_LE(Number(duration), 6300);
    // Equal after a cast to float and back means that the value has already been rounded to single
    // precision.
    EXPECT_EQ(Number(duration), static_cast<float>(Number(duration)));
    // The same time value as kro.QuickTime gives for the same movie.
    const std::string qt = Call("kro.QuickTime.create", R"("0","0","10","10",)" + Json(s_movie));
    EXPECT_EQ(Number(duration), Number(Call("kro.QuickTime.get_duration", qt)));
}

// In the movie header's time scale; milliseconds for movies without one.
TEST_F(VideoViews, DurationCountsInTheMoviesOwnTimeScale)
{
    // 6000 units at 3000 a second and 1200 at 600 a second are both 2 s. The strings are compared
    // whole, so these durations must be exact.
    const std::pair<std::string, std::string> exact[] = {
        {s_steps3000, "6000.000000"},
        {s_steps600, "1200.000000"},
    };
    for (const auto& [movie, duration] : exact)
    {
        id = Create(R"("0","0","160","120")", movie);
        EXPECT_EQ(V("get_duration"), duration) << movie;
    }
    // These two count in milliseconds, so 2 s reads as about 2000, within 40.
    for (const std::string& movie : {s_stepsWebm, s_stepsOgg})
    {
        id = Create(R"("0","0","160","120")", movie);
        EXPECT_NEAR(Number(V("get_duration")), 2000, 40) << movie;
    }
    // Open counts in the new movie's units.
    EXPECT_EQ(V("open", Json(s_steps3000)), "0");
    EXPECT_EQ(V("get_duration"), "6000.000000");
}

TEST_F(VideoViews, VolumeIsClampedToZeroToOne)
{
    id = Create(R"("0","0","160","120")", s_movie);
    ASSERT_NE(id, "-1");
    EXPECT_EQ(V("get_volume"), "1.000000");
    // Values are read as numbers first and clamped afterwards: the string "0.5" counts as 0.5,
    // true as 1, null and an array as 0. The order matters: null follows 0.5 and 1e300 follows
    // 0.1, so a set that was ignored would leave the wrong answer.
    const std::pair<std::string, std::string> cases[] = {
        {"2.5", "1.000000"}, {"-1", "0.000000"}, {"0.25", "0.250000"}, {"1", "1.000000"},
        {R"("0.5")", "0.500000"}, {"null", "0.000000"}, {"[0.7]", "0.000000"}, {"true", "1.000000"},
        {"0.1", "0.100000"}, {"1e300", "1.000000"},
    };
    for (const auto& [volume, answer] : cases)
    {
        EXPECT_EQ(V("set_volume", volume), "0") << volume;
        EXPECT_EQ(V("get_volume"), answer) << volume;
    }
}

TEST_F(VideoViews, VolumeSetsTheLoudnessThatReachesTheSink)
{
    if (!PulseMissing().empty())
        GTEST_SKIP() << PulseMissing();
    // The long movie runs for 6 s, which leaves sound for both recordings in one playback.
    id = Create(R"("0","0","160","120")", s_longMovie);
    ASSERT_NE(id, "-1");
    V("play");
    const double full = Rms(RecordSink(1500));
    V("set_volume", "0.25");
    // Lets sound already buffered at the old volume drain before the second recording.
    Settle(300);
    const double quarter = Rms(RecordSink(1500));
    V("stop");
    // The check against silence gives the ratio below a meaning. Comparing two recordings of the
    // same playback makes the result independent of how loud the movie itself is.
    EXPECT_GT(full, 0.05);
    EXPECT_NEAR(quarter / full, 0.25, 0.08);
}

TEST_F(VideoViews, PlayPauseAndStopKeepThePosition)
{
    id = Create(R"("0","0","160","120")", s_movie);
    ASSERT_NE(id, "-1");
    EXPECT_EQ(V("play"), "0");
    // The wait below reads this view's pixels on every round, so it has to exist first.
    ASSERT_NE(OnlyView(), nullptr);
    // Positions are not a kro.Video command: the pictures show the progress.
    EXPECT_TRUE(PumpFor([&] { return ColoursAcross(XPixels(OnlyView())) == "BBBBBBB"; }, 8000));
    EXPECT_EQ(V("pause"), "0");
    EXPECT_EQ(V("stop"), "0");
    // Gives a rewind time to reach the screen. Without the wait the old picture could still be
    // showing and the check would pass too early.
    Settle(300);
    EXPECT_EQ(ColoursAcross(XPixels(OnlyView())), "BBBBBBB") << "no rewind";
}

TEST_F(VideoViews, OpenReplacesTheMovieOfTheView)
{
    id = Create(R"("10","10","320","240")", s_movie);
    ASSERT_NE(id, "-1");
    // The long movie: 6 s at 600 units a second; the first: 2 s at 3000.
    EXPECT_EQ(V("open", Json(s_longMovie)), "0");
    // 6 s * 600 = 3600 units, against about 6000 for the first movie, so the duration tells which
    // of the two is loaded.
    EXPECT_NEAR(Number(V("get_duration")), 3600, 60);
    Settle(300);
    // The new movie's picture is on screen although play was never called.
    EXPECT_EQ(ColoursAcross(XPixels(OnlyView())), "WYCGMRB");
    // Something that is no movie leaves the movie there.
    WriteFileBytes(s_dir->file("notes.txt"), "this is no movie\n");
    // Open answers "0" for a file that is no movie and for null too. The duration that stays near
    // 3600 is the evidence that the old movie was kept.
    EXPECT_EQ(V("open", Json(s_dir->file("notes.txt"))), "0");
    EXPECT_NEAR(Number(V("get_duration")), 3600, 60);
    EXPECT_EQ(V("open", "null"), "0");
    EXPECT_NEAR(Number(V("get_duration")), 3600, 60);
    EXPECT_EQ(V("open", Json(s_movie)), "0");
    EXPECT_NEAR(Number(V("get_duration")), 6000, 180);
    EXPECT_EQ(ViewsOn(form).size(), 1u) << "the same view";
}

TEST_F(VideoViews, GeometryAndClose)
{
    const wxSize client = form->GetClientSize();
    id = Create(R"("c","b","50%","100")", s_movie);
    ASSERT_NE(id, "-1");
    // Repeats the float steps and the truncation of the expected layout. A client width of 401
    // gives 4.01 * 50 = 200.5, so w is 200, and centring gives 401 / 2 - 200 / 2 = 100. "b" puts
    // the bottom edge on the form's bottom edge.
    const int w = static_cast<int>(client.x / 100.0f * 50);
    EXPECT_EQ(V("get_x"), std::to_string(client.x / 2 - w / 2));
    EXPECT_EQ(V("get_y"), std::to_string(client.y - 100));
    EXPECT_EQ(V("get_width"), std::to_string(w));
    EXPECT_EQ(V("get_height"), "100");
    V("set_x", "3");
    V("set_y", "4");
    V("set_width", "50");
    V("set_height", "40");
    ASSERT_NE(OnlyView(), nullptr);
    EXPECT_EQ(OnlyView()->GetRect(), wxRect(3, 4, 50, 40));
    // After close the id answers as one that never had a view: -1 for place and duration, 0 for
    // volume.
    EXPECT_EQ(V("close"), "0");
    EXPECT_TRUE(ViewsOn(form).empty());
    EXPECT_EQ(V("get_x"), "-1");
    EXPECT_EQ(V("get_duration"), "-1.000000");
    EXPECT_EQ(V("get_volume"), "0.000000");
    EXPECT_EQ(V("open", Json(s_movie)), "0");
    EXPECT_TRUE(ViewsOn(form).empty()) << "a closed view stays closed";
}

TEST_F(VideoViews, ViewsThatWentWithTheirFormAnswerNeutral)
{
    id = Create(R"("0","0","160","120")", s_movie);
    ASSERT_NE(id, "-1");
    form->Close();
    // wx destroys a closed top-level window later, from the event loop, so events have to be
    // pumped until the list is empty. form must not be used from here on.
    ASSERT_TRUE(PumpFor([] { return wxTopLevelWindows.empty(); }, 5000));
    // A view that went with its form answers 0 for place and duration, unlike a closed one, which
    // answers -1.
    const std::pair<std::string, std::string> neutral[] = {
        {"get_x", "0"},          {"get_height", "0"}, {"get_duration", "0.000000"}, {"get_volume", "0.000000"},
        {"play", "0"},           {"pause", "0"},      {"close", "0"},
    };
    for (const auto& [command, answer] : neutral)
        EXPECT_EQ(V(command), answer) << command;
    EXPECT_EQ(V("open", Json(s_movie)), "0");
    EXPECT_EQ(V("set_volume", "0.5"), "0");
    EXPECT_EQ(V("set_width", "10"), "0");
    // A call from another thread gets the same neutral answer.
    EXPECT_EQ(CallFromWorker("kro.Video.get_duration", id), "0.000000");
}
