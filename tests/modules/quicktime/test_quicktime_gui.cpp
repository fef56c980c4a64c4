// kro.QuickTime on a real form: movie views on the plug-in's view, read back
// from X and from the PulseAudio test sink.
#include "moviefixture.h"
#include "netservices.h"

#include <wx/filefn.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace
{
// Text that does not start with a number reads as 0, so an answer such as true cannot be told from
// 0 here; tests that care compare the string itself.
int Int(const std::string& json) { return std::atoi(json.c_str()); }
} // namespace

// Calls of one object: Q("get_x") is kro.QuickTime.get_x on it.
class QuickTimeViews : public MovieViews
{
protected:
    // Q addresses whatever object this names. A test that creates a second view and assigns its id
    // here sends all later Q calls to that one.
    std::string id = "-1";
    std::string Q(const std::string& command, const std::string& args = "")
    {
        return Call("kro.QuickTime." + command, id + (args.empty() ? "" : "," + args));
    }
    // The rectangle is raw JSON, four values with their commas, so a test can pass words,
    // percentages or broken numbers; only the path is quoted here.
    std::string Create(const std::string& rect, const std::string& path, int formId = 0)
    {
        return Call("kro.QuickTime.create", rect + "," + Json(path), formId);
    }
};

// Covers plain text, a missing file, noise, a movie cut after 3000 bytes, a directory and an empty
// path. Each must leave no view behind as well as answer -1.
TEST_F(QuickTimeViews, CreateAnswersAnIdOnlyForFilesThatAreMovies)
{
    WriteFileBytes(s_dir->file("notes.txt"), "this is no movie\n");
    WriteFileBytes(s_dir->file("noise.mov"), std::string(4096, '\x5a'));
    WriteFileBytes(s_dir->file("cut.mp4"), ReadFileBytes(s_movie).substr(0, 3000));
    const std::string notMovies[] = {
        s_dir->file("notes.txt"), s_dir->file("missing.mp4"), s_dir->file("noise.mov"), s_dir->file("cut.mp4"),
        s_dir->path(),            "",
    };
    for (const std::string& path : notMovies)
    {
        EXPECT_EQ(Create(R"("0","0","100","100")", path), "-1") << path;
        EXPECT_TRUE(ViewsOn(form).empty()) << path << " left a view";
    }
    // A failed call uses up no id.
    const int first = Int(Create(R"("0","0","100","100")", s_movie));
    // Later ids are compared with this one instead of with 0, so the test does not depend on how
    // many objects were made before it.
    EXPECT_GE(first, 0);
    EXPECT_EQ(Create(R"("0","0","100","100")", s_dir->file("notes.txt")), "-1");
    EXPECT_EQ(Int(Create(R"("0","0","100","100")", s_movie)), first + 1);
    EXPECT_EQ(ViewsOn(form).size(), 2u);
}

// Each rectangle has one fault and is used with a good movie, so the refusal can only come from
// the place. The last call has a good rectangle but names a form that is not there.
TEST_F(QuickTimeViews, CreateNeedsTheCallingFormAndAPlace)
{
    const std::string refused[][2] = {
        {R"("0","0","12abc","100")", "a width that is no number"},
        {R"("0","0","100","50%%")", "two percent signs"},
        {R"("right","0","100","100")", "a word for x"},
        {R"("0","10%","100","100")", "a percentage for y"},
    };
    for (const auto& [rect, why] : refused)
        EXPECT_EQ(Create(rect, s_movie), "-1") << why;
    EXPECT_EQ(Create(R"("0","0","100","100")", s_movie, 5), "-1") << "no form 5";
    EXPECT_TRUE(ViewsOn(form).empty());
}

TEST_F(QuickTimeViews, ViewsArePlacedInTheFormsClientArea)
{
    const wxSize client = form->GetClientSize();
    id = Create(R"("c","c","50%","25%")", s_movie);
    ASSERT_NE(id, "-1");
    // The size is worked out in float and cut to whole pixels, while centring uses integer halves.
    // With a client width of 401, 50% gives 200 and x becomes 200 - 100 = 100. Rounding in another
    // order could be a pixel off.
    const int w = static_cast<int>(client.x / 100.0f * 50), h = static_cast<int>(client.y / 100.0f * 25);
    const wxRect expected(client.x / 2 - w / 2, client.y / 2 - h / 2, w, h);
    EXPECT_EQ(wxRect(Int(Q("get_x")), Int(Q("get_y")), Int(Q("get_width")), Int(Q("get_height"))), expected);
    wxWindow* view = OnlyView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetRect(), expected);

    // At y "t" the view touches the top of the client area.
    id = Create(R"("r","t","100","60")", s_movie);
    EXPECT_EQ(Q("get_y"), "0");
    // "r" puts the right edge of the view on the right edge of the client area, so x is the client
    // width less the 100 of the view.
    EXPECT_EQ(Q("get_x"), std::to_string(client.x - 100));
    Settle(200);
    const std::vector<wxWindow*> views = ViewsOn(form);
    ASSERT_EQ(views.size(), 2u);
    // Compared in screen coordinates, this shows where the window really is, not just what the
    // getters report.
    EXPECT_EQ(views[1]->GetScreenPosition(), form->ClientToScreen(wxPoint(client.x - 100, 0)));

    // The frame changes one field at a time, to any value.
    Q("set_x", "-30");
    // The getters are read only after all four setters, so a setter that disturbed another field
    // would show in the rectangle.
    Q("set_y", "5");
    Q("set_width", "90");
    Q("set_height", "70");
    EXPECT_EQ(wxRect(Int(Q("get_x")), Int(Q("get_y")), Int(Q("get_width")), Int(Q("get_height"))),
              wxRect(-30, 5, 90, 70));
    EXPECT_EQ(views[1]->GetRect(), wxRect(-30, 5, 90, 70));
    // A frame without area shows nothing, and shows again once it has one.
    Q("set_width", "0");
    Settle(200);
    EXPECT_EQ(Q("get_width"), "0");
    // The view is unmapped in X while get_visible stays true: the wish to be visible is kept apart
    // from having an area, and so the view returns without a call to show once the width is
    // positive.
    EXPECT_FALSE(XViewable(views[1]));
    EXPECT_EQ(Q("get_visible"), "true");
    // A negative width is kept and read back as given, not raised to 0.
    Q("set_width", "-4");
    EXPECT_EQ(Q("get_width"), "-4");
    Q("set_width", "90");
    Settle(200);
    EXPECT_TRUE(XViewable(views[1]));
}

// The test movie's header counts 3000 units a second.
TEST_F(QuickTimeViews, DurationAndPositionInTimeScaleUnitsClampedToTheMovie)
{
    id = Create(R"("0","0","160","120")", s_movie);
    ASSERT_NE(id, "-1");
    const std::string duration = Q("get_duration");
    EXPECT_EQ(duration.find('.'), std::string::npos) << "an integer: " << duration;
    // At 3000 units a second the limits are 1.95 s and 2.1 s, around a movie of two seconds.
    EXPECT_GE(Int(duration), 5850);
    EXPECT_LE(Int(duration), 6300);
    EXPECT_EQ(Q("get_position"), "0");

    // The cases run in turn on one object. Values below 0 give 0 and values past the end give the
    // duration; 2147483647, the largest 32-bit int, must be clamped too and not wrap round. 2100
    // after a clamped value shows that the clamp does not stick.
    struct Case
    {
        std::string to;
        int expected;
    } cases[] = {
        {"3600", 3600}, {"-5", 0}, {"1000000000", Int(duration)}, {"2100", 2100}, {"2147483647", Int(duration)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Q("set_position", c.to), "0");
        EXPECT_EQ(Int(Q("get_position")), c.expected) << "after set_position " << c.to;
    }
}

// Times count in the movie header's time scale (decided by the file's boxes,
// not its name); files without one count in milliseconds.
TEST_F(QuickTimeViews, TimesCountInTheMoviesOwnTimeScale)
{
    struct Case
    {
        std::string movie;
        int scale;
        bool exact; // an MP4's duration is its header's
    } cases[] = {
        {s_steps3000, 3000, true}, {s_steps600, 600, true}, {s_stepsWebm, 1000, false}, {s_stepsOgg, 1000, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.movie);
        // A twenty-fifth of a second in the movie's units: 120 at 3000, 24 at 600 and 40 in
        // milliseconds. Positions may be off by that much, since a seek may land on a frame's own
        // time.
        const int frame = c.scale / 25;
        id = Create(R"("0","0","320","240")", c.movie);
        ASSERT_NE(id, "-1");
        wxWindow* view = OnlyView();
        ASSERT_NE(view, nullptr);
        const int duration = Int(Q("get_duration"));
        if (c.exact)
            EXPECT_EQ(duration, 2 * c.scale);
        else
            EXPECT_NEAR(duration, 2 * c.scale, frame);
        // One second in, then half a second: the frames shown there.
        Q("set_position", std::to_string(c.scale));
        EXPECT_NEAR(Int(Q("get_position")), c.scale, frame);
        Settle(300);
        EXPECT_EQ(ColoursAcross(XPixels(view)), kStepColours[2]) << "the frame at 1 s";
        // This seek goes backwards from 1 s, so the picture has to follow in both directions.
        Q("set_position", std::to_string(c.scale / 2));
        EXPECT_NEAR(Int(Q("get_position")), c.scale / 2, frame);
        Settle(300);
        EXPECT_EQ(ColoursAcross(XPixels(view)), kStepColours[1]) << "the frame at 0.5 s";
        // Multiplying before dividing keeps 1.8 s exact in integers: 5400 at 3000, 1080 at 600 and
        // 1800 in milliseconds.
        Q("set_position", std::to_string(c.scale * 9 / 5));
        Settle(300);
        EXPECT_EQ(ColoursAcross(XPixels(view)), kStepColours[4]) << "the frame at 1.8 s";
        // Past the end: the end, in the same units.
        Q("set_position", std::to_string(5 * c.scale));
        EXPECT_EQ(Int(Q("get_position")), duration);
        // OnlyView in the next round needs the form to hold a single view again.
        Q("close");
    }
}

TEST_F(QuickTimeViews, PlayAdvancesAndStopStaysWhereItIs)
{
    id = Create(R"("0","0","160","120")", s_movie);
    ASSERT_NE(id, "-1");
    EXPECT_EQ(Q("play"), "0");
    int last = 0;
    bool backwards = false;
    // The condition also samples the position on every poll, so a step backwards on the way to
    // 1800, which is 0.6 s, is remembered and checked afterwards.
    EXPECT_TRUE(PumpFor([&] {
        const int now = Int(Q("get_position"));
        backwards = backwards || now < last;
        last = now;
        return now >= 1800;
    }, 8000)) << "position " << last;
    EXPECT_FALSE(backwards);
    EXPECT_EQ(Q("stop"), "0");
    // Read after stop, not taken from the last poll, because the movie may have moved on between
    // the two.
    const int stopped = Int(Q("get_position"));
    Settle(400);
    EXPECT_EQ(Int(Q("get_position")), stopped);
    EXPECT_GE(stopped, 1800);
    // Played to the end, it stays at the end.
    Q("play");
    // 180 units are 0.06 s; the last reported position need not equal the duration exactly.
    EXPECT_TRUE(PumpFor([&] { return Int(Q("get_position")) >= Int(Q("get_duration")) - 180; }, 8000));
    Settle(300);
    // Asked again after a pause, this would catch a player that rewinds to 0 when it reaches the
    // end.
    EXPECT_GE(Int(Q("get_position")), Int(Q("get_duration")) - 180);
}

TEST_F(QuickTimeViews, TheViewShowsTheFrameAtThePosition)
{
    id = Create(R"("20","30","320","240")", s_movie);
    ASSERT_NE(id, "-1");
    wxWindow* view = OnlyView();
    ASSERT_NE(view, nullptr);
    Q("set_position", "1500");
    Settle(300);
    // 1500 units are 0.5 s, where the movie shows the colour bars, one letter for each colour from
    // left to right. 4500 units, 1.5 s, fall in its blue part.
    EXPECT_EQ(ColoursAcross(XPixels(view)), "WYCGMRB");
    Q("set_position", "4500");
    Settle(300);
    EXPECT_EQ(ColoursAcross(XPixels(view)), "BBBBBBB");

    // Scaled with the view, also when paused.
    Q("set_position", "600");
    // The movie is paused, so no new frame arrives after the resize; the frame already decoded has
    // to be drawn again at the new size.
    Q("set_width", "140");
    Q("set_height", "105");
    Settle(400);
    XPixels small(view);
    EXPECT_EQ(small.Width(), 140);
    EXPECT_EQ(ColoursAcross(small), "WYCGMRB");

    // Hidden and shown again: the frame is drawn again.
    Q("hide");
    Settle(200);
    // Both sides are checked: X for the real window, and get_visible for what a script is told.
    EXPECT_FALSE(XViewable(view));
    EXPECT_EQ(Q("get_visible"), "false");
    Q("show");
    Settle(300);
    EXPECT_TRUE(XViewable(view));
    EXPECT_EQ(Q("get_visible"), "true");
    EXPECT_EQ(ColoursAcross(XPixels(view)), "WYCGMRB");
    // set_visible must do the same as hide and show, including drawing the paused frame again.
    Q("set_visible", "false");
    Settle(200);
    EXPECT_FALSE(XViewable(view));
    Q("set_visible", "true");
    Settle(300);
    EXPECT_EQ(ColoursAcross(XPixels(view)), "WYCGMRB");

    // While playing, the picture changes from the bars to blue.
    Q("set_position", "0");
    Q("play");
    // Polled, because the change comes only when playback has passed from the bars to the blue
    // part.
    EXPECT_TRUE(PumpFor([&] { return ColoursAcross(XPixels(view)) == "BBBBBBB"; }, 8000));
}

TEST_F(QuickTimeViews, SoundReachesTheSinkAndMuteSilencesIt)
{
    if (!PulseMissing().empty())
        GTEST_SKIP() << PulseMissing();
    // The movie has to sound through three recordings, and its position must still grow during the
    // muted one, so it has to outlast them all.
    id = Create(R"("0","0","160","120")", s_longMovie);
    ASSERT_NE(id, "-1");
    Q("play");
    const std::vector<int16_t> playing = RecordSink(2000);
    EXPECT_GT(Rms(playing), 0.05);
    EXPECT_NEAR(ToneHz(playing), kMovieToneHz, 10);

    Q("mute", "true");
    // Taken after mute, so the growth measured below happened while the sound was off.
    const int before = Int(Q("get_position"));
    const std::vector<int16_t> muted = RecordSink(1200);
    // The limit is a tenth of the 0.05 that the audible recordings must exceed, which leaves a
    // clear gap between silence and sound.
    EXPECT_LT(Rms(muted), 0.005);
    EXPECT_GT(Int(Q("get_position")), before) << "still playing while muted";
    Q("mute", "false");
    EXPECT_GT(Rms(RecordSink(800)), 0.05);
    Q("stop");
}

TEST_F(QuickTimeViews, AfterCloseTheObjectAnswersAsOneWithoutAView)
{
    id = Create(R"("0","0","160","120")", s_movie);
    ASSERT_NE(id, "-1");
    EXPECT_EQ(Q("close"), "0");
    Settle(100);
    EXPECT_TRUE(ViewsOn(form).empty());
    // A closed object still exists: it answers -1 for its numbers but true for get_isInstalled,
    // while id 99 below, which names no object, answers false.
    const std::pair<std::string, std::string> after[] = {
        {"get_x", "-1"},      {"get_y", "-1"},           {"get_width", "-1"},   {"get_height", "-1"},
        {"get_duration", "-1"}, {"get_position", "-1"}, {"get_visible", "false"}, {"get_isInstalled", "true"},
    };
    for (const auto& [getter, answer] : after)
        EXPECT_EQ(Q(getter), answer) << getter;
    // Commands on a closed object answer 0 and do nothing, and that includes a second close.
    for (const char* command : {"play", "stop", "show", "showControl", "hideControl", "close"})
        EXPECT_EQ(Q(command), "0") << command;
    // The setter reports success, yet the value is not stored: get_x stays at -1.
    EXPECT_EQ(Q("set_x", "5"), "0");
    EXPECT_EQ(Q("get_x"), "-1");
    EXPECT_EQ(Q("set_visible", "true"), "0");
    EXPECT_EQ(Q("get_visible"), "false");
    EXPECT_TRUE(ViewsOn(form).empty()) << "nothing shows a closed view again";
    EXPECT_EQ(Call("kro.QuickTime.get_isInstalled", "99"), "false");
}

TEST_F(QuickTimeViews, ViewsThatWentWithTheirFormAnswerNeutral)
{
    id = Create(R"("0","0","160","120")", s_movie);
    ASSERT_NE(id, "-1");
    // The form is closed while the movie plays, so the player has to be torn down in the middle of
    // playback.
    Q("play");
    form->Close();
    // wxWidgets deletes a closed top-level window later, from the event loop, so the loop has to
    // run before the objects are asked.
    ASSERT_TRUE(PumpFor([] { return wxTopLevelWindows.empty(); }, 5000));
    // Here the objects themselves are gone with the form, so the numbers are 0 and get_isInstalled
    // is false, unlike the -1 and true after close.
    const std::pair<std::string, std::string> neutral[] = {
        {"get_x", "0"},        {"get_width", "0"},        {"get_duration", "0"},       {"get_position", "0"},
        {"get_visible", "false"}, {"get_isInstalled", "false"}, {"play", "0"}, {"stop", "0"}, {"close", "0"},
    };
    for (const auto& [command, answer] : neutral)
        EXPECT_EQ(Q(command), answer) << command;
    EXPECT_EQ(Q("set_x", "4"), "0");
    EXPECT_EQ(Q("set_position", "100"), "0");
    EXPECT_EQ(Q("mute", "true"), "0");
}

TEST_F(QuickTimeViews, CommandsFromTheAsynchronousThreadWorkOnTheMainThread)
{
    id = CallFromWorker("kro.QuickTime.create", R"("0","0","320","240",)" + Json(s_movie));
    ASSERT_NE(id, "-1");
    EXPECT_GE(Int(CallFromWorker("kro.QuickTime.get_duration", id)), 5850);
    EXPECT_EQ(CallFromWorker("kro.QuickTime.set_position", id + ",4500"), "0");
    // The set and the get each come from the worker, so the set must have taken effect by the time
    // its answer returned. 4500 units are 1.5 s, in the blue part checked below.
    EXPECT_EQ(CallFromWorker("kro.QuickTime.get_position", id), "4500");
    Settle(300);
    ASSERT_NE(OnlyView(), nullptr);
    EXPECT_EQ(ColoursAcross(XPixels(OnlyView())), "BBBBBBB");
    EXPECT_EQ(CallFromWorker("kro.QuickTime.hide", id), "0");
    EXPECT_EQ(CallFromWorker("kro.QuickTime.get_visible", id), "false");
    EXPECT_EQ(CallFromWorker("kro.QuickTime.close", id), "0");
    EXPECT_EQ(CallFromWorker("kro.QuickTime.get_x", id), "-1");
}

TEST_F(QuickTimeViews, AnyJsonValueWhereAnotherIsExpected)
{
    // Numbers for the rectangle read as their text.
    id = Call("kro.QuickTime.create", "10,20,160,120," + Json(s_movie));
    ASSERT_NE(id, "-1");
    EXPECT_EQ(Q("get_width"), "160");
    // The rectangle is good in each call, so the refusal comes from the path alone, whether it is
    // null or another JSON type.
    for (const char* path : {"null", "12", "[]", "{}", "true"})
        EXPECT_EQ(Call("kro.QuickTime.create", std::string(R"("0","0","10","10",)") + path), "-1") << path;

    // The cases share one object and build on each other: null for the position follows a seek to
    // the end, so its 0 is a real change. Values that are no number read as 0, 2.9 is cut to 2,
    // and 1e12, too big for 32 bits, ends at the duration. For set_visible, an empty array, an
    // empty object and 0 mean false, a non-empty string true.
    struct Case
    {
        std::string command, value, getter, answer;
    } cases[] = {
        {"set_position", R"("abc")", "get_position", "0"},
        {"set_position", "1e12", "get_position", Q("get_duration")},
        {"set_position", "null", "get_position", "0"},
        {"set_x", "null", "get_x", "0"},
        {"set_x", R"("77")", "get_x", "77"},
        {"set_y", "2.9", "get_y", "2"},
        {"set_height", "[5]", "get_height", "0"},
        {"set_visible", "[]", "get_visible", "false"},
        {"set_visible", R"("yes")", "get_visible", "true"},
        {"set_visible", "0", "get_visible", "false"},
        {"set_visible", "{}", "get_visible", "false"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Q(c.command, c.value), "0") << c.command << " " << c.value;
        EXPECT_EQ(Q(c.getter), c.answer) << c.command << " " << c.value;
    }
    for (const char* muted : {R"("x")", "null", "[1]", "3.5"})
        EXPECT_EQ(Q("mute", muted), "0") << muted;
    // The id itself in other types.
    EXPECT_EQ(Call("kro.QuickTime.get_width", Json(id)), "160");
    EXPECT_EQ(Call("kro.QuickTime.get_width", id + ".0"), "160");
    // Compared with the answer for id 0, not with a fixed number, because which object has id 0,
    // if there is one, depends on what ran before.
    EXPECT_EQ(Call("kro.QuickTime.get_width", "null"), Call("kro.QuickTime.get_width", "0")) << "null reads as id 0";
    EXPECT_EQ(Call("kro.QuickTime.get_width", R"("x7")"), Call("kro.QuickTime.get_width", "0"));
    EXPECT_EQ(Call("kro.QuickTime.get_isInstalled", "1.5"), "false");
    // None of the odd values may raise a message or an event; the answers are the only effect a
    // script sees.
    EXPECT_TRUE(h->Messages().empty());
    EXPECT_TRUE(h->Events().empty());
}

// The path is a file name: the library turns it into a file URI itself.
TEST_F(QuickTimeViews, PathsAreFileNamesEvenWhenTheyLookLikeUris)
{
    // In a URI a space is not allowed, # starts a fragment, ? a query and % an escape, so this
    // name opens only if each of them is escaped.
    const std::string odd = s_dir->file("a movie #1 ?50%.mp4");
    ASSERT_TRUE(wxCopyFile(s_movie, odd));
    id = Create(R"("0","0","100","100")", odd);
    EXPECT_GE(Int(Q("get_duration")), 5850);
    // "%41" stays three characters: it does not name "A.mp4".
    ASSERT_TRUE(wxCopyFile(s_movie, s_dir->file("A.mp4")));
    // A.mp4 is really there, so a path decoded once too often would open it and answer an id
    // instead of -1.
    EXPECT_EQ(Create(R"("0","0","100","100")", s_dir->file("%41.mp4")), "-1");
    // A URI is a relative file name like any other text.
    EXPECT_EQ(Create(R"("0","0","100","100")", "file://" + s_movie), "-1");
}

// A local file never makes the player reach the network, whatever it holds.
TEST_F(QuickTimeViews, LocalFilesNeverReachTheNetwork)
{
    const std::string port = EnvOr("KRO_HTTP_PORT");
    if (port.empty())
        GTEST_SKIP() << "HTTP test service not started";
    const std::string server = "http://127.0.0.1:" + port;
    // The server keeps its log for its whole run: tokens of this run only.
    const std::string run = std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
    // Asks the server which requests it logged for a token; "[]" means none.
    auto logged = [&](const std::string& token) { return FetchUrl(server + "/requests/" + token + run); };
    // The server's log works: a request of our own shows up.
    FetchUrl(server + "/log/control" + run + "/x");
    // Without this control an empty log below would prove nothing, as the server might not be
    // logging at all.
    ASSERT_NE(logged("control"), "[]");

    auto url = [&](const std::string& token, const std::string& name) {
        return server + "/log/" + token + run + "/" + name;
    };
    // A QuickTime box is a four-byte big-endian size, a four-byte type and the payload, and the
    // size counts its own eight header bytes: the 12-byte ftyp payload gives 20, written 00 00 00
    // 14.
    auto box = [](const std::string& type, const std::string& payload) {
        const uint32_t n = static_cast<uint32_t>(payload.size() + 8);
        return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + payload;
    };
    // The address ends in a zero byte, which the length written before it in the rdrf box counts
    // as well.
    const std::string refUrl = url("reference", "movie.mp4") + std::string(1, '\0');
    const uint32_t refLength = static_cast<uint32_t>(refUrl.size());
    // A movie without media of its own, only a reference to an address. The length 12 is given
    // explicitly, as a string built from the bare literal would stop at its first zero byte.
    const std::string reference =
        box("ftyp", std::string("qt  \0\0\0\0qt  ", 12)) +
        box("moov", box("rmra", box("rmda", box("rdrf", std::string(4, '\0') + "url " +
                                                            std::string{char(refLength >> 24), char(refLength >> 16),
                                                                        char(refLength >> 8), char(refLength)} +
                                                            refUrl))));
    // The token goes into the address inside the file, so a request in the log can be traced to
    // the case that caused it.
    struct Case
    {
        std::string token, name, bytes;
    } cases[] = {
        {"hls", "media.m3u8",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + url("hls", "seg0.ts") +
             "\n#EXT-X-ENDLIST\n"},
        {"hlsmaster", "master.m3u8",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n" + url("hlsmaster", "variant.m3u8") + "\n"},
        {"dash", "movie.mpd",
         R"(<?xml version="1.0"?><MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" )"
         R"(mediaPresentationDuration="PT2S" minBufferTime="PT1S" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">)"
         R"(<Period><AdaptationSet mimeType="video/mp4"><Representation id="1" bandwidth="100000" )"
         R"(codecs="avc1.42c00d" width="320" height="240"><BaseURL>)" +
             url("dash", "video.mp4") +
             R"(</BaseURL><SegmentBase indexRange="0-100"/></Representation></AdaptationSet></Period></MPD>)"},
        {"reference", "reference.mov", reference},
        {"urilist", "link.txt", url("urilist", "movie.mp4") + "\n"},
    };
    for (const Case& c : cases)
    {
        const std::string path = s_dir->file(c.name);
        WriteFileBytes(path, c.bytes);
        EXPECT_EQ(Create(R"("0","0","100","100")", path), "-1") << c.name;
        // The same file goes through kro.Video too, which gives an object anyway; its duration of
        // -1 shows that nothing was opened.
        const std::string video = Call("kro.Video.create", R"("0","0","100","100",)" + Json(path));
        EXPECT_EQ(Call("kro.Video.get_duration", video), "-1.000000") << c.name;
        // Gives a fetch started in the background time to reach the server before the log is read.
        Settle(300);
        EXPECT_EQ(logged(c.token), "[]") << c.name << " made the player fetch";
    }
    // Nor does a movie path that is an address.
    EXPECT_EQ(Create(R"("0","0","100","100")", url("address", "movie.mp4")), "-1");
    EXPECT_EQ(logged("address"), "[]");
}

// The movie draws into a window of its own; keys typed while the pointer
// rests on it still go to the form's plug-in.
TEST_F(QuickTimeViews, KeysTypedOverTheMovieReachThePlugin)
{
    id = Create(R"("0","0","320","240")", s_movie);
    ASSERT_NE(id, "-1");
    wxWindow* view = OnlyView();
    ASSERT_NE(view, nullptr);
    // The keys are expected at this window, the parent of the movie view.
    wxWindow* plugin = view->GetParent();
    // The time limit keeps a hanging xdotool from blocking the test; a timeout counts as failure,
    // like any other exit status but 0.
    auto xdo = [](const std::string& args) {
        return std::system(("timeout 10 xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
    };
    ASSERT_TRUE(xdo("windowactivate --sync " + std::to_string(XidOf(form))));
    plugin->SetFocus();
    ASSERT_TRUE(PumpFor([&] { return wxWindow::FindFocus() == plugin; }));
    // Half of 320 by 240, so the pointer rests in the middle of the movie.
    const wxPoint centre = view->GetScreenPosition() + wxPoint(160, 120);
    // A move to where the pointer already is never ends with --sync.
    xdo("mousemove " + std::to_string(centre.x + 5) + " " + std::to_string(centre.y + 5));
    ASSERT_TRUE(xdo("mousemove --sync " + std::to_string(centre.x) + " " + std::to_string(centre.y)));
    Settle(200);
    Transcript transcript(s_dir->file("transcript.txt"));
    // Empties the transcript, so that the line found below can only come from the key typed next.
    std::ofstream(transcript.path(), std::ios::trunc);
    ASSERT_TRUE(xdo("key a"));
    EXPECT_TRUE(transcript.WaitFor("key down 65 a", 3000));
}
