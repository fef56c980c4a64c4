// A 200 MB download from the loopback HTTP server through kro.HTTP.getFile,
// beside the curl program fetching the same URL. Needs the test service
// (KRO_HTTP_PORT, KRO_HTTP_ROOT: run under scripts/services.d/30-http.sh).
#include "../common/shortmode.h"
#include "commandcentre.h"
#include "krocurl.h"
#include "modules/http/krohttp.h"

#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace
{
// A whole number of megabytes, 200 << 20 being 209715200 bytes, which lets main fill the file with
// 1 MB blocks and no remainder.
const size_t kSize = bench::Pick(200u, 2u) << 20;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The reply's JSON text (replies come as "<string>" Base64 "</string>").
std::string Call(const std::string& json)
{
    std::string reply =
        CommandCentre::GetSingleton().DispatchCommand(false, 0, 0, wxString::FromUTF8(json)).utf8_string();
    const std::string open = "<string>", close = "</string>";
    // The sizes are unsigned, so without this test a reply shorter than the 17 characters of both
    // tags would make the subtraction below wrap to a huge length.
    if (reply.size() < open.size() + close.size())
        return std::string();
    return Base64::decode(reply.substr(open.size(), reply.size() - open.size() - close.size()));
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

int main(int argc, char** argv)
{
    const std::string port = Env("KRO_HTTP_PORT"), root = Env("KRO_HTTP_ROOT");
    if (port.empty() || root.empty())
    {
        std::fprintf(stderr, "bench_http: start the HTTP test service first (KRO_HTTP_PORT, KRO_HTTP_ROOT)\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : bench::Pick(3, 1);
    wxInitializer wx;
    KRO::Curl::Initialise();

    // The file stays in the service's folder for later runs. Its name carries the size in
    // megabytes, and the size test has a file cut short written afresh.
    const std::string file = root + "/bench-" + std::to_string(kSize >> 20) + "mb.bin";
    if (!std::filesystem::exists(file) || std::filesystem::file_size(file) != kSize)
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        // The cast keeps the low eight bits: index 0 gives 7, index 1 gives 38, and index 9 gives
        // 286, stored as 30. The pattern repeats every 256 bytes.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 31 + 7);
        for (size_t n = 0; n < kSize / block.size(); ++n)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::string url = "http://127.0.0.1:" + port + "/files/bench-" + std::to_string(kSize >> 20) + "mb.bin";
    const std::string local = (std::filesystem::temp_directory_path() / "kro-bench-http.bin").string();

    std::atomic<int> done{0};
    std::atomic<long> progress{0};
    CommandCentre& centre = CommandCentre::GetSingleton();
    centre.SetEventRecorder(
        [&](int, int, const std::string& name, const std::string&)
        {
            // Progress events are only counted. The first event of another kind ends the wait,
            // with 1 for a finished download and -1 for anything else.
            if (name == "onProgress")
                ++progress;
            else
                done = name == "onBinaryTransferComplete" ? 1 : -1;
        });
    centre.Initialise({kroHTTP::GetModule()});
    const std::string id = Call("[\"kro.HTTP.create\"]");

    double best = 1e9, bestCurl = 1e9;
    for (int r = 0; r < rounds; ++r)
    {
        // Both are cleared before the command is sent, since events may arrive before it returns.
        done = 0;
        progress = 0;
        auto start = std::chrono::steady_clock::now();
        Call("[\"kro.HTTP.getFile\"," + id + ",\"" + url + "\",\"\",\"\",\"" + local + "\"]");
        while (done == 0 && Seconds(start) < 120)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        double t = Seconds(start);
        // The size alone would not prove success after the first round, when an earlier copy of
        // the same length may still be there, so the event is required as well.
        if (done != 1 || std::filesystem::file_size(local) != kSize)
        {
            std::fprintf(stderr, "bench_http: kro.HTTP download failed\n");
            return 1;
        }
        best = std::min(best, t);

        start = std::chrono::steady_clock::now();
        // curl writes to the same local path, so both sides pay for putting the file on the same
        // disk, and each overwrites the other's copy.
        const std::string cmd = "curl -s -o '" + local + "' '" + url + "'";
        if (std::system(cmd.c_str()) != 0)
        {
            std::fprintf(stderr, "bench_http: curl failed\n");
            return 1;
        }
        // Starting the shell and the curl process is part of this time.
        bestCurl = std::min(bestCurl, Seconds(start));
    }
    std::filesystem::remove(local);
    // The recorder is removed only after Shutdown, so late events still reach it, and before the
    // counters it refers to go out of scope.
    centre.Shutdown();
    centre.SetEventRecorder(nullptr);

    // A double, so the rates below keep their fractions: 200 MB in 0.25 s prints as 800 MB/s.
    const double mb = kSize / 1048576.0;
    // The progress count is that of the last round, as each round resets it, while the time is the
    // best of them all.
    std::printf("kro.HTTP.getFile %zu MB: %.3f s (%.0f MB/s, %ld progress events)\n", kSize >> 20, best, mb / best,
                progress.load());
    std::printf("curl program     %zu MB: %.3f s (%.0f MB/s)  [baseline]\n", kSize >> 20, bestCurl, mb / bestCurl);
    std::printf("ratio kro.HTTP / curl: %.2f (best of %d)\n", best / bestCurl, rounds);
    return 0;
}
