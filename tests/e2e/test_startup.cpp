/*
 * Runs the packaged program with small scripted movies and checks how it starts and ends: its exit
 * status, the dialogs it shows and whether a form is made. Each test adds its files to a bundle,
 * makes the package, queues dialog answers where needed and then calls Run, which returns the
 * transcript once the program is over. A transcript line starting with "new " stands for the first
 * form's movie being created, so its absence shows that the start was refused. Run blocks, so
 * whatever must act on the window meanwhile works from a second thread that is joined before the
 * results are judged.
 */
#include "e2e.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
std::string Movie(const std::string& script, uint8_t version = 10)
{
    swf::Builder b;
    b.Version(version).StagePixels(320, 240).Background(0x20, 0x40, 0x60).Script(script).End();
    return b.Fws();
}

// A 4 x 4 24-bit Windows bitmap of one colour.
std::string Bmp(uint8_t r, uint8_t g, uint8_t b)
{
    // Bitmap rows are padded to a multiple of 4 bytes. Four pixels of 3 bytes make 12, so no
    // padding is written and the size is 54 + 48 = 102; another width could need some.
    const int w = 4, h = 4, row = w * 3, size = 54 + row * h;
    std::string s(54, '\0');
    auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i)); };
    s[0] = 'B';
    s[1] = 'M';
    // Numbers are stored low byte first at fixed offsets: the file size, the start of the pixels
    // at 54 after both headers, the 40 bytes of the second header, then width and height.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    // One plane and 24 bits per pixel. Both are 16-bit fields whose high byte stays zero from the
    // string's initial fill.
    s[26] = 1;
    s[28] = 24;
    // The format keeps the channels in the order blue, green, red. With a single colour, the
    // bottom-up order of the rows makes no difference.
    for (int i = 0; i < w * h; ++i)
        s += std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r)};
    return s;
}

// One form playing main.swf, plus whatever the test adds to the package.
std::string Package(const std::string& extra = "", const std::string& forms = "")
{
    // Only an empty string selects the default form; "[]" is passed on and makes a package without
    // forms.
    std::string f = forms.empty() ? R"([{"name": "main", "title": "Main", "hideCaption": false, "swf": {"file": "main.swf"}}])"
                                  : forms;
    // `extra` is a list of members without braces or a trailing comma, such as "outputMode": 3,
    // since the comma is added here.
    return "{" + extra + (extra.empty() ? "" : ",") + "\"forms\": " + f + "}";
}

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in: here
// that ends the test itself, where a helper would only end the helper. The do-while makes it a
// single statement, and its own scope lets a test use it more than once.
#define ASSERT_MADE(bundle, json)                                                                  \
    do                                                                                             \
    {                                                                                              \
        std::string error;                                                                         \
        ASSERT_TRUE((bundle).Make(json, &error)) << error;                                         \
    } while (0)
} // namespace

// The script has no quit line, so the status 3 can only come from the exitWithCode call. The two
// transcript lines show that the movie was really created and initialised first.
TEST(Startup, QuitWithCodeEndsWithThatStatus)
{
    e2e::Bundle app;
    app.File("main.swf", Movie("call [\"kro.Application.create\"]\ncall [\"kro.Application.exitWithCode\",0,3]\n"));
    ASSERT_MADE(app, Package());
    e2e::Result r = app.Run();
    EXPECT_EQ(r.status, 3) << r.Describe();
    EXPECT_GE(r.IndexOf("new "), 0) << r.Describe();
    EXPECT_GE(r.IndexOf("init "), 0) << r.Describe();
}

TEST(Startup, SplashShowsTwoSecondsBeforeTheFirstForm)
{
    e2e::Bundle app;
    app.File("main.swf", Movie("quit 0\n"));
    app.File("splash.bmp", Bmp(255, 0, 0));
    // The package asks for a timeout of 0, and the wait of 2000 ms is still expected.
    ASSERT_MADE(app, Package(R"("showSplash": true, "splashTimeout": 0, "splash": {"file": "splash.bmp"})"));
    e2e::Result r = app.Run(30000, {"new "});
    ASSERT_EQ(r.status, 0) << r.Describe();
    ASSERT_TRUE(r.seen.count("new ")) << r.Describe();
    EXPECT_GE(r.seen["new "], 2000) << "the first form is made after the splash's 2000 ms";

    // Without the switch there is no wait.
    e2e::Bundle plain;
    plain.File("main.swf", Movie("quit 0\n"));
    plain.File("splash.bmp", Bmp(255, 0, 0));
    ASSERT_MADE(plain, Package(R"("showSplash": false, "splash": {"file": "splash.bmp"})"));
    e2e::Result p = plain.Run(30000, {"new "});
    ASSERT_EQ(p.status, 0) << p.Describe();
    // Compared with the first run and not with a fixed limit, so that the program's own loading
    // time matters less: if the splash run made its form at 2600 ms, this one must do so before
    // 1100 ms.
    EXPECT_LT(p.seen["new "], r.seen["new "] - 1500) << p.Describe();
}

TEST(Startup, PasswordPrompt)
{
    // `answers` holds the reply to the prompt. Cancel refuses the start when a password is stored
    // but lets it go on when the stored one is empty.
    struct
    {
        const char* what;
        const char* stored;
        std::vector<std::string> answers;
        bool starts;
    } cases[] = {
        {"wrong answer", "secret", {"text wrong"}, false},
        {"cancel with a stored password", "secret", {"cancel"}, false},
        {"case matters", "secret", {"text Secret"}, false},
        {"right answer", "secret", {"text secret"}, true},
        {"cancel with an empty stored password", "", {"cancel"}, true},
    };
    for (auto& c : cases)
    {
        e2e::Bundle app;
        app.File("main.swf", Movie("quit 0\n"));
        ASSERT_MADE(app, Package(std::string("\"askPassword\": true, \"password\": ") + e2e::Quote(c.stored)));
        app.Answers(c.answers);
        e2e::Result r = app.Run();
        // Ends the test before dialogs[0] is read from an empty list.
        ASSERT_FALSE(r.dialogs.empty()) << c.what << r.Describe();
        EXPECT_EQ(r.dialogs[0], "password projector|Please enter password to continue!") << c.what;
        if (c.starts)
        {
            EXPECT_EQ(r.status, 0) << c.what << r.Describe();
            EXPECT_GE(r.IndexOf("new "), 0) << c.what;
            EXPECT_EQ(r.dialogs.size(), 1u) << c.what;
        }
        else
        {
            // One wrong answer is final: the warning is the second and last dialog, and the prompt
            // does not come back.
            EXPECT_EQ(r.status, -1) << c.what << r.Describe();
            EXPECT_EQ(r.IndexOf("new "), -1) << c.what << ": no form is made";
            ASSERT_EQ(r.dialogs.size(), 2u) << c.what;
            EXPECT_EQ(r.dialogs[1], "warning projector|Password is incorrect!") << c.what;
        }
    }
}

TEST(Startup, FailedStartsEndWithMinusOne)
{
    {
        e2e::Bundle app;
        app.File("main.swf", Movie("quit 0\n"));
        ASSERT_MADE(app, Package(R"("outputMode": 3)"));
        e2e::Result r = app.Run();
        EXPECT_EQ(r.status, -1) << "an unknown output mode makes no form" << r.Describe();
        EXPECT_EQ(r.IndexOf("new "), -1);
    }
    {
        e2e::Bundle app;
        ASSERT_MADE(app, Package(R"("outputMode": 0)", "[]"));
        // Removed after Make, so that the bundle is complete except for its package.
        fs::remove(app.ResourcePath() + "/kro.dat");
        e2e::Result r = app.Run();
        EXPECT_EQ(r.status, -1) << "no package" << r.Describe();
    }
    {
        e2e::Bundle app;
        ASSERT_MADE(app, Package("", "[]"));
        // Opening the stream empties the existing package, and the unnamed stream is closed before
        // Run, so the program finds just these seven bytes.
        std::ofstream(app.ResourcePath() + "/kro.dat", std::ios::binary) << "garbage";
        e2e::Result r = app.Run();
        EXPECT_EQ(r.status, -1) << "unreadable package" << r.Describe();
    }
}

TEST(Startup, ScreensaverModeEndsAfterItsMessages)
{
    e2e::Bundle app;
    app.File("main.swf", Movie("quit 0\n"));
    const std::string form = R"({"name": "f", "swf": {"file": "main.swf"}})";
    // Three forms are expected to give three messages. They share a movie that would quit at once,
    // but no form is made, so the status 0 does not come from it.
    ASSERT_MADE(app, Package(R"("outputMode": 1)", "[" + form + "," + form + "," + form + "]"));
    e2e::Result r = app.Run(20000);
    EXPECT_FALSE(r.timedOut) << r.Describe();
    EXPECT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.dialogs, std::vector<std::string>(3, "message Message|screensaver not implemented yet..."));
    EXPECT_EQ(r.IndexOf("new "), -1);
}

TEST(Startup, ClosingTheMainFormEndsWithZero)
{
    e2e::Bundle app;
    // The movie keeps running until the window is closed.
    app.File("main.swf", Movie("mark ready\nsleep 60000\n"));
    // The title is searched for with ^ and $ around it, so it must match the one in the closer's
    // command exactly.
    ASSERT_MADE(app, Package("", R"([{"name": "main", "title": "CloseMe", "hideCaption": false, "swf": {"file": "main.swf"}}])"));
    // Started before Run, which blocks until the program ends. The command waits up to 100 x 0.1 s
    // for the window and 1 s more, then presses up to five times 2 s apart: about 21 s in all,
    // within the 30 s given to Run. It stops as soon as the window is gone.
    std::thread closer([&] {
        // Alt+F4 is the window manager's close, as a user gives it; on a busy
        // machine the Alt of a synthetic press can be lost (the form then gets
        // a plain F4), and the user presses again.
        const std::string cmd = "for i in $(seq 1 100); do id=$(xdotool search --name '^CloseMe$' 2>/dev/null | head -1); "
                                "[ -n \"$id\" ] && break; sleep 0.1; done; sleep 1; "
                                "for i in 1 2 3 4 5; do xdotool windowactivate --sync $id key alt+F4 >/dev/null 2>&1; "
                                "sleep 2; xdotool search --name '^CloseMe$' >/dev/null 2>&1 || break; done";
        (void)!system(cmd.c_str());
    });
    // The movie would sleep for 60 s, twice this limit, so an end in time with status 0 comes from
    // closing the window.
    e2e::Result r = app.Run(30000);
    closer.join();
    EXPECT_EQ(r.status, 0) << r.Describe();
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.Has("mark ready")) << r.Describe();
}

// kro.Application.exit asks only with a caption; No keeps the program running.
TEST(Startup, ExitAsksOnlyWithACaption)
{
    e2e::Bundle app;
    app.File("main.swf", Movie("call [\"kro.Application.create\"]\n"
                               "call [\"kro.Application.exit\",0,\"Leave\",\"Really leave?\"]\nmark still here\n"
                               "call [\"kro.Application.exit\",0,\"\",\"\"]\nsleep 20000\nmark not closed\n"));
    ASSERT_MADE(app, Package());
    // The single answer is for the first exit, which has a caption. The second has an empty one
    // and must end the program without asking, while the movie sleeps.
    app.Answers({"no"});
    // The limit is longer than the movie's 20 s sleep, so a program that failed to close would
    // reach "mark not closed" and be caught by that check.
    e2e::Result r = app.Run(30000);
    EXPECT_EQ(r.status, 0) << r.Describe();
    EXPECT_FALSE(r.timedOut) << r.Describe();
    EXPECT_TRUE(r.Has("mark still here")) << r.Describe();
    EXPECT_FALSE(r.Has("mark not closed")) << r.Describe();
    EXPECT_EQ(r.dialogs, std::vector<std::string>{"question Leave|Really leave?"}) << r.Describe();
}

TEST(Startup, ExtensionModulesFromThePackage)
{
    e2e::Bundle app;
    // Copied next to the other test files because the package names its binaries by bare file
    // name.
    fs::copy_file(KRO_EXT_FULL, app.Dir() + "/full.so");
    fs::copy_file(KRO_EXT_PARTIAL, app.Dir() + "/partial.so");
    // A binary that is no extension must not stop the start: the calls below still have to be
    // answered.
    app.File("not-an-extension.bin", "\xce\xfa\xed\xfe but not ours");
    app.File("main.swf", Movie("call [\"kro.Ext.echo\",1,2]\ncall [\"kro.Ext.hostText\"]\nquit 0\n"));
    ASSERT_MADE(app, Package(R"("binaries": [{"file": "full.so"}, {"file": "partial.so"}, {"file": "not-an-extension.bin"}])"));
    e2e::Result r = app.Run();
    ASSERT_EQ(r.status, 0) << r.Describe();
    const auto values = r.Starting("value ");
    // Needed before the index size() - 2, which would wrap around with fewer than two values.
    // Counting from the end ignores any earlier value lines.
    ASSERT_GE(values.size(), 2u) << r.Describe();
    EXPECT_NE(values[values.size() - 2].find("\"ext\":\"full\",\"argc\":2"), std::string::npos) << r.Describe();
    // The two escaped bytes are é in UTF-8, which checks that text beyond ASCII survives the way
    // from the module to the movie.
    EXPECT_NE(values.back().find("h\xc3\xa9llo"), std::string::npos) << r.Describe();
    // Every temporary library file is gone after exit.
    for (const auto& entry : fs::directory_iterator(app.Dir() + "/tmp"))
        EXPECT_EQ(entry.path().filename().string().rfind("kro_vr4_ext_", 0), std::string::npos) << entry.path();
}

// A borderless form that the package keeps hidden is not brought to the front.
TEST(Startup, HiddenBorderlessFormStaysHidden)
{
    // The visible form is the control: it shows that the search can find such a window, without
    // which finding none for the hidden form would prove nothing.
    for (bool visible : {false, true})
    {
        e2e::Bundle app;
        app.File("main.swf", Movie("mark ready\nsleep 4000\nquit 0\n"));
        const std::string form = std::string(R"([{"name": "main", "title": "Borderless", "border": 5, "visible": )") +
                                 (visible ? "true" : "false") + R"(, "swf": {"file": "main.swf"}}])";
        ASSERT_MADE(app, Package("", form));
        std::string found;
        // Looked for over the whole run: a loaded machine may show the window late.
        std::thread probe([&] {
            // At most 19 looks, 200 ms apart, ending early once a window is found. The steps add
            // up to 3800 ms, just under the movie's 4000 ms sleep.
            for (int waited = 0; waited < 3800 && found.empty(); waited += 200)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                FILE* p = popen("xdotool search --onlyvisible --name '^Borderless$' 2>/dev/null", "r");
                char buf[256];
                // A search that could not be started leaves `p` null and counts as finding
                // nothing.
                while (p && fgets(buf, sizeof buf, p))
                    found += buf;
                if (p)
                    pclose(p);
            }
        });
        e2e::Result r = app.Run(30000);
        // `found` is written by the probe thread without a lock, so it may be read only after this
        // join.
        probe.join();
        ASSERT_EQ(r.status, 0) << r.Describe();
        ASSERT_TRUE(r.Has("mark ready")) << r.Describe();
        EXPECT_EQ(found.empty(), !visible) << (visible ? "visible" : "hidden") << " form, windows: " << found;
    }
}
