// kro.HTTP.getString of 5 MB and 50 MB of text from the loopback HTTP server,
// up to the event's JSON text handed to the event path, beside the transfer
// library fetching the same URL into memory (a growing buffer, and one reserved
// at the body's size) and the curl program; then the memory the program keeps
// (RssAnon between calls) over many calls of 5 MB and after one of 50 MB. Needs the
// test service (KRO_HTTP_PORT, KRO_HTTP_ROOT: run under scripts/services.d/30-http.sh).
#include "../common/peakmemory.h"
#include "../common/shortmode.h"
#include "pagetext.h"
#include "commandcentre.h"
#include "krocurl.h"
#include "modules/http/krohttp.h"

#include <curl/curl.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// getenv returns null for an unset variable, and a std::string must not be built from a null
// pointer.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Dispatches one command and unwraps its answer. The opening tag is 8 characters and the closing
// one 9, so 17 come off in all: a reply of 29 characters leaves 12 of Base64 to decode. Both tags
// must be present, as the length is not tested here.
std::string Reply(const std::string& json)
{
    std::string reply;
    CommandCentre::GetSingleton().DispatchCommandUtf8(false, 0, 0, json, reply);
    return Base64::decode(reply.substr(8, reply.size() - 17));
}

// libcurl's write callback. The data has no terminating zero, so its length is size * count, and
// that same figure must be returned: any other makes libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The transfer library alone, into a growing buffer or one reserved at the body's size.
bool CurlToMemory(const std::string& url, size_t expected, bool reserved = false)
{
    std::string body;
    // With the space reserved, append never has to move what has already arrived, so the gap
    // between the two timings is the cost of growing the string.
    if (reserved)
        body.reserve(expected);
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const bool ok = curl_easy_perform(h) == CURLE_OK;
    curl_easy_cleanup(h);
    // An HTTP error page still ends in CURLE_OK, so the length is compared too; otherwise a short
    // answer would count as a very fast download.
    return ok && body.size() == expected;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string port = Env("KRO_HTTP_PORT"), root = Env("KRO_HTTP_ROOT");
    if (port.empty() || root.empty())
    {
        std::fprintf(stderr, "bench_gettext: start the HTTP test service first (KRO_HTTP_PORT, KRO_HTTP_ROOT)\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : bench::Pick(3, 1);
    // Keeps wxWidgets initialised until main returns, so it has to be created before the command
    // centre is used.
    wxInitializer wx;
    KRO::Curl::Initialise();

    // 0 while a call is under way, 1 once its text has arrived, -1 after an event other than
    // onProgress and onTransferComplete.
    std::atomic<int> done{0};
    std::atomic<size_t> jsonBytes{0};
    CommandCentre& centre = CommandCentre::GetSingleton();
    // The recorder refers to locals of main, so it has to be taken out again before they go out of
    // scope.
    centre.SetEventRecorder(
        [&](int, int, const std::string& name, const std::string& value)
        {
            if (name == "onTransferComplete")
            {
                // The size is stored before done: a waiter that sees done at 1 is then sure to
                // read this event's size. Only the length is kept, so the benchmark holds no copy
                // of the text itself.
                jsonBytes = value.size();
                done = 1;
            }
            else if (name != "onProgress")
                done = -1;
        });
    centre.Initialise({kroHTTP::GetModule()});
    // The decoded reply is used as it stands, without quotes, as the first argument of later
    // commands.
    const std::string id = Reply("[\"kro.HTTP.create\"]");
    // One call to its event, the transfer's thread joined (close waits for it).
    const auto fetch = [&](const std::string& url, size_t size)
    {
        // Cleared before the command goes out, because the event may come before the call returns
        // and a later reset would wipe it out.
        done = 0;
        const auto start = std::chrono::steady_clock::now();
        Reply("[\"kro.HTTP.getString\"," + id + ",\"" + url + "\",\"\",\"\"]");
        // Polling can notice the event about 200 microseconds late. After 120 seconds the loop
        // gives up with done still 0, which the result below reports as failure.
        while (done == 0 && Seconds(start) < 120)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        Reply("[\"kro.HTTP.close\"," + id + "]");
        // JSON escaping can lengthen the text but never shorten it, so a value smaller than the
        // body means that some of it is absent.
        return done == 1 && jsonBytes >= size;
    };
    // Taken once the module and its object exist but before the first transfer, as the level that
    // the later growth is measured from.
    const long startKb = bench::StatusKb("RssAnon");

    const std::vector<size_t> sizes = bench::Short() ? std::vector<size_t>{1} : std::vector<size_t>{5, 50};
    for (const size_t mb : sizes)
    {
        const size_t size = mb << 20;
        const std::string name = "bench-text-" + std::to_string(mb) + "mb.txt";
        bench::WritePageText(root + "/" + name, size);
        const std::string url = "http://127.0.0.1:" + port + "/files/" + name;
        // The times start far above any real one, so the first round replaces them; the peaks
        // start at 0 for the same reason.
        double best = 1e9, bestLib = 1e9, bestReserved = 1e9, bestCli = 1e9, peak = 0, peakLib = 0;
        for (int r = 0; r < rounds; ++r)
        {
            done = 0;
            bench::PeakMemory memory;
            auto start = std::chrono::steady_clock::now();
            // Sent directly and not through fetch, whose closing command waits for the transfer's
            // thread and would add that wait to the time.
            Reply("[\"kro.HTTP.getString\"," + id + ",\"" + url + "\",\"\",\"\"]");
            while (done == 0 && Seconds(start) < 120)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const double t = Seconds(start);
            if (done != 1 || jsonBytes < size)
            {
                std::fprintf(stderr, "bench_gettext: kro.HTTP.getString failed\n");
                return 1;
            }
            best = std::min(best, t);
            peak = std::max(peak, memory.Mb());

            // Of the three comparisons only the growing buffer has its peak taken; the reserved
            // buffer and the curl program are just timed.
            bench::PeakMemory libMemory;
            start = std::chrono::steady_clock::now();
            if (!CurlToMemory(url, size))
                return 1;
            bestLib = std::min(bestLib, Seconds(start));
            peakLib = std::max(peakLib, libMemory.Mb());

            start = std::chrono::steady_clock::now();
            if (!CurlToMemory(url, size, true))
                return 1;
            bestReserved = std::min(bestReserved, Seconds(start));

            // This time includes starting a shell and the curl process, which weighs more on a
            // small body than on a large one.
            start = std::chrono::steady_clock::now();
            if (std::system(("curl -s -o /dev/null '" + url + "'").c_str()) != 0)
                return 1;
            bestCli = std::min(bestCli, Seconds(start));
        }
        // The memory kept between calls: many of 5 MB, one of 50 MB.
        const int calls = mb == 5 ? bench::Pick(600, 3) : 1;
        // Read after the timed rounds, so it already includes whatever they left behind, while
        // startKb does not.
        const long beforeKb = bench::StatusKb("RssAnon");
        long highKb = 0, lastKb = 0;
        for (int c = 0; c < calls; ++c)
        {
            if (!fetch(url, size))
            {
                std::fprintf(stderr, "bench_gettext: kro.HTTP.getString failed\n");
                return 1;
            }
            // Sampled once fetch has closed the transfer, so its thread has ended and only memory
            // that outlives the call is counted.
            lastKb = bench::StatusKb("RssAnon");
            highKb = std::max(highKb, lastKb);
        }
        std::filesystem::remove(root + "/" + name);
        std::printf("kro.HTTP.getString %2zu MB to its event's JSON: %.3f s, peak %.0f MB (%.2f x the body)\n", mb, best,
                    peak, peak / mb);
        std::printf("libcurl to memory   %2zu MB:                  %.3f s, peak %.0f MB  [baseline]\n", mb, bestLib,
                    peakLib);
        std::printf("libcurl to a buffer reserved at the body's size %2zu MB: %.3f s  [baseline]\n", mb, bestReserved);
        std::printf("curl program        %2zu MB:                  %.3f s\n", mb, bestCli);
        std::printf("ratio getString / libcurl to memory: %.2f, / libcurl to a reserved buffer: %.2f, / curl program: "
                    "%.2f (best of %d)\n",
                    best / bestLib, best / bestReserved, best / bestCli, rounds);
        // The last figure is growth per megabyte of body: with 20480 kB at the start, a highest
        // sample of 30720 kB and a 5 MB body, 10240 kB is 10 MB, printed as 2.00 x.
        std::printf("memory kept (RssAnon between calls) over %d call(s) of %zu MB: %.1f MB at the program's "
                    "start, %.1f MB before the calls, highest between them %.1f MB, after the last %.1f MB; highest "
                    "above the start %.2f x the body\n",
                    calls, mb, startKb / 1024.0, beforeKb / 1024.0, highKb / 1024.0, lastKb / 1024.0,
                    (highKb - startKb) / 1024.0 / static_cast<double>(mb));
    }
    // Shutdown comes first, so an event raised while it runs still finds the recorder and the
    // variables it writes to.
    centre.Shutdown();
    centre.SetEventRecorder(nullptr);
    return 0;
}
