// Packages that lie: cut off, lengths patched, bytes flipped. None may crash or
// allocate more than the file could hold.
#include "package_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

namespace
{
// High-water mark of single requests through operator new. It is atomic because the replaced
// operators serve each thread of the process, and a test zeroes it just before the work it
// measures.
std::atomic<size_t> g_largest{0};

// Records the size before asking malloc, so a huge request counts even when it fails. Memory that
// a library takes from malloc directly is not seen here.
void* Allocate(size_t n)
{
    size_t seen = g_largest.load();
    // A failed exchange reloads seen with the current maximum, so the loop ends once this thread
    // has stored n or another has stored at least as much.
    while (n > seen && !g_largest.compare_exchange_weak(seen, n))
    {
    }
    // malloc(0) may return null, which operator new would report as out of memory, so zero becomes
    // one byte.
    return std::malloc(n ? n : 1);
}
} // namespace

void* operator new(size_t n)
{
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n);
}
// The replacements pair malloc with free; the compiler cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{
// Fills the optional sections as well, and one of the two forms is protected with a key, so damage
// can land in many kinds of record.
pw::Package FullPackage()
{
    pw::Package p;
    p.version = 15;
    p.showSplash = 1;
    pw::Form plain;
    plain.name = "main";
    plain.title = "Main";
    plain.swf = Swf(10, 50);
    plain.mask = pw::Bmp(2, 2, 0x00FF00);
    pw::Form locked;
    locked.name = "locked";
    locked.swf = Swf(9, 5);
    locked.protect = true;
    locked.keyPem = pw::NewRsaKeyPem(1024);
    p.forms = {plain, locked};
    p.binaries = {"binary"};
    p.secureVars = {{"s", {1, "cipher", {}}}, {"t", {0, "plain", {}}}};
    p.files = {{"f.txt", "file"}};
    p.unusedStrings = {{1, "u", {}}};
    p.askPassword = 1;
    p.splash = pw::Bmp(2, 2, 0xFF0000);
    p.password = "pw";
    p.globalVars = {{"g", {1, "global", {}}}};
    return p;
}

// Everything a loaded package can hand out, so that its lies are met too.
void UseAll(const CPackage& pkg)
{
    // A true result leaves a new[] buffer with the caller, freed at once. Failures are ignored,
    // because a damaged payload may be refused.
    uint8_t* data = nullptr;
    int32_t length = 0;
    for (const auto* f : pkg.m_forms)
    {
        if (f->UnpackSWFToRam(data, length))
            delete[] data;
        if (f->UnpackMaskToRam(data, length))
            delete[] data;
        f->GetSWFVersion();
    }
    for (const auto* b : pkg.m_binaries)
        if (b->UnPackDataAndDecrypt(data, length))
            delete[] data;
    for (const auto& [name, b] : pkg.m_files)
        if (b->UnPackDataAndDecrypt(data, length))
            delete[] data;
    for (const auto& [name, s] : pkg.m_secureVars)
        s->GetString();
    for (const auto& [name, s] : pkg.m_globalVars)
        s->GetString();
    if (pkg.UnpackSplashToRam(data, length))
        delete[] data;
}
} // namespace

TEST(HostilePackage, EveryStrictPrefixFails)
{
    TempDir dir;
    const std::string full = pw::Write(FullPackage());
    auto pkg = LoadBytes(dir, full);
    ASSERT_TRUE(pkg);
    UseAll(*pkg);
    const std::string path = dir.file("kro.dat");
    // The decrement sits in the test, so n runs from size - 1 down to 0 without wrapping. The same
    // file only shrinks, and needs no rewriting.
    for (size_t n = full.size(); n-- > 0;)
    {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(n)), 0);
        CPackage prefix;
        ASSERT_FALSE(prefix.Load(Wide(path))) << "prefix of " << n << " bytes";
    }
}

TEST(HostilePackage, HugeLengthsFailWithoutLargeAllocation)
{
    TempDir dir;
    pw::Layout layout;
    const pw::Package base = FullPackage();
    const std::string full = pw::Write(base, &layout);
    // Guards against an empty or short layout, with which the loop below would pass while testing
    // little.
    ASSERT_GT(layout.lengths.size(), 30u);
    for (const auto& [what, offset] : layout.lengths)
    {
        SCOPED_TRACE(what);
        // The largest int32, the largest multiple of 8 below it, which passes a block-size check,
        // and exactly 1 GiB.
        for (int32_t value : {0x7FFFFFFF, 0x7FFFFFF8, 0x40000000})
        {
            std::string bytes = full;
            // Lengths are stored lowest byte first: 0x7FFFFFF8 goes in as F8 FF FF 7F.
            for (int i = 0; i < 4; ++i)
                bytes[offset + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
            // Reset after the copy is patched, so that only loading and unpacking count against
            // the limit of 1 MiB.
            g_largest = 0;
            auto pkg = LoadBytes(dir, bytes);
            // An inflated size is only a promise: the load stands, the image does not.
            const bool inflatedSize = what.size() > 4 && what.substr(what.size() - 4) == ".raw";
            EXPECT_EQ(pkg != nullptr, inflatedSize);
            if (pkg)
            {
                UseAll(*pkg);
                uint8_t* data = nullptr;
                int32_t length = 0;
                // The unpack runs only for the splash's own size field, and must fail, so there is
                // no buffer to free.
                EXPECT_FALSE(what == "splash.raw" && pkg->UnpackSplashToRam(data, length));
            }
            EXPECT_LT(g_largest.load(), size_t(1) << 20);
        }
    }
}

TEST(HostilePackage, FlippedBytesNeverCrash)
{
    TempDir dir;
    const std::string full = pw::Write(FullPackage());
    // The fixed seed repeats the same draws in each run.
    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round)
    {
        std::string bytes = full;
        const int flips = 1 + static_cast<int>(random() % 4);
        // The XOR value is 1 to 255, never 0, so each flip changes its byte, though two flips can
        // hit the same place.
        for (int k = 0; k < flips; ++k)
            bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
        g_largest = 0;
        // Either outcome of the load is accepted. If it succeeds, the payloads are unpacked too.
        if (auto pkg = LoadBytes(dir, bytes))
            UseAll(*pkg);
        // Nothing larger than deflate's ratio allows over the file's own bytes.
        ASSERT_LT(g_largest.load(), full.size() * 1032 + 4096) << "round " << round;
    }
}
