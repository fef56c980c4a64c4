// Start-up of the real program with one 10 MB movie, to the stand-in's first
// "init" line, beside a bare wx program that opens one window and ends once it
// is drawn: time and peak resident memory of each. The stand-in runs without
// its test-only work (no movie hash) unless STANDIN_HASH_MOVIES is set here.
#include "../common/buildfolders.h"
#include "../common/shortmode.h"
#include "e2e.h"
#include "swfbuilder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr size_t kMovieBytes = 10 * 1024 * 1024;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run
{
    double ms = -1;
    long maxRssKb = 0;
};

// fork/exec of the bare program, timed until it prints its line; its peak memory once it ended.
Run BareRun(const std::string& exe)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], 1);
        close(fds[0]);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    close(fds[0]);
    int status = 0;
    struct rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (n > 0)
        run.ms = ms;
    run.maxRssKb = usage.ru_maxrss;
    return run;
}
} // namespace

int main()
{
    bench::FindFolders();
    const int runs = bench::Pick(5, 1);
    const bool hashing = std::getenv("STANDIN_HASH_MOVIES") != nullptr;
    e2e::Bundle app("Bench");
    swf::Builder movie;
    movie.Version(10).StagePixels(640, 480).Background(0, 0, 0).Script("quit 0\n").Padding(kMovieBytes).End();
    app.File("main.swf", movie.Fws());
    std::string error;
    if (!app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error))
    {
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
        return 1;
    }
    // The same program with a movie of a few bytes: its fixed part.
    e2e::Bundle small("BenchSmall");
    swf::Builder tiny;
    tiny.Version(10).StagePixels(640, 480).Background(0, 0, 0).Script("quit 0\n").End();
    small.File("main.swf", tiny.Fws());
    if (!small.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error))
    {
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> program, bare, programKb, bareKb, fixed, fixedKb;
    for (int i = 0; i < runs; ++i)
    {
        e2e::Result r = app.Run(60000, {"init "});
        if (r.status != 0 || !r.seen.count("init "))
        {
            std::fprintf(stderr, "bench_startup: run failed\n%s\n", r.Describe().c_str());
            return 1;
        }
        program.push_back(r.seen["init "]);
        programKb.push_back(static_cast<double>(r.maxRssKb));
        e2e::Result f = small.Run(60000, {"init "});
        if (f.status != 0 || !f.seen.count("init "))
        {
            std::fprintf(stderr, "bench_startup: run failed\n%s\n", f.Describe().c_str());
            return 1;
        }
        fixed.push_back(f.seen["init "]);
        fixedKb.push_back(static_cast<double>(f.maxRssKb));
        const Run b = BareRun(e2e::BuildDir() + "/bench/startup/bare_wx");
        bare.push_back(b.ms);
        bareKb.push_back(static_cast<double>(b.maxRssKb));
    }
    const double p = Median(program), b = Median(bare);
    const double pMb = Median(programKb) / 1024, bMb = Median(bareKb) / 1024;
    const double movieMb = static_cast<double>(kMovieBytes) / (1 << 20);
    std::printf("startup (10 MB movie, to first init%s): %.0f ms; bare wx window drawn: %.0f ms; ratio %.2f "
                "(target <= 1.5; median of %d)\n",
                hashing ? ", stand-in hashing the movie" : "", p, b, b > 0 ? p / b : 0.0, runs);
    std::printf("peak memory: program %.1f MB; bare wx window %.1f MB; program - bare %.1f MB = %.2f x the movie "
                "(target <= 2)\n",
                pMb, bMb, pMb - bMb, (pMb - bMb) / movieMb);
    std::printf("the program's fixed part (a movie of a few bytes): %.0f ms, %.1f MB\n", Median(fixed),
                Median(fixedKb) / 1024);
    return 0;
}
