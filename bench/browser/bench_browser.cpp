// kro.Browser.get_source through the real program, as a movie polls it:
// pages of 1, 4 and 10 MB from the loopback test server and a 2 MB page sent
// in pieces over 3 s, then another page, HTML text in its place and back to
// the big page. A movie calls get_isBusy and get_source every 0.4 s while a
// page loads and once it has loaded (get_isBusy answered false); each
// call's time in the host (the stand-in's "took" lines) is the figure: the
// slowest while loading and once loaded, beside the goals (1.5 s, 0.5 s) and
// beside loadFile of the same bytes, the bridge's own cost of carrying them.
// Every answer once loaded must be the whole page, or the run fails.
// Needs the HTTP test service (KRO_HTTP_PORT, KRO_HTTP_ROOT) and a display.
#include "../common/buildfolders.h"
#include "../common/shortmode.h"
#include "bigpage.h"
#include "e2e.h"
#include "sdk.h"
#include "swfbuilder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Answers of more bytes are told by their length and hash.
constexpr size_t kValueLimit = 4096;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What the movie is handed for a text: its JSON string, as the runtime writes it.
std::string Told(const std::string& text)
{
    std::string json;
    kroJsonAppendString(json, text);
    return e2e::ValueLine(json, kValueLimit);
}

struct Phase
{
    std::string name;
    std::string page;   // the text every answer once loaded must be
    std::string action; // the call that shows it
    int polls;
    std::string told = ""; // Told(page)
    // Filled from the transcript.
    double loading = 0, loaded = 0; // slowest call, ms
    int loadingCalls = 0, loadedCalls = 0, wrong = 0;
    std::vector<double> loadedMs; // each call once loaded, in order
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
} // namespace

int main()
{
    bench::FindFolders();
    const std::string port = Env("KRO_HTTP_PORT"), root = Env("KRO_HTTP_ROOT");
    if (port.empty() || root.empty())
    {
        std::fprintf(stderr, "bench_browser: the HTTP test service is not running (KRO_HTTP_PORT)\n");
        return 1;
    }
    const std::string token = "benchbrowser" + std::to_string(getpid());
    const auto url = [&](const std::string& file, const std::string& query = "")
    {
        WriteFile(root + "/" + token + "_" + file, "");
        return "http://127.0.0.1:" + port + "/html/" + token + "/" + token + "_" + file + query;
    };
    const auto served = [&](const std::string& file, const std::string& page, const std::string& query = "")
    {
        const std::string address = url(file, query);
        WriteFile(root + "/" + token + "_" + file, page);
        return "call [\"kro.Browser.goto\",0," + e2e::Quote(address) + "]";
    };

    const bool quick = bench::Short();
    std::vector<Phase> phases;
    const std::string big = BigPage("10 MB", 10 << 20);
    if (quick)
        phases.push_back({"1 MB", BigPage("1 MB", 1 << 20), "", 3});
    else
    {
        phases.push_back({"1 MB", BigPage("1 MB", 1 << 20), "", 8});
        phases.push_back({"4 MB", BigPage("4 MB", 4 << 20), "", 8});
        phases.push_back({"2 MB in pieces over 3 s", BigPage("2 MB", 2 << 20), "", 8});
        phases.push_back({"10 MB", big, "", 8});
        phases.push_back({"next page", "<html><head><title>Next</title></head><body>next \xe2\x82\xac</body></html>", "",
                          8});
        phases.push_back({"HTML text in its place",
                          "<html><head><title>Text</title></head><body>\xe6\x97\xa5\xe6\x9c\xac</body></html>",
                          "", 8});
        phases.push_back({"10 MB again, back", big, "call [\"kro.Browser.back\",0]", 8});
    }
    for (size_t i = 0; i < phases.size(); ++i)
    {
        Phase& p = phases[i];
        if (!p.action.empty())
            continue;
        if (p.name == "HTML text in its place")
            p.action = "call [\"kro.Browser.set_source\",0," + e2e::Quote(p.page) + "]";
        else
            p.action = served(std::to_string(i) + ".html", p.page,
                              p.name.find("pieces") != std::string::npos ? "?pieces=30&over=3000" : "");
    }

    for (Phase& p : phases)
        p.told = Told(p.page);

    // The bridge's cost of the same bytes: the big page as a file's text.
    const std::string file = root + "/" + token + "_page.txt";
    const std::string carried = quick ? phases[0].page : big;
    WriteFile(file, carried);
    std::string script = "sleep 500\ncall [\"kro.Browser.create\",\"0\",\"0\",\"300\",\"200\",\"\",true]\n"
                         "call [\"kro.FileSystem.create\"]\n";
    for (int i = 0; i < 3; ++i)
        script += "mark file\ncall [\"kro.FileSystem.loadFile\",0," + e2e::Quote(file) + "]\n";
    for (size_t i = 0; i < phases.size(); ++i)
    {
        script += phases[i].action + "\n";
        std::string polls;
        for (int n = 0; n < phases[i].polls; ++n)
            polls += "mark busy " + std::to_string(i) + "\ncall [\"kro.Browser.get_isBusy\",0]\nmark source " +
                     std::to_string(i) + "\ncall [\"kro.Browser.get_source\",0]\nsleep 400\n";
        // A big page: polled while it loads, then once it has, however long that takes.
        const bool big = phases[i].page.size() > kValueLimit;
        if (big)
            script += "callwhile false 100 50 [\"kro.Browser.get_isBusy\",0]\n" + polls +
                      "callwhile true 1000 400 [\"kro.Browser.get_isBusy\",0]\n";
        script += polls;
    }
    script += "quit 0\n";

    e2e::Bundle app("BenchBrowser");
    app.SetEnv("STANDIN_CALL_TIMES", "1");
    app.SetEnv("STANDIN_VALUE_LIMIT", std::to_string(kValueLimit));
    std::string error;
    if (!app.MakeOneForm(swf::Builder().Version(10).StagePixels(480, 360).Script(script).End().Fws(), 480, 360,
                         &error))
    {
        std::fprintf(stderr, "bench_browser: %s\n", error.c_str());
        return 1;
    }
    const e2e::Result r = app.Run(600000);
    if (r.status != 0)
    {
        std::fprintf(stderr, "bench_browser: run failed\n%s\n", r.Describe().substr(0, 4000).c_str());
        return 1;
    }

    // mark <what> [phase], then the call's value line, then its time.
    const std::string carriedTold = Told(carried);
    double fileMs = 1e300;
    bool fileWhole = true;
    std::string mark, value;
    bool busy = true;
    // A phase's page has loaded once the view was seen busy with it and is no
    // longer, or once it answered that page (a small one loads between polls).
    std::vector<bool> seenBusy(phases.size(), false), settled(phases.size(), false);
    for (const std::string& line : r.transcript)
    {
        if (line.rfind("mark ", 0) == 0)
            mark = line.substr(5), value.clear();
        else if (line.rfind("value ", 0) == 0 || line.rfind("valuedigest ", 0) == 0)
            value = line;
        else if (line.rfind("took ", 0) == 0 && !mark.empty())
        {
            const double ms = std::strtod(line.c_str() + 5, nullptr) / 1000;
            if (mark == "file")
            {
                fileMs = std::min(fileMs, ms);
                fileWhole = fileWhole && value == carriedTold;
            }
            else if (mark.rfind("busy ", 0) == 0)
            {
                const size_t i = std::stoul(mark.substr(5));
                busy = value == "value true";
                seenBusy[i] = seenBusy[i] || busy;
                settled[i] = settled[i] || (seenBusy[i] && !busy);
            }
            else if (mark.rfind("source ", 0) == 0)
            {
                const size_t i = std::stoul(mark.substr(7));
                Phase& p = phases[i];
                settled[i] = settled[i] || (!busy && value == p.told);
                if (!settled[i])
                    p.loading = std::max(p.loading, ms), ++p.loadingCalls;
                else
                {
                    p.loaded = std::max(p.loaded, ms), ++p.loadedCalls;
                    p.loadedMs.push_back(ms);
                    p.wrong += value != p.told;
                }
            }
            mark.clear();
        }
    }
    std::printf("loadFile of the %.1f MB page's text: %.1f ms [baseline: the bridge carrying the same bytes]%s\n",
                static_cast<double>(carried.size()) / (1 << 20), fileMs, fileWhole ? "" : " (WRONG TEXT)");
    int failures = fileWhole ? 0 : 1;
    for (const Phase& p : phases)
    {
        std::vector<double> later(p.loadedMs.size() > 1 ? p.loadedMs.begin() + 1 : p.loadedMs.end(), p.loadedMs.end());
        std::sort(later.begin(), later.end());
        std::printf("%-24s slowest get_source while loading %7.1f ms (%2d calls, goal <= 1500), once loaded "
                    "%7.1f ms (%2d calls, goal <= 500; first %.1f ms, median of the others %.1f ms)%s\n",
                    p.name.c_str(), p.loading, p.loadingCalls, p.loaded, p.loadedCalls,
                    p.loadedMs.empty() ? 0.0 : p.loadedMs[0], later.empty() ? 0.0 : later[later.size() / 2],
                    p.wrong ? " NOT THE WHOLE PAGE" : "");
        if (p.wrong || p.loadedCalls == 0)
            ++failures;
    }
    std::printf("the issue's figures before: 4 MB 400-600 ms a call once loaded, 10 MB 940-1480 ms\n");
    return failures == 0 ? 0 : 1;
}
