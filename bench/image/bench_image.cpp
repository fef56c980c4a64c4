// kro.Image.setJpgSize of a 4000x3000 JPEG to 800x600 (bilinear), beside
// ImageMagick's convert doing the same resize with its triangle filter.
// Prints the median of several runs of each and their ratio.
#include "../common/shortmode.h"
#include "base64.h"
#include "commandcentre.h"
#include "modules/image/kroimage.h"

#include <wx/init.h>

// After the wx headers: FreeImage defines _WINDOWS_, which wx would take for Windows.
#include <FreeImagePlus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; it is handed to posix_spawnp so that convert
// inherits the environment.
extern char** environ;

namespace
{
const int kRuns = bench::Pick(5, 1);

// Sorts its own copy, so the caller's order is kept. Five values give index 2, the third smallest;
// an even count gives the upper of the middle two. The list must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double TimeMs(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool RunConvert(const std::string& in, const std::string& out)
{
    // The usual path is tried first; the bare name leaves posix_spawnp to search PATH.
    const char* program = std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    // The arguments go straight to the program with no shell between, so the exclamation mark
    // needs no quoting. It asks for exactly 800x600 whatever the picture's proportions.
    std::vector<std::string> args{program, in, "-filter", "Triangle", "-resize", "800x600!", out};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the process
    // has been started.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Waiting here makes the measured time cover the whole conversion. A process ended by a signal
    // counts as failed, like one with a nonzero exit code.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned WidthOf(const std::string& path)
{
    // A file that cannot be loaded gives 0, which can never match the expected width.
    fipImage p;
    return p.load(path.c_str(), 0) ? p.getWidth() : 0;
}
} // namespace

int main()
{
    wxInitializer wx;
    // mkdtemp replaces the six X characters in place, so this has to be a writable array.
    char dirTemplate[] = "/tmp/kro-bench-image-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    const std::string dir = dirTemplate;
    const std::string src = dir + "/big.jpg", ours = dir + "/ours.jpg", theirs = dir + "/theirs.jpg";

    // A photo-like picture: smooth gradients with some noise.
    {
        // The block around this picture releases its 36 MB of pixels (4000 x 3000 x 3 bytes)
        // before the timing starts.
        fipImage p(FIT_BITMAP, 4000, 3000, 24);
        // A fixed seed gives the same noise, and so the same picture, on every run.
        unsigned seed = 12345;
        for (unsigned y = 0; y < 3000; ++y)
        {
            BYTE* line = p.getScanLine(y);
            for (unsigned x = 0; x < 4000; ++x)
            {
                seed = seed * 1103515245 + 12345;
                // Five bits give 0 to 31, shifted to -16 to 15.
                const int noise = int((seed >> 16) & 31) - 16;
                // Clamping comes before the cast, since -5 as a byte would turn into 251. The
                // channel constants follow FreeImage's byte order for the platform.
                line[x * 3 + FI_RGBA_RED] = BYTE(std::clamp(int(x * 255 / 4000) + noise, 0, 255));
                line[x * 3 + FI_RGBA_GREEN] = BYTE(std::clamp(int(y * 255 / 3000) + noise, 0, 255));
                line[x * 3 + FI_RGBA_BLUE] = BYTE(std::clamp(int((x + y) % 256) + noise, 0, 255));
            }
        }
        if (!p.save(FIF_JPEG, src.c_str(), 90))
            return 1;
    }

    CommandCentre& centre = CommandCentre::GetSingleton();
    centre.Initialise({kroImage::GetModule()});
    // Replies come as <string>Base64</string>.
    const std::string reply = centre.DispatchCommand(false, 0, 0, "[\"kro.Image.create\"]").utf8_string();
    const wxString id = wxString::FromUTF8(Base64::decode(reply.substr(8, reply.size() - 17)));
    const wxString call =
        "[\"kro.Image.setJpgSize\"," + id + ",\"" + wxString::FromUTF8(src) + "\",800,600,\"" + wxString::FromUTF8(ours) + "\",2]";

    std::vector<double> oursMs, theirsMs;
    for (int i = 0; i < kRuns; ++i)
    {
        // Without this, a failing run would leave the previous output in place and pass the width
        // check at the end.
        std::filesystem::remove(ours);
        oursMs.push_back(TimeMs([&] { centre.DispatchCommand(false, 0, 0, call); }));
        theirsMs.push_back(TimeMs([&] { RunConvert(src, theirs); }));
    }
    centre.Shutdown();

    // Checked after the runs, so loading the results is not part of either time.
    const bool ok = WidthOf(ours) == 800 && WidthOf(theirs) == 800;
    const double a = Median(oursMs), b = Median(theirsMs);
    std::printf("setJpgSize 4000x3000 -> 800x600: %.1f ms (median of %d)\n", a, kRuns);
    std::printf("baseline convert -filter Triangle -resize 800x600!: %.1f ms\n", b);
    // Below 1 means setJpgSize was the faster: 60 ms against 120 ms prints 0.50.
    std::printf("ratio setJpgSize / convert: %.2f%s\n", a / b, ok ? "" : "  (an output is missing or wrong)");
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
