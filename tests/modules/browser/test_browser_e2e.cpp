// A browser view through the real program: a package's movie puts a web
// page from the local test server on its form, with its own user agent, and
// the page's alert reaches the unattended run's dialog log as it is.
#include "e2e.h"
#include "harness.h"
#include "netservices.h"
#include "swfbuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>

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
// movie must (the module sends no events): every source after get_isBusy
// answered false is the whole page, before it a part of it or nothing.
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
        c.page = "<html><head><title>" + std::string(c.name) + "</title></head><body>\n";
        for (int line = 0; c.page.size() < c.bytes; ++line)
            c.page += "<p>" + std::to_string(line) +
                      " caf\xc3\xa9 \xd0\xb6\xd0\xb8\xd0\xb7\xd0\xbd\xd1\x8c \xe6\x97\xa5\xe6\x9c\xac "
                      "\xe2\x82\xac \xf0\x9f\x98\x80</p>\n";
        c.page += "</body></html>";
        WriteFileBytes(EnvOr("KRO_HTTP_ROOT") + "/" + token + "_" + c.name + ".html", c.page);
        c.url = "http://127.0.0.1:" + port + "/html/" + token + "/" + token + "_" + c.name +
                ".html" + c.query;
        script += "call [\"kro.Browser.goto\",0," + e2e::Quote(c.url) + "]\n";
        for (int i = 0; i < 16; ++i)
        {
            const std::string n = std::string(c.name) + std::to_string(100 + i);
            script += "mark busy" + n + "\ncall [\"kro.Browser.get_isBusy\",0]\n" + "mark source" +
                      n + "\ncall [\"kro.Browser.get_source\",0]\nsleep 400\n";
        }
    }
    script += "quit 0\n";
    e2e::Bundle app;
    std::string error;
    ASSERT_TRUE(
        app.MakeOneForm(swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws(),
                        480, 360, &error))
        << error;
    const e2e::Result r = app.Run(180000);
    ASSERT_EQ(r.status, 0) << r.Describe().substr(0, 4000);
    std::map<std::string, std::string> a = r.Answers();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Right after goto the load may not have started: it is not busy either.
        bool seenBusy = false;
        int whole = 0;
        for (int i = 0; i < 16; ++i)
        {
            const std::string n = std::string(c.name) + std::to_string(100 + i);
            const std::string source = JsonUnquote(a["source" + n]);
            if (a["busy" + n] == "true")
                seenBusy = true;
            else if (seenBusy)
            {
                ++whole;
                EXPECT_EQ(source.size(), c.page.size()) << "call " << i;
                EXPECT_TRUE(source == c.page) << "call " << i;
            }
        }
        EXPECT_TRUE(seenBusy);
        EXPECT_GE(whole, 3);
    }
}
