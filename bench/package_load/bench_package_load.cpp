// Loads a package of 64 forms with 2 MB movies and 200 files, unpacking every
// movie and file, beside reading the same file (into a reused buffer, and into
// memory kept whole) and beside unscrambling the same bytes in memory: movies
// and files are stored scrambled, not compressed, so nothing is inflated.
#include "../common/shortmode.h"
#include "package_writer.h"

#include "builder_package/package.h"
#include "builder_package/packagebinary.h"
#include "builder_package/packageform.h"
#include "system/sysstringhelper.h"

#include "kro_package_settings.h"
#include "system/scramble.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int kForms = bench::Pick(64, 4);
constexpr size_t kMovieBytes = 2 << 20;
const int kFiles = bench::Pick(200, 10);
const int kRuns = bench::Pick(7, 1);

// Movie-like bytes: runs of repeated words and noise, so that zlib has work to do.
std::string Movie(std::mt19937& random, size_t length)
{
    std::string s = "FWS";
    s += static_cast<char>(10);
    while (s.size() < length)
    {
        const uint32_t word = random();
        const size_t run = 1 + random() % 12;
        for (size_t k = 0; k < run && s.size() < length; ++k)
            s.append(reinterpret_cast<const char*>(&word), std::min<size_t>(4, length - s.size()));
    }
    return s;
}

// Each figure's median, the measured steps taking turns run after run, so that
// a busy spell on the machine falls on the reader and its peers alike.
std::vector<double> MediansMs(const std::vector<std::function<void()>>& steps)
{
    std::vector<std::vector<double>> times(steps.size());
    for (int i = 0; i < kRuns; ++i)
        for (size_t s = 0; s < steps.size(); ++s)
        {
            const auto start = std::chrono::steady_clock::now();
            steps[s]();
            times[s].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    std::vector<double> medians;
    for (auto& t : times)
    {
        std::sort(t.begin(), t.end());
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}
} // namespace

int main()
{
    // Freed memory stays with the process, so that every run reads into pages that are
    // already there: the figures compare the work of reading and unscrambling, not how
    // fast the kernel hands out fresh pages (the same for any reader that keeps the bytes).
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::mt19937 random(42);
    kroPackageWriter::Package p;
    std::string payload;
    std::vector<size_t> pieceSizes;
    for (int i = 0; i < kForms; ++i)
    {
        kroPackageWriter::Form f;
        f.name = "form" + std::to_string(i);
        f.swf = Movie(random, kMovieBytes);
        payload += f.swf;
        pieceSizes.push_back(f.swf.size());
        p.forms.push_back(std::move(f));
    }
    for (int i = 0; i < kFiles; ++i)
    {
        std::string data = Movie(random, 1000 + random() % 20000);
        payload += data;
        pieceSizes.push_back(data.size());
        p.files.push_back({"file" + std::to_string(i) + ".dat", std::move(data)});
    }
    char dirTemplate[] = "/tmp/kro-bench-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return 1;
    const std::string path = std::string(dirTemplate) + "/kro.dat";
    std::string error;
    if (!kroPackageWriter::WriteFile(p, path, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::wstring wpath = CSysStringHelper::GetSingleton().FromUTF8(path);

    size_t checksum = 0;
    auto unpackAll = [&](const CPackage& pkg)
    {
        uint8_t* data = nullptr;
        int32_t length = 0;
        for (const auto* f : pkg.m_forms)
            if (f->UnpackSWFToRam(data, length))
            {
                checksum += data[length - 1];
                delete[] data;
            }
        for (const auto& [name, b] : pkg.m_files)
            if (b->UnPackDataAndDecrypt(data, length))
            {
                checksum += data[0];
                delete[] data;
            }
    };
    const auto loadOnly = [&]
    {
        CPackage pkg;
        if (!pkg.Load(wpath))
            std::abort();
        checksum += pkg.m_forms.size();
    };
    const auto reader = [&]
    {
        CPackage pkg;
        if (!pkg.Load(wpath))
            std::abort();
        unpackAll(pkg);
    };
    CPackage held;
    if (!held.Load(wpath))
        return 1;
    const auto unpackOnly = [&] { unpackAll(held); };

    std::vector<uint8_t> buffer(1 << 20);
    // The least it costs to get the bytes: one reused 1 MB buffer.
    const auto readOnly = [&]
    {
        FILE* in = std::fopen(path.c_str(), "rb");
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            checksum += buffer[n - 1];
        std::fclose(in);
    };
    // The same bytes read into memory that is kept until they are all in, in pieces of the
    // sizes the package holds them in (so that the allocator works as it does for the reader).
    const auto readHeld = [&]
    {
        FILE* in = std::fopen(path.c_str(), "rb");
        std::vector<std::unique_ptr<uint8_t[]>> pieces;
        for (size_t size : pieceSizes)
        {
            pieces.emplace_back(new uint8_t[size]);
            if (std::fread(pieces.back().get(), 1, size, in) != size)
                std::abort();
            checksum += pieces.back()[size - 1];
        }
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            checksum += buffer[n - 1];
        std::fclose(in);
    };
    // The reader's own scrambling floor: every movie and file byte unscrambled once, from
    // memory into a buffer that is already there.
    std::vector<uint8_t> plain(payload.begin(), payload.end()), out(payload.size());
    const auto scramble = [&]
    {
        kroScramble::XorRunPart(out.data(), plain.data(), static_cast<int32_t>(plain.size()),
                                static_cast<int32_t>(plain.size()),
                                kroPackageSettings::kScrambleSwf, 0);
        checksum += out[out.size() - 1];
    };

    const std::vector<double> ms =
        MediansMs({loadOnly, reader, unpackOnly, readOnly, readHeld, scramble});
    const double loadMs = ms[0], readerMs = ms[1], unpackMs = ms[2], readOnlyMs = ms[3],
                 readHeldMs = ms[4], scrambleMs = ms[5];

    std::printf("package_load: %d forms x %zu MB movies + %d files (%.1f MB file), median of %d "
                "(taking turns)\n",
                kForms, kMovieBytes >> 20, kFiles, static_cast<double>(payload.size()) / (1 << 20),
                kRuns);
    std::printf("reader, load + unpack every movie and file: %.1f ms (load %.1f, unpack %.1f)\n",
                readerMs, loadMs, unpackMs);
    std::printf("reading the file: %.1f ms into a reused 1 MB buffer, %.1f ms into memory kept "
                "whole (in the "
                "package's pieces)\n",
                readOnlyMs, readHeldMs);
    std::printf("unscrambling the same bytes in memory: %.1f ms\n", scrambleMs);
    // The reader keeps every byte, so its baseline is reading them into memory that is kept;
    // the reused buffer never leaves the cache and is the floor of reading alone.
    std::printf(
        "ratio reader/reading the file into memory kept: %.2f (goal < 1.5); reader/reading into a "
        "reused buffer: %.2f; reader/(reading kept + unscrambling): %.2f   [checksum %zu]\n",
        readerMs / readHeldMs, readerMs / readOnlyMs, readerMs / (readHeldMs + scrambleMs),
        checksum);
    unlink(path.c_str());
    rmdir(dirTemplate);
    return 0;
}
