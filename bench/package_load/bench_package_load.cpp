// Loads a package of 64 forms with 2 MB movies and 200 files, unpacking every
// movie and file, beside a plain read of the same file plus a zlib inflate of
// the same bytes. The figure is the ratio of the two.
#include "package_writer.h"

#include "builder_package/package.h"
#include "builder_package/packagebinary.h"
#include "builder_package/packageform.h"
#include "system/sysstringhelper.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kForms = 64;
constexpr size_t kMovieBytes = 2 << 20;
constexpr int kFiles = 200;
constexpr int kRuns = 7;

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

template <typename F> double MedianMs(F f)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main()
{
    std::mt19937 random(42);
    kroPackageWriter::Package p;
    std::string payload;
    for (int i = 0; i < kForms; ++i)
    {
        kroPackageWriter::Form f;
        f.name = "form" + std::to_string(i);
        f.swf = Movie(random, kMovieBytes);
        payload += f.swf;
        p.forms.push_back(std::move(f));
    }
    for (int i = 0; i < kFiles; ++i)
    {
        std::string data = Movie(random, 1000 + random() % 20000);
        payload += data;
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
    uLongf zLength = compressBound(payload.size());
    std::vector<Bytef> z(zLength);
    compress2(z.data(), &zLength, reinterpret_cast<const Bytef*>(payload.data()), payload.size(), Z_DEFAULT_COMPRESSION);
    const std::wstring wpath = CSysStringHelper::GetSingleton().FromUTF8(path);

    size_t checksum = 0;
    const double reader = MedianMs(
        [&]
        {
            CPackage pkg;
            if (!pkg.Load(wpath))
                std::abort();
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
        });
    std::vector<Bytef> out(payload.size());
    std::vector<uint8_t> buffer(1 << 20);
    auto plainRead = [&]
    {
        // The least it costs to get the bytes: one reused 1 MB buffer.
        FILE* in = std::fopen(path.c_str(), "rb");
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
            checksum += buffer[n - 1];
        std::fclose(in);
    };
    auto inflate = [&]
    {
        uLongf n = out.size();
        if (uncompress(out.data(), &n, z.data(), zLength) != Z_OK)
            std::abort();
        checksum += out[n - 1];
    };
    const double readOnly = MedianMs(plainRead);
    const double inflateOnly = MedianMs(inflate);
    const double baseline = MedianMs(
        [&]
        {
            plainRead();
            inflate();
        });
    std::printf("package_load: %d forms x %zu MB movies + %d files (%.1f MB file)\n", kForms,
                kMovieBytes >> 20, kFiles, static_cast<double>(payload.size()) / (1 << 20));
    std::printf("reader (load + unpack every movie and file): %.1f ms\n", reader);
    std::printf("baseline (plain read + zlib inflate of the same bytes): %.1f ms (read %.1f, inflate %.1f; %.0f%% compressed)\n",
                baseline, readOnly, inflateOnly, 100.0 * zLength / payload.size());
    std::printf("ratio reader/baseline: %.2f (target <= 1.5)   [checksum %zu]\n", reader / baseline, checksum);
    unlink(path.c_str());
    rmdir(dirTemplate);
    return 0;
}
