// kro.Image.ScreenCapture in the real program: the movie's own form on the
// screen, and the movie commands' fixed failures.
#include "base64.h"
#include "e2e.h"
#include "swfbuilder.h"

#include <wx/string.h>

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
std::string Movie(const std::string& script)
{
    swf::Builder b;
    b.Version(10).StagePixels(320, 240).Background(0x20, 0x40, 0x60).Script(script).End();
    return b.Fws();
}

// A call the way the loader writes it, from any form id.
std::string RawCall(bool async, int formId, int objectId, const std::string& json)
{
    return std::string("eval QelOnCommand(") + (async ? "true" : "false") + "," + std::to_string(formId) + "," +
           std::to_string(objectId) + ",\"" + Base64::encode(json) + "\")";
}
} // namespace

TEST(ScreenCaptureProgram, FormOnScreenAndMovieCommands)
{
    e2e::Bundle app;
    const std::string screen = app.Dir() + "/screen.bmp";
    const std::string movie = app.Dir() + "/movie.bmp";
    const std::string script = "call [\"kro.Image.ScreenCapture.create\"]\n"
                               "sleep 2500\n"
                               "callasync 5 [\"kro.Image.ScreenCapture.toBmp\",0,0,0,4000,3000," +
                               e2e::Quote(screen) +
                               "]\n"
                               "wait onComplete 10000\n"
                               "mark movie\n"
                               "call [\"kro.Image.ScreenCapture.movieToBmp\",0," + e2e::Quote(movie) + "]\n" +
                               "callasync 6 [\"kro.Image.ScreenCapture.movieToBmp\",0," + e2e::Quote(movie) + "]\n" +
                               "callasync 7 [\"kro.Image.ScreenCapture.movieAreaToBmp\",0,0,0,10,10," +
                               e2e::Quote(movie) + "]\n" +
                               "callasync 8 [\"kro.Image.ScreenCapture.movieToBmpAlt\",0," + e2e::Quote(movie) +
                               "]\n" + "callasync 9 [\"kro.Image.ScreenCapture.movieAreaToBmpAlt\",0,0,0,10,10," +
                               e2e::Quote(movie) + "]\n" +
                               RawCall(true, 77, 10,
                                       "[\"kro.Image.ScreenCapture.movieToBmp\",0," + e2e::Quote(movie) + "]") +
                               "\n" + "wait onIOError 5000\nwait onIOError 5000\nwait onIOError 5000\n" +
                               "wait onIOError 5000\nsleep 500\nquit 0\n";
    std::string error;
    ASSERT_TRUE(app.MakeOneForm(Movie(script), 320, 240, &error)) << error;
    e2e::Result r = app.Run(60000);
    ASSERT_EQ(r.status, 0) << r.Describe();
    // Events go to the object of the create call.
    EXPECT_EQ(r.Starting("event onComplete 0 ").size(), 1u) << r.Describe();

    // The screen as large as it is (the rest black), the form's movie on it.
    fipImage p;
    ASSERT_TRUE(p.load(screen.c_str(), 0));
    EXPECT_EQ(p.getWidth(), 4000u);
    EXPECT_EQ(p.getHeight(), 3000u);
    long background = 0;
    for (unsigned y = 0; y < p.getHeight(); ++y)
        for (unsigned x = 0; x < p.getWidth(); ++x)
        {
            RGBQUAD c{};
            p.getPixelColor(x, y, &c);
            background += c.rgbRed == 0x20 && c.rgbGreen == 0x40 && c.rgbBlue == 0x60;
        }
    EXPECT_GT(background, 320 * 240 * 8 / 10);
    RGBQUAD corner{};
    p.getPixelColor(3999, 0, &corner); // bottom right, off the screen
    EXPECT_EQ(corner.rgbRed + corner.rgbGreen + corner.rgbBlue, 0);

    // The movie commands answer 0 and fail; from a form that is gone, nothing at all.
    const int at = r.IndexOf("mark movie");
    ASSERT_GE(at, 0);
    EXPECT_EQ(r.transcript[at + 2], "value 0") << r.Describe();
    EXPECT_EQ(r.Starting("event onIOError 0 ").size(), 4u) << r.Describe();
    EXPECT_FALSE(std::filesystem::exists(movie));
}
