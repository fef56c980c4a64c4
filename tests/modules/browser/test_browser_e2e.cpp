// A browser view through the real program: a package's movie puts a web
// page from the local test server on its form, with its own user agent, and
// the page's alert reaches the unattended run's dialog log as it is.
#include "bigpage.h"
#include "e2e.h"
#include "harness.h"
#include "netservices.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
// The host's time of a call in ms, from the stand-in's "took" line (with
// STANDIN_CALL_TIMES set), or -1 for any other line.
double TookMs(const std::string& line)
{
    return line.rfind("took ", 0) == 0 ? std::strtod(line.c_str() + 5, nullptr) / 1000 : -1;
}
} // namespace

TEST(BrowserEndToEnd, AMovieShowsAPageAndItsAlert)
{
    const std::string port = EnvOr("KRO_HTTP_PORT");
    ASSERT_NE(port, "") << "the HTTP test service is not running";
    const std::string token = "browsere2e" + std::to_string(getpid());
    WriteFileBytes(EnvOr("KRO_HTTP_ROOT") + "/" + token + ".html",
                   "<html><head><title>From the server</title></head><body>page</body></html>");
    const std::string url = "http://127.0.0.1:" + port + "/html/" + token + "/" + token + ".html";

    e2e::Bundle app;
    const std::string script =
        "sleep 500\n"
        "mark create\n"
        "call [\"kro.Browser.create\",\"c\",\"c\",\"50%\",\"50%\",\"no address\",true]\n"
        "call [\"kro.Browser.set_userAgent\",0,\"kroE2E/1 %s\"]\n"
        "call [\"kro.Browser.goto\",0," +
        e2e::Quote(url) +
        "]\n"
        "sleep 6000\n"
        "mark title\n"
        "call [\"kro.Browser.get_title\",0]\n"
        "mark url\n"
        "call [\"kro.Browser.get_url\",0]\n"
        "call [\"kro.Browser.goto\",0,\"javascript:alert('%s%d from the page')\"]\n"
        "mark visible\n"
        "call [\"kro.Browser.get_visible\",0]\n"
        "quit 0\n";
    std::string error;
    ASSERT_TRUE(app.MakeOneForm(swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws(),
                                480, 360, &error))
        << error;
    const e2e::Result r = app.Run(90000);
    ASSERT_EQ(r.status, 0) << r.Describe();

    std::map<std::string, std::string> a = r.Answers();
    EXPECT_EQ(a["create"], "0");
    EXPECT_EQ(a["title"], "\"From the server\"");
    EXPECT_EQ(a["url"], JsonQuote(url));
    EXPECT_EQ(a["visible"], "true");
    EXPECT_TRUE(std::any_of(r.dialogs.begin(), r.dialogs.end(),
                            [](const std::string& line)
                            {
                                const std::string panel = " javascript|%s%d from the page";
                                return line.rfind("box ", 0) == 0 && line.size() > panel.size() &&
                                       line.compare(line.size() - panel.size(), panel.size(),
                                                    panel) == 0;
                            }))
        << r.Describe();
    const std::string log = FetchUrl("http://127.0.0.1:" + port + "/requests/" + token);
    EXPECT_NE(log.find(R"(["User-Agent", "kroE2E/1 %s"])"), std::string::npos) << log;
}

TEST(BrowserEndToEnd, AMovieReadsTheSourceOfAPageWhoseScriptNeverYields)
{
    const std::string port = EnvOr("KRO_HTTP_PORT");
    ASSERT_NE(port, "") << "the HTTP test service is not running";
    const std::string token = "browsere2eloop" + std::to_string(getpid());
    const std::string page = "<html><head><title>Looping</title><script>onload = function () { "
                             "setTimeout(function () { for (;;) {} }, 200); };</script></head>"
                             "<body>read first</body></html>";
    WriteFileBytes(EnvOr("KRO_HTTP_ROOT") + "/" + token + ".html", page);
    const std::string url = "http://127.0.0.1:" + port + "/html/" + token + "/" + token + ".html";

    e2e::Bundle app;
    const std::string script = "sleep 500\n"
                               "call [\"kro.Browser.create\",\"0\",\"0\",\"200\",\"100\"," +
                               e2e::Quote(url) +
                               ",true]\n"
                               "sleep 6000\n"
                               "mark first\n"
                               "call [\"kro.Browser.get_source\",0]\n"
                               "mark second\n"
                               "call [\"kro.Browser.get_source\",0]\n"
                               "mark title\n"
                               "call [\"kro.Browser.get_title\",0]\n"
                               "quit 0\n";
    std::string error;
    ASSERT_TRUE(
        app.MakeOneForm(swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws(),
                        480, 360, &error))
        << error;
    const e2e::Result r = app.Run(90000);
    ASSERT_EQ(r.status, 0) << r.Describe();
    std::map<std::string, std::string> a = r.Answers();
    EXPECT_EQ(a["first"], JsonQuote(page));
    EXPECT_EQ(a["second"], JsonQuote(page));
    EXPECT_EQ(a["title"], "\"Looping\"");
}

// A movie polls a big page and a page arriving over 3 s every 0.4 s, as a
// movie must (the module sends no events), while it loads and once
// get_isBusy answered false, however long the load takes: every source after
// get_isBusy answered false is the whole page, before it a part of it or
// nothing.
TEST(BrowserEndToEnd, AMoviePollingABigOrSlowPageReadsItWholeOnceLoaded)
{
    const std::string port = EnvOr("KRO_HTTP_PORT");
    ASSERT_NE(port, "") << "the HTTP test service is not running";
    const std::string token = "browsere2ebig" + std::to_string(getpid());
    struct Case
    {
        const char* name;
        size_t bytes;
        const char* query;
        std::string page = "";
        std::string url = "";
    };
    Case cases[] = {{"big", 1 << 20, "", "", ""}, {"slow", 2 << 20, "?pieces=30&over=3000", "", ""}};
    std::string script = "sleep 500\n"
                         "call [\"kro.Browser.create\",\"0\",\"0\",\"300\",\"200\",\"\",true]\n";
    for (Case& c : cases)
    {
        c.page = BigPage(c.name, c.bytes);
        WriteFileBytes(EnvOr("KRO_HTTP_ROOT") + "/" + token + "_" + c.name + ".html", c.page);
        c.url = "http://127.0.0.1:" + port + "/html/" + token + "/" + token + "_" + c.name +
                ".html" + c.query;
        script += "call [\"kro.Browser.goto\",0," + e2e::Quote(c.url) + "]\n";
        for (int i = 0; i < 16; ++i)
        {
            const std::string n = std::string(c.name) + std::to_string(100 + i);
            if (i == 8)
                script += "callwhile true 1500 400 [\"kro.Browser.get_isBusy\",0]\n";
            script += "mark busy" + n + "\ncall [\"kro.Browser.get_isBusy\",0]\n" + "mark source" +
                      n + "\ncall [\"kro.Browser.get_source\",0]\nsleep 400\n";
        }
    }
    script += "quit 0\n";
    e2e::Bundle app;
    app.SetEnv("STANDIN_CALL_TIMES", "1");
    std::string error;
    ASSERT_TRUE(
        app.MakeOneForm(swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws(),
                        480, 360, &error))
        << error;
    const e2e::Result r = app.Run(180000);
    ASSERT_EQ(r.status, 0) << r.Describe().substr(0, 4000);
    std::map<std::string, std::string> a = r.Answers();
    std::map<std::string, double> ms; // each marked call's time
    std::string mark;
    for (const std::string& line : r.transcript)
        if (line.rfind("mark ", 0) == 0)
            mark = line.substr(5);
        else if (TookMs(line) >= 0 && !mark.empty())
            ms[mark] = TookMs(line), mark.clear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Right after goto the load may not have started: it is not busy either.
        bool seenBusy = false;
        int whole = 0;
        double slowest = 0;
        for (int i = 0; i < 16; ++i)
        {
            const std::string n = std::string(c.name) + std::to_string(100 + i);
            const std::string source = JsonUnquote(a["source" + n]);
            if (a["busy" + n] == "true")
                seenBusy = true;
            else if (seenBusy)
            {
                ++whole;
                slowest = std::max(slowest, ms["source" + n]);
                EXPECT_EQ(source.size(), c.page.size()) << "call " << i;
                EXPECT_TRUE(source == c.page) << "call " << i;
            }
        }
        EXPECT_TRUE(seenBusy);
        EXPECT_GE(whole, 8);
        std::printf("source of the %s page once loaded: slowest answer %.1f ms\n", c.name, slowest);
    }
}

// Pages of 4 and 10 MB, then another page, HTML text in its place and back
// to the 10 MB page, each polled once the view shows its title (a new view
// first loads a blank page), while it loads and once it has loaded, however
// long its load takes: every answer after get_isBusy answered false (or, for
// a page that loads between two polls, once it answered that page) is the
// whole page. Big answers are compared by their hash.
TEST(BrowserEndToEnd, AMovieReadsBigPagesWholeAfterGotoSetSourceAndBack)
{
    const std::string port = EnvOr("KRO_HTTP_PORT");
    ASSERT_NE(port, "") << "the HTTP test service is not running";
    constexpr size_t kLimit = 4096;
    const std::string token = "browsere2eback" + std::to_string(getpid());
    struct Phase
    {
        std::string title; // one word
        std::string page;
        std::string action = "";
    };
    const std::string big = BigPage("10MB", 10 << 20);
    std::vector<Phase> phases = {
        {"4MB", BigPage("4MB", 4 << 20)},
        {"10MB", big},
        {"next", "<html><head><title>Next</title></head><body>next \xe2\x82\xac</body></html>"},
        {"text", "<html><head><title>Text</title></head><body>\xe6\x97\xa5\xe6\x9c\xac</body></html>",
         "call [\"kro.Browser.set_source\",0," + e2e::Quote("<html><head><title>Text</title></head><body>"
                                                            "\xe6\x97\xa5\xe6\x9c\xac</body></html>") +
             "]"},
        {"10MB", big, "call [\"kro.Browser.back\",0]"},
    };
    std::string script = "sleep 500\ncall [\"kro.Browser.create\",\"0\",\"0\",\"300\",\"200\",\"\",true]\n";
    for (size_t i = 0; i < phases.size(); ++i)
    {
        Phase& p = phases[i];
        if (p.action.empty())
        {
            const std::string file = token + "_" + std::to_string(i) + ".html";
            WriteFileBytes(EnvOr("KRO_HTTP_ROOT") + "/" + file, p.page);
            p.action = "call [\"kro.Browser.goto\",0," +
                       e2e::Quote("http://127.0.0.1:" + port + "/html/" + token + "/" + file) + "]";
        }
        std::string polls;
        for (int n = 0; n < 4; ++n)
            polls += "mark busy " + std::to_string(i) + "\ncall [\"kro.Browser.get_isBusy\",0]\nmark source " +
                     std::to_string(i) + "\ncall [\"kro.Browser.get_source\",0]\nsleep 400\n";
        // Polled once the view shows the page's title, while it may still
        // load (a small page too, on a busy machine), then once it has loaded.
        script += p.action + "\n";
        script += "callwhile " + JsonQuote(i > 0 ? phases[i - 1].title : "") +
                  " 600 100 [\"kro.Browser.get_title\",0]\n";
        script += polls + "callwhile true 1500 400 [\"kro.Browser.get_isBusy\",0]\n";
        script += polls;
    }
    script += "quit 0\n";
    e2e::Bundle app;
    app.SetEnv("STANDIN_VALUE_LIMIT", std::to_string(kLimit));
    app.SetEnv("STANDIN_CALL_TIMES", "1");
    std::string error;
    ASSERT_TRUE(
        app.MakeOneForm(swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws(),
                        480, 360, &error))
        << error;
    const e2e::Result r = app.Run(280000);
    ASSERT_EQ(r.status, 0) << r.Describe().substr(0, 4000);

    std::vector<std::string> whole;
    for (const Phase& p : phases)
        whole.push_back(e2e::ValueLine(JsonQuote(p.page), kLimit));
    std::vector<bool> seenBusy(phases.size(), false), loaded(phases.size(), false);
    std::vector<int> loadedCalls(phases.size(), 0);
    std::vector<std::string> told(phases.size()); // each phase's answers, for a failure's message
    std::vector<double> slowest(phases.size(), 0); // of the answers once loaded, ms
    size_t timed = phases.size(); // the phase whose loaded answer's time comes next
    std::string mark;
    bool busy = true;
    for (const std::string& line : r.transcript)
    {
        if (line.rfind("mark ", 0) == 0)
        {
            mark = line.substr(5);
            continue;
        }
        if (TookMs(line) >= 0 && timed < phases.size())
            slowest[timed] = std::max(slowest[timed], TookMs(line));
        if (TookMs(line) >= 0)
            timed = phases.size();
        const bool value = line.rfind("value ", 0) == 0 || line.rfind("valuedigest ", 0) == 0;
        if (!value || mark.empty())
            continue;
        const size_t space = mark.find(' ');
        const size_t i = std::stoul(mark.substr(space + 1));
        told[i] += mark + ": " + line.substr(0, 80) + "\n";
        if (mark.compare(0, space, "busy") == 0)
        {
            busy = line == "value true";
            seenBusy[i] = seenBusy[i] || busy;
            loaded[i] = loaded[i] || (seenBusy[i] && !busy);
        }
        else
        {
            loaded[i] = loaded[i] || (!busy && line == whole[i]);
            if (loaded[i])
            {
                ++loadedCalls[i];
                timed = i;
                EXPECT_TRUE(line == whole[i])
                    << phases[i].title << ": not the whole page once loaded: " << line.substr(0, 120);
            }
        }
        mark.clear();
    }
    for (size_t i = 0; i < phases.size(); ++i)
    {
        EXPECT_GE(loadedCalls[i], 3) << phases[i].title << "\n" << told[i];
        std::printf("source of the %s page (phase %zu) once loaded: slowest answer %.1f ms\n",
                    phases[i].title.c_str(), i, slowest[i]);
    }
}
