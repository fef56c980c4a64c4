// kro.FileSystem.saveFile of 2 MB and 32 MB of text in the real program: the
// stand-in player evaluates each call through NPN_Evaluate and writes the time
// the host spent in it (STANDIN_CALL_TIMES); per megabyte, best of the calls,
// and the cost per MB at 32 MB against at 2 MB. Needs a display.
#include "../common/buildfolders.h"
#include "../common/shortmode.h"
#include "e2e.h"
#include "swfbuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// About `size` bytes of the text bench_files saves.
std::string Text(size_t size)
{
    const std::string line = "Gr\u00fc\u00dfe \u2713 a line of the saved text\n";
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size)
        text += line;
    text.append(size - text.size(), 'x');
    return text;
}

// Best milliseconds per MB of `calls` saveFile calls of `mb` MB, or a negative number.
double SaveFilePerMb(size_t mb, int calls)
{
    e2e::Bundle app("BenchFiles");
    const std::string path = app.Dir() + "/saved.txt";
    const std::string call = "call [\"kro.FileSystem.saveFile\",0," + e2e::Quote(path) + "," +
                             e2e::Quote(Text(mb << 20)) + "]\n";
    std::string script = "callobj 2 [\"kro.FileSystem.create\"]\n";
    for (int i = 0; i < calls; ++i)
        script += call;
    app.File("main.swf", swf::Builder().Version(10).Script(script + "quit 0\n").End().Fws());
    app.SetEnv("STANDIN_CALL_TIMES", "1");
    std::string error;
    if (!app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error))
    {
        std::fprintf(stderr, "bench_files_program: %s\n", error.c_str());
        return -1;
    }
    const e2e::Result r = app.Run(600000);
    const std::vector<std::string> took = r.Starting("took ");
    const std::vector<std::string> values = r.Starting("value ");
    // The first call makes the object.
    if (r.status != 0 || took.size() != static_cast<size_t>(calls) + 1 ||
        std::count(values.begin(), values.end(), "value true") != calls ||
        std::filesystem::file_size(path) != mb << 20)
    {
        std::fprintf(stderr, "bench_files_program: run failed\n%s\n", r.Describe().substr(0, 4000).c_str());
        return -1;
    }
    double best = 1e300;
    for (size_t i = 1; i < took.size(); ++i)
        best = std::min(best, std::atof(took[i].c_str() + 5) / 1000);
    return best / static_cast<double>(mb);
}
} // namespace

int main()
{
    bench::FindFolders();
    if (!std::getenv("DISPLAY"))
    {
        std::fprintf(stderr, "bench_files_program: needs a display\n");
        return 2;
    }
    const size_t small = bench::Pick<size_t>(2, 1), big = bench::Pick<size_t>(32, 2);
    const double atSmall = SaveFilePerMb(small, bench::Pick(9, 1));
    const double atBig = SaveFilePerMb(big, bench::Pick(4, 1));
    if (atSmall < 0 || atBig < 0)
        return 1;
    std::printf("real program, saveFile through NPN_Evaluate (the host's time, best of the calls): %2zu MB %.2f ms/MB, "
                "%2zu MB %.2f ms/MB; cost per MB at %zu MB / at %zu MB: %.2f\n",
                small, atSmall, big, atBig, big, small, atBig / atSmall);
    return 0;
}
