// The large libraries that only some commands need are not loaded when the
// program starts, and are loaded (and work) when a movie first uses them: the
// real program with the stand-in player, its own /proc maps read by a shell it
// starts.
#include "e2e.h"
#include "harness.h"
#include "netservices.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
using e2e::Quote;

// Each library the runtime loads on first use, by the start of its file name.
const std::vector<std::string> kLazyLibraries = {
    "libcurl.",
    "libwebkit2gtk-", "libavformat.", "libavcodec.",
    "libmariadb.", "libpoppler-glib.", "libpoppler.",
    "libpulse.", "libgstreamer-1.0.", "libgstvideo-1.0.",
    "libfreeimage-", "libfreeimageplus-", "libOpenEXR-", "libraw.", "libjxrglue.",
};

// A one-page document, its cross-reference table at the right offsets.
const char kOnePagePdf[] = "%PDF-1.4\n"
                           "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
                           "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
                           "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>\nendobj\n"
                           "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n"
                           "0000000054 00000 n \n0000000105 00000 n \n"
                           "trailer\n<</Size 4/Root 1 0 R>>\nstartxref\n170\n%%EOF\n";

// The mapped shared objects of the program (the shell's parent), blank-separated.
const std::string kListMaps =
    "tr ' ' '\\n' < /proc/$PPID/maps | grep -o '[^/]*\\.so[.0-9]*$' | sort -u | tr '\\n' ' '";

// One use of a library as a table row. Each entry of `libraries` is checked twice, absent from the
// listing before the steps and present in the one after them, while `expect` separately shows that
// the steps did their job.
struct Use
{
    const char* name;
    std::vector<std::string> libraries; // loaded by the use
    std::string steps;                  // the movie's steps that use them
    std::string expect;                 // a transcript line starting so shows the use worked
};

// Extraction with >> skips runs of blanks, so the trailing blank that the shell's last tr leaves
// adds no empty name, and an empty answer gives an empty list.
std::vector<std::string> Mapped(const std::string& answer)
{
    std::vector<std::string> names;
    std::istringstream in(answer);
    for (std::string name; in >> name;)
        names.push_back(name);
    return names;
}

// The match is anchored at the start of the name, which is why the table's prefixes keep their
// final dot or hyphen: "libpoppler." finds "libpoppler.so.1" but not "libpoppler-glib.so.8", so
// the two libraries are told apart.
bool HasLibrary(const std::vector<std::string>& mapped, const std::string& prefix)
{
    for (const std::string& name : mapped)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Runs `steps` between two listings of the program's mapped libraries, which the tests read from
// the result as the answers "start" and "after". With empty steps the two listings simply follow
// each other.
e2e::Result RunMovie(e2e::Bundle& app, const std::string& steps)
{
    // The shell is created before the steps and reused afterwards as object 0. Each mark stands
    // between an exec and its output call, so that the listing is filed under that mark. `steps`
    // has to end with a newline, or the second exec would be joined to its last line.
    const std::string script = "call [\"kro.MacShell.create\"]\n"
                               "call [\"kro.MacShell.exec\",0," + Quote(kListMaps) + "]\n"
                               "mark start\n"
                               "call [\"kro.MacShell.output\",0]\n" +
                               steps +
                               "call [\"kro.MacShell.exec\",0," + Quote(kListMaps) + "]\n"
                               "mark after\n"
                               "call [\"kro.MacShell.output\",0]\n"
                               "quit 0\n";
    swf::Builder movie;
    movie.Version(10).Script(script).End();
    app.File("main.swf", movie.Fws());
    std::string error;
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // Result. A failed Make is therefore recorded and the run still goes ahead.
    EXPECT_TRUE(app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error)) << error;
    return app.Run(60000);
}

// A second of silence as a WAV file (8 kHz, 16-bit mono): a movie without a picture.
std::string SilentWav()
{
    // Low byte first, as RIFF stores its numbers: le(16000, 4) gives the bytes 80 3E 00 00.
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>(v >> (8 * i));
        return out;
    };
    // 8000 samples of 2 bytes make 16000 bytes, exactly one second, which the movie view case
    // below expects as a duration of 1000. The RIFF size is 36 + 16000 because it leaves out the
    // first 8 bytes of the 44-byte header.
    const uint32_t data = 16000;
    return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) +
           le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

// `path` must begin with a slash, as it follows the port directly.
std::string HttpUrl(const std::string& path)
{
    return "http://127.0.0.1:" + EnvOr("KRO_HTTP_PORT") + path;
}
} // namespace

TEST(LazyLibraries, NoneIsLoadedAtStartUp)
{
    e2e::Bundle app;
    const e2e::Result r = RunMovie(app, "");
    ASSERT_EQ(r.status, 0) << r.Describe();
    const auto answers = r.Answers();
    ASSERT_TRUE(answers.count("start")) << r.Describe();
    const auto mapped = Mapped(answers.at("start"));
    // Guards the checks below: an empty or failed listing would contain none of the lazy libraries
    // either and would let them all pass.
    ASSERT_TRUE(HasLibrary(mapped, "libwx_gtk3u_core-")) << answers.at("start");
    for (const std::string& library : kLazyLibraries)
        EXPECT_FALSE(HasLibrary(mapped, library)) << library << " is loaded at start-up";
}

TEST(LazyLibraries, LoadedWhenAMovieFirstUsesThem)
{
    // One missing service skips the whole test, including the cases that need no service, because
    // the table below is built from these settings in one go.
    if (EnvOr("KRO_HTTP_PORT").empty() || EnvOr("KRO_HTTP_ROOT").empty() || EnvOr("KRO_MYSQL_HOST").empty())
        GTEST_SKIP() << "HTTP or MariaDB test service not started";
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string file = "lazy-" + std::to_string(getpid()) + ".txt";
    // The unnamed stream is closed at the end of the statement, so the five bytes are on disk
    // before the program asks for them. The file written to the root is requested below under
    // /files/, and its length is the 5 in the expected stream line.
    std::ofstream(EnvOr("KRO_HTTP_ROOT") + "/" + file) << "hello";
    const std::string pdf = testing::TempDir() + "lazy-" + std::to_string(getpid()) + ".pdf";
    std::ofstream(pdf, std::ios::binary) << kOnePagePdf;
    const std::string wav = testing::TempDir() + "lazy-" + std::to_string(getpid()) + ".wav";
    std::ofstream(wav, std::ios::binary) << SilentWav();
    const std::string bmp = testing::TempDir() + "lazy-" + std::to_string(getpid()) + ".bmp";
    // The expected values follow from the steps: width 217 is the one given to the PDF view, and 5
    // is the width of the 5 x 3 capture. That capture also writes the bitmap which the same case
    // then loads, so its calls cannot be reordered.
    const std::vector<Use> uses = {
        {"plug-in URL request", {"libcurl."}, "geturl " + HttpUrl("/files/" + file) + "\nwait urlnotify 10000\n",
         "stream " + HttpUrl("/files/" + file) + " 5 "},
        {"MySQL query", {"libmariadb."},
         "call [\"kro.Database.MySQL.create\"]\n"
         "call [\"kro.Database.MySQL.connect\",0," + Quote(EnvOr("KRO_MYSQL_HOST")) + "," + Quote(EnvOr("KRO_MYSQL_PORT")) +
             ",\"false\"," + Quote(EnvOr("KRO_MYSQL_USER")) + "," + Quote(EnvOr("KRO_MYSQL_PASSWORD")) + "," +
             Quote(EnvOr("KRO_MYSQL_DB")) + "]\n"
             "call [\"kro.Database.MySQL.runQuery\",0,\"SELECT 6*7\"]\n"
             "call [\"kro.Database.MySQL.getField\",0,0,0]\n",
         "value \"42\""},
        {"PDF view", {"libpoppler-glib.", "libpoppler."},
         "call [\"kro.PDF.create\",\"10\",\"20\",\"217\",\"150\"," + Quote(pdf) + "]\n"
         "sleep 300\n"
         "call [\"kro.PDF.get_width\",0]\n",
         "value 217"},
        // The test sink is at 100 % unless a test that sets it runs meanwhile.
        {"master volume", {"libpulse."}, "call [\"kro.System.create\"]\ncall [\"kro.System.getMasterVolume\",0]\n",
         "value 65535"},
        {"movie view", {"libgstreamer-1.0.", "libgstvideo-1.0."},
         "call [\"kro.QuickTime.create\",\"0\",\"0\",\"32\",\"32\"," + Quote(wav) +
             "]\ncall [\"kro.QuickTime.get_duration\",0]\n",
         "value 1000"},
        {"picture", {"libfreeimage-", "libfreeimageplus-"},
         "call [\"kro.Image.ScreenCapture.create\"]\ncall [\"kro.Image.ScreenCapture.toBmp\",0,0,0,5,3," + Quote(bmp) +
             "]\ncall [\"kro.Image2.create\"]\ncall [\"kro.Image2.loadPng\",0," + Quote(bmp) +
             "]\ncall [\"kro.Image2.get_width\",0]\n",
         "value 5"},
    };
    // Every use gets its own program. In a shared one, a library loaded by an earlier case could
    // already be mapped at the next case's start.
    for (const Use& use : uses)
    {
        SCOPED_TRACE(use.name);
        e2e::Bundle app;
        const e2e::Result r = RunMovie(app, use.steps);
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_FALSE(r.Starting(use.expect).empty()) << r.Describe();
        const auto answers = r.Answers();
        // Both marks are required before at() is called below, which would throw on a missing one.
        ASSERT_TRUE(answers.count("start") && answers.count("after")) << r.Describe();
        for (const std::string& library : use.libraries)
        {
            // Absent before and present after: together the two checks tie the loading to this use
            // and not to the start of the program.
            EXPECT_FALSE(HasLibrary(Mapped(answers.at("start")), library)) << library;
            EXPECT_TRUE(HasLibrary(Mapped(answers.at("after")), library)) << library << "\n" << answers.at("after");
        }
    }
    std::remove(wav.c_str());
    std::remove(bmp.c_str());
}
