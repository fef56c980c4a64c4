// kro.FileSystem.saveFile and loadFile of 2 MB and 32 MB of text through the
// plug-in host's script path (Base64 script in, Base64 reply out; a reply in
// the block of malloc's that NPN_Evaluate hands the plug-in, which frees it), per
// megabyte, beside writing and reading the same bytes with stdio and beside
// their floor (writing the bytes plus the bridge's Base64 decoding of them;
// reading them plus a copy and the bridge's Base64 of them); with the
// page faults of the last of the runs (fresh memory each call shows there,
// and timings under load do not show it as plainly).
#include "../common/shortmode.h"
#include "commandcentre.h"
#include "modules/filesystem/krofilesystem.h"
#include "sdk.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>

namespace
{
const int kRuns = bench::Pick(7, 1);

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

std::string Script(const std::string& json)
{
    return "try { __flash__toXML(QelOnCommand(false,0,0,\"" + Base64::encode(json) +
           "\")) ; } catch (e) { \"<undefined/>\"; }";
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long g_lastFaults = 0; // of Best's last run

template <class Fn> double Best(Fn fn)
{
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i)
    {
        const long faults = MinorFaults();
        const auto start = std::chrono::steady_clock::now();
        if (!fn())
            return -1;
        best = std::min(best, Millis(start));
        g_lastFaults = MinorFaults() - faults;
    }
    return best;
}
} // namespace

int main()
{
    wxInitializer wx;
    CommandCentre& cc = CommandCentre::GetSingleton();
    cc.Initialise({kroFileSystem::GetModule()});
    std::string reply;
    cc.OnCommandUtf8(nullptr, Script("[\"kro.FileSystem.create\"]"), reply);
    const std::string path = (std::filesystem::temp_directory_path() / "kro-bench-files.txt").string();

    double perMb[2][6] = {};
    const size_t sizes[] = {bench::Pick<size_t>(2, 1), bench::Pick<size_t>(32, 2)};
    for (int s = 0; s < 2; ++s)
    {
        const size_t size = sizes[s] << 20;
        const std::string line = "Gr\u00fc\u00dfe \u2713 a line of the saved text\n";
        std::string text;
        while (text.size() + line.size() <= size)
            text += line;
        text.append(size - text.size(), 'x');
        const std::string save = Script("[\"kro.FileSystem.saveFile\",0,\"" + path + "\",\"" + text + "\"]");
        const std::string load = Script("[\"kro.FileSystem.loadFile\",0,\"" + path + "\"]");
        const double saved = Best(
            [&]
            {
                cc.OnCommandUtf8(nullptr, save, reply);
                return reply == "<string>dHJ1ZQ==</string>";
            });
        const long saveFaults = g_lastFaults;
        const double loaded = Best(
            [&]
            {
                CommandCentre::MallocReply m;
                cc.OnCommandMalloc(nullptr, load, m);
                kroFreeBlock(m.bytes); // as the host's MemFree does
                return m.size > size;
            });
        const long loadFaults = g_lastFaults;
        const double written = Best(
            [&]
            {
                FILE* f = std::fopen(path.c_str(), "w+");
                const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
                return f && std::fclose(f) == 0 && ok;
            });
        std::string back;
        const double read = Best(
            [&]
            {
                FILE* f = std::fopen(path.c_str(), "rb");
                back.assign(size, '\0');
                const bool ok = f && std::fread(back.data(), 1, size, f) == size;
                return f && std::fclose(f) == 0 && ok;
            });
        // The bridge's own share: Base64 of the bytes both ways, into kept buffers.
        const std::string coded = Base64::encode(text);
        std::string copy, out;
        const double encoded = Best(
            [&]
            {
                copy.assign(text);
                out.clear();
                Base64::encode(copy.data(), copy.size(), out);
                return out.size() == coded.size();
            });
        const double decoded = Best(
            [&]
            {
                Base64::decode(coded.data(), coded.size(), out);
                return out.size() == text.size();
            });
        const double mb = static_cast<double>(sizes[s]);
        perMb[s][0] = saved / mb, perMb[s][1] = loaded / mb, perMb[s][2] = written / mb, perMb[s][3] = read / mb;
        perMb[s][4] = (written + decoded) / mb, perMb[s][5] = (read + encoded) / mb;
        std::printf("%2zu MB: saveFile %.2f ms/MB, loadFile %.2f ms/MB; stdio write %.2f ms/MB, read %.2f ms/MB  "
                    "[baseline]; page faults of a call: saveFile %ld, loadFile %ld\n",
                    sizes[s], perMb[s][0], perMb[s][1], perMb[s][2], perMb[s][3], saveFaults, loadFaults);
        std::printf("       floor: write + Base64 decoding %.2f ms/MB, read + copy + Base64 %.2f ms/MB  [floor]; "
                    "saveFile / floor %.2f, loadFile / floor %.2f\n",
                    perMb[s][4], perMb[s][5], perMb[s][0] / perMb[s][4], perMb[s][1] / perMb[s][5]);
    }
    std::printf("cost per MB at 32 MB / at 2 MB: saveFile %.2f, loadFile %.2f (stdio %.2f, %.2f)\n",
                perMb[1][0] / perMb[0][0], perMb[1][1] / perMb[0][1], perMb[1][2] / perMb[0][2],
                perMb[1][3] / perMb[0][3]);
    std::filesystem::remove(path);
    cc.Shutdown();
    return 0;
}
