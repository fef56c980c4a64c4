// kro.Zip.zip and kro.Zip.unzip on a generated tree of 2,000 files (200 MB),
// beside the zip -r and unzip programs on the same tree.
// Usage: bench_zip [work folder]   (default: a new folder below TMPDIR)
#include "../common/shortmode.h"
#include "commandcentre.h"
#include "modules/zip/krozip.h"

#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace
{
const int kFolders = bench::Pick(20, 2), kFilesPerFolder = bench::Pick(100, 10);
const size_t kTotalBytes = bench::Pick(200u << 20, 1u << 20);

// Text-like content (words from a small vocabulary) that deflate has real work with.
void MakeTree(const fs::path& root)
{
    // The fixed seed gives the same bytes in every run, so the times and archive sizes of separate
    // runs can be compared.
    std::mt19937 rng(42);
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "kro ", "projector ", "zip ", "\n",
                           "form ", "movie ", "script ", "value ", "0123 ", "4567 ", "89ab ", "cdef "};
    // Integer division rounds down: 209,715,200 / 2,000 gives 104,857 bytes a file, so the full
    // tree ends 1,200 bytes short of 200 MB.
    const size_t perFile = kTotalBytes / (kFolders * kFilesPerFolder);
    for (int d = 0; d < kFolders; ++d)
    {
        const fs::path folder = root / ("folder" + std::to_string(d)) / "inner";
        fs::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f)
        {
            std::string data;
            // The loop overshoots by at most 10 bytes (a 10-character word and a capital added at
            // perFile - 1), so 16 spare bytes avoid a reallocation.
            data.reserve(perFile + 16);
            while (data.size() < perFile)
            {
                data += words[rng() % 16];
                // About one word in eight gets a random capital, which breaks up repeats that
                // deflate would otherwise find.
                if (rng() % 8 == 0)
                    data += char('A' + rng() % 26);
            }
            data.resize(perFile);
            std::ofstream(folder / ("file" + std::to_string(f) + ".txt"), std::ios::binary)
                .write(data.data(), std::streamsize(data.size()));
        }
    }
}

// The time comes back even when the work fails; ok tells the caller whether it counts.
double Seconds(const std::function<bool()>& work, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

bool Dispatch(const std::string& json, const char* expected)
{
    // The reply carries its value in Base64, so the expected text is encoded before the search:
    // true becomes dHJ1ZQ== and 1 becomes MQ==.
    const wxString reply = CommandCentre::GetSingleton().DispatchCommand(false, 0, 0, wxString::FromUTF8(json));
    return reply.Contains(Base64::encode(expected));
}
} // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("kro-bench-zip-" + std::to_string(getpid()));
    // Whatever the work folder holds is deleted, also when it was named on the command line; a
    // leftover tool.zip would make zip update it instead of starting afresh.
    fs::remove_all(work);
    const fs::path tree = work / "tree";
    std::printf("generating %d files, %zu MB in %s\n", kFolders * kFilesPerFolder, kTotalBytes >> 20, tree.c_str());
    MakeTree(tree);
    CommandCentre::GetSingleton().Initialise({kroZip::GetModule()});
    CommandCentre::GetSingleton().DispatchCommand(false, 0, 0, "[\"kro.Zip.create\"]");

    bool ok1, ok2, ok3, ok4;
    const fs::path ours = work / "kro.zip", theirs = work / "tool.zip";
    // Warm the page cache so that both sides read from memory.
    std::system(("cat $(find " + Q(tree) + " -type f) > /dev/null").c_str());
    const double zipKro = Seconds([&] { return Dispatch("[\"kro.Zip.zip\",0,\"" + ours.string() + "\",\"" + tree.string() + "\"]", "true"); }, ok1);
    // Running inside the tree stores names such as folder0/inner/file0.txt, so the unpacked folder
    // can be compared with the tree directly.
    const double zipTool = Seconds([&] { return std::system(("cd " + Q(tree) + " && zip -qr " + Q(theirs) + " .").c_str()) == 0; }, ok2);
    fs::create_directories(work / "out-kro");
    fs::create_directories(work / "out-tool");
    // Both sides unpack the archive made by zip, so they have the same input.
    const double unzipKro = Seconds([&] { return Dispatch("[\"kro.Zip.unzip\",0,\"" + theirs.string() + "\",\"" + (work / "out-kro").string() + "\"]", "1"); }, ok3);
    const double unzipTool = Seconds([&] { return std::system(("unzip -qo " + Q(theirs) + " -d " + Q(work / "out-tool")).c_str()) == 0; }, ok4);
    // Only the kro.Zip output is compared, outside the timed parts; a differing or missing file
    // fails the run.
    const bool same = std::system(("diff -r " + Q(tree) + " " + Q(work / "out-kro") + " > /dev/null").c_str()) == 0;

    std::printf("zip    kro.Zip %7.2f s (%llu bytes)   zip -r %7.2f s (%llu bytes)   ratio %.2f%s\n", zipKro,
                (unsigned long long)fs::file_size(ours), zipTool, (unsigned long long)fs::file_size(theirs),
                zipKro / zipTool, ok1 && ok2 ? "" : "  FAILED");
    std::printf("unzip  kro.Zip %7.2f s   unzip  %7.2f s   ratio %.2f%s\n", unzipKro, unzipTool, unzipKro / unzipTool,
                ok3 && ok4 && same ? "" : "  FAILED");
    CommandCentre::GetSingleton().Shutdown();
    // A folder given by the caller stays, with both archives and the trees.
    if (argc <= 1)
        fs::remove_all(work);
    return ok1 && ok2 && ok3 && ok4 && same ? 0 : 1;
}
