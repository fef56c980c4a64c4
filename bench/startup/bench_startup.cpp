// Time from program start to the stand-in's first "init" line for a package
// with one 10 MB movie, beside a bare wx program that opens one window.
#include "e2e.h"
#include "swfbuilder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// fork/exec of the bare program, timed until it prints its line.
double BareRun(const std::string& exe)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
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
    waitpid(pid, &status, 0);
    return n > 0 ? ms : -1;
}
} // namespace

int main()
{
    const int runs = 5;
    e2e::Bundle app("Bench");
    swf::Builder movie;
    movie.Version(10).StagePixels(640, 480).Background(0, 0, 0).Script("quit 0\n").Padding(10 * 1024 * 1024).End();
    app.File("main.swf", movie.Fws());
    std::string error;
    if (!app.Make(R"({"forms": [{"name": "main", "swf": {"file": "main.swf"}}]})", &error))
    {
        std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> program, bare;
    for (int i = 0; i < runs; ++i)
    {
        e2e::Result r = app.Run(60000, {"init "});
        if (r.status != 0 || !r.seen.count("init "))
        {
            std::fprintf(stderr, "bench_startup: run failed\n%s\n", r.Describe().c_str());
            return 1;
        }
        program.push_back(r.seen["init "]);
        bare.push_back(BareRun(e2e::BuildDir() + "/bench/startup/bare_wx"));
    }
    const double p = Median(program), b = Median(bare);
    std::printf("startup (10 MB movie, to first init): %.0f ms; bare wx window drawn: %.0f ms; ratio %.2f "
                "(median of %d)\n",
                p, b, b > 0 ? p / b : 0.0, runs);
    return 0;
}
