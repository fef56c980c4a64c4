// The movie quits with a code while a command of its is still at work: the
// program ends with that code, soon, whatever the command thread is doing.
#include "e2e.h"
#include "harness.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <signal.h>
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

// Ends the shell a case left behind (its pid in the file), if it still runs.
void EndShell(const std::string& pidFile)
{
    std::ifstream in(pidFile);
    pid_t pid = 0;
    if (in >> pid && pid > 1)
        kill(pid, SIGKILL);
    std::filesystem::remove(pidFile);
}

constexpr int kRuns = 10;
} // namespace

TEST(QuitWhileBusy, TheMoviesCodeEndsTheProgramWhateverRuns)
{
    TempDir tmp;
    // A file that takes the command thread a while to read, escape and post.
    const std::string big = tmp.file("big.txt");
    {
        std::ofstream out(big, std::ios::binary);
        const std::string mb(1 << 20, 'a');
        for (int i = 0; i < 400; ++i)
            out << mb;
    }
    const std::string pidFile = tmp.file("shell.pid");
    const std::string httpPort = Env("KRO_HTTP_PORT");
    const std::string mysqlPort = Env("KRO_MYSQL_PORT");
    struct Case
    {
        const char* what;
        std::string script; // the command left running; its objects are the first (id 0)
        bool there;         // its service runs
        int settle;         // ms from the call to the quit
    } cases[] = {
        {"a long read",
         "call [\"kro.FileSystem.create\"]\ncallasync 0 [\"kro.FileSystem.loadFile\",0," + e2e::Quote(big) + "]\n",
         true, 20},
        {"a shell command it waits for",
         "callasync 0 [\"kro.MacShell.exec\",0," + e2e::Quote("echo $$ > '" + pidFile + "'; exec sleep 30") + "]\n",
         true, 300},
        {"a database query",
         "call [\"kro.Database.MySQL.create\"]\ncall [\"kro.Database.MySQL.connect\",0," +
             e2e::Quote(Env("KRO_MYSQL_HOST")) + "," + e2e::Quote(mysqlPort) + ",\"false\"," +
             e2e::Quote(Env("KRO_MYSQL_USER")) + "," + e2e::Quote(Env("KRO_MYSQL_PASSWORD")) + "," +
             e2e::Quote(Env("KRO_MYSQL_DB")) +
             "]\ncallasync 0 [\"kro.Database.MySQL.runQuery\",0,\"SELECT SLEEP(30)\"]\n",
         !mysqlPort.empty(), 300},
        {"a slow transfer",
         "callobj 4 [\"kro.HTTP.create\"]\ncallasync 4 [\"kro.HTTP.getString\",0,\"http://127.0.0.1:" + httpPort +
             "/slow/1000000/100\",\"\",\"\"]\n",
         !httpPort.empty(), 300},
    };
    for (const Case& c : cases)
    {
        if (!c.there)
        {
            std::printf("%s: skipped, its test service is not running\n", c.what);
            continue;
        }
        // The command thread takes the command within 10 ms.
        const std::string script = c.script + "sleep " + std::to_string(c.settle) + "\nmark quit\nquit 7\n";
        e2e::Bundle app;
        ASSERT_TRUE(app.MakeOneForm(swf::Builder().Version(10).Script(script).End().Fws(), 320, 240));
        double slowest = 0;
        int ended = 0;
        for (int run = 0; run < kRuns; ++run)
        {
            const e2e::Result r = app.Run(60000, {"mark quit"});
            EndShell(pidFile);
            ASSERT_FALSE(r.timedOut) << c.what << ": " << r.Describe();
            EXPECT_EQ(r.status, 7) << c.what << ", run " << run << ": " << r.Describe();
            EXPECT_EQ(r.output.find("FATAL"), std::string::npos) << c.what << ": " << r.Describe();
            ASSERT_TRUE(r.seen.count("mark quit")) << c.what << ": " << r.Describe();
            // The shell, the query and the transfer would take 30 s or more:
            // a program that waited for them would take that long.
            const double afterQuit = r.ms - r.seen.at("mark quit");
            EXPECT_LT(afterQuit, 10000) << c.what << ", run " << run;
            slowest = std::max(slowest, afterQuit);
            ended += r.status == 7;
        }
        std::printf("%s: status 7 in %d of %d runs, at most %.0f ms from the quit to the end\n", c.what, ended,
                    kRuns, slowest);
    }
}
