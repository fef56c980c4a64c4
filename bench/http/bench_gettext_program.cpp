// The memory the real program keeps between calls of kro.HTTP.getString of
// 5 MB: the stand-in player makes 600 calls, each waited for and its
// transfer closed, and after each reads the program's own /proc/self/status
// through kro.FileSystem.loadFile (RssAnon, as bench_gettext samples it in
// the runtime alone). Prints the samples above the one before the first call,
// at the median and the highest, beside the body. The stand-in keeps the name
// of each event it has not waited for (a transfer's progress events, some 300
// a call), about 10 KB a call of the figures. Needs a display and the HTTP
// test service (KRO_HTTP_PORT, KRO_HTTP_ROOT).
#include "../common/buildfolders.h"
#include "../common/shortmode.h"
#include "pagetext.h"
#include "e2e.h"
#include "swfbuilder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The figure of one field of a status text, as the movie received it (its
// line breaks escaped in JSON); -1 when absent.
long Field(const std::string& status, const std::string& name)
{
    size_t at = status.find(name + ":");
    if (at == std::string::npos)
        return -1;
    at += name.size() + 1;
    while (at < status.size() && (status[at] == ' ' || status.compare(at, 2, "\\t") == 0))
        at += status[at] == ' ' ? 1 : 2;
    return std::atol(status.c_str() + at);
}
} // namespace

int main()
{
    bench::FindFolders();
    const std::string port = Env("KRO_HTTP_PORT"), root = Env("KRO_HTTP_ROOT");
    if (Env("DISPLAY").empty() || port.empty() || root.empty())
    {
        std::fprintf(stderr, "bench_gettext_program: needs a display and the HTTP test service "
                             "(KRO_HTTP_PORT, KRO_HTTP_ROOT)\n");
        return 2;
    }
    const size_t mb = bench::Pick<size_t>(5, 1);
    const int calls = bench::Pick(600, 3);
    const size_t size = mb << 20;
    const std::string name = "bench-program-text-" + std::to_string(getpid()) + ".txt";
    bench::WritePageText(root + "/" + name, size);
    e2e::Bundle app("BenchGetString");
    // The events (the whole text each) go nowhere; the samples to a file of their own.
    const std::string samples = app.Dir() + "/samples.txt";
    const std::string sample = "transcript " + samples + "\n"
                               "call [\"kro.FileSystem.loadFile\",0,\"/proc/uptime\"]\n"
                               "call [\"kro.FileSystem.loadFile\",0,\"/proc/self/status\"]\n";
    std::string script = "callobj 4 [\"kro.HTTP.create\"]\n"
                         "callobj 2 [\"kro.FileSystem.create\"]\n" +
                         sample;
    const std::string url = "http://127.0.0.1:" + port + "/files/" + name;
    for (int i = 0; i < calls; ++i)
        script += "transcript /dev/null\n"
                  "callobj 4 [\"kro.HTTP.getString\",0,\"" + url + "\",\"\",\"\"]\n"
                  "wait onTransferComplete 30000\n"
                  "call [\"kro.HTTP.close\",0]\n" +
                  sample;
    app.File("main.swf", swf::Builder().Version(10).Script(script + "quit 0\n").End().Fws());
    std::string error;
    if (!app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error))
    {
        std::fprintf(stderr, "bench_gettext_program: %s\n", error.c_str());
        return 1;
    }
    const e2e::Result r = app.Run(1800000);
    std::filesystem::remove(root + "/" + name);
    // Each sample: the time (from /proc/uptime) and the status text.
    std::vector<double> at;
    std::vector<long> kb;
    {
        std::ifstream in(samples);
        for (std::string line; std::getline(in, line);)
        {
            if (line.compare(0, 7, "value \"") != 0)
                continue;
            if (line.find("RssAnon") == std::string::npos)
                at.push_back(std::atof(line.c_str() + 7));
            else
                kb.push_back(Field(line, "RssAnon"));
        }
    }
    if (r.status != 0 || kb.size() != static_cast<size_t>(calls) + 1 || at.size() != kb.size() ||
        std::count(kb.begin(), kb.end(), -1) != 0)
    {
        std::fprintf(stderr, "bench_gettext_program: run failed (%zu samples)\n%s\n", kb.size(),
                     r.Describe().substr(0, 4000).c_str());
        return 1;
    }
    // A call that took the wait's whole time had no event.
    std::vector<double> took;
    for (size_t i = 1; i < at.size(); ++i)
        took.push_back((at[i] - at[i - 1]) * 1000);
    if (*std::max_element(took.begin(), took.end()) >= 30000)
    {
        std::fprintf(stderr, "bench_gettext_program: a call had no event\n");
        return 1;
    }
    std::vector<long> above;
    for (size_t i = 1; i < kb.size(); ++i)
        above.push_back(kb[i] - kb[0]);
    std::vector<long> sorted = above;
    std::sort(sorted.begin(), sorted.end());
    std::sort(took.begin(), took.end());
    const double body = static_cast<double>(mb) * 1024;
    std::printf("real program, memory kept (RssAnon after each call) over %d calls of kro.HTTP.getString of %zu MB: "
                "%.1f MB before the first, %.1f MB after the last; above the first: median %.1f MB (%.2f x the "
                "body), highest %.1f MB (%.2f x the body) [target: highest at most 2 x]; median call %.0f ms\n",
                calls, mb, kb.front() / 1024.0, kb.back() / 1024.0, sorted[sorted.size() / 2] / 1024.0,
                sorted[sorted.size() / 2] / body, sorted.back() / 1024.0, sorted.back() / body,
                took[took.size() / 2]);
    return 0;
}
