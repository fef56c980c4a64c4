// kro.Encryption.encryptFile and decryptFile on a 100 MB file, beside
// openssl enc with Blowfish (ECB, the block mode of the file format) on the same file.
// Usage: bench_encryption [work folder]   (default: a new folder below TMPDIR)
#include "../common/shortmode.h"
#include "commandcentre.h"
#include "modules/encryption/kroencryption.h"
#include "vornform.h"

#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Both sizes are multiples of 8: the fill loop in main writes whole 8-byte words only, and openssl
// with -nopad refuses input that ends inside a Blowfish block.
const size_t kBytes = bench::Pick(100u << 20, 1u << 20);
const char kKey[] = "0123456789abcdef"; // 16 bytes: openssl's Blowfish key length
// The bytes of kKey in hex, the form openssl's -K takes: '0' is 30, 'f' is 66. Change both
// together, or the two ciphertexts no longer match.
const char kKeyHex[] = "30313233343536373839616263646566";

// The encryption commands want an open form; this one has no window.
class BenchForm : public VornForm
{
};

// The outcome of work goes out through ok, so a failed run still returns a time; main marks such a
// figure FAILED.
double Seconds(const std::function<bool()>& work, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// The reply carries its value in Base64, so success is the coded form of "true" found somewhere in
// it.
bool Dispatch(const std::string& op, const fs::path& from, const fs::path& to)
{
    const std::string json = "[\"kro.Encryption." + op + "\",0,\"" + kKey + "\",\"" + from.string() + "\",\"" +
                             to.string() + "\"]";
    return CommandCentre::GetSingleton()
        .DispatchCommand(false, 0, 0, wxString::FromUTF8(json))
        .Contains(Base64::encode("true"));
}
} // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    const fs::path work = argc > 1 ? fs::path(argv[1])
                                   : fs::temp_directory_path() / ("kro-bench-enc-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path plain = work / "plain.bin";
    {
        // A fixed seed gives the same file on every run.
        std::mt19937_64 rng(7);
        std::string data(kBytes, '\0');
        for (size_t i = 0; i + 8 <= kBytes; i += 8)
        {
            const uint64_t v = rng();
            std::memcpy(&data[i], &v, 8);
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // any command reads it.
        std::ofstream(plain, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    static BenchForm* form = new BenchForm; // never destroyed: wxFrame's destructor wants GTK
    CommandCentre& cc = CommandCentre::GetSingleton();
    cc.Initialise({kroEncryption::GetModule()});
    cc.AddForm(0, form);
    cc.DispatchCommand(false, 0, 0, "[\"kro.Encryption.create\"]");

    // OpenSSL 3 keeps Blowfish in its legacy provider, and naming one provider stops the default
    // from loading by itself, hence both. Without padding the output is as long as the input,
    // which the comparison with kro.enc relies on.
    const std::string openssl = "openssl enc -provider legacy -provider default -nopad -bf-ecb -K ";
    bool ok1, ok2, ok3, ok4;
    const double encKro = Seconds([&] { return Dispatch("encryptFile", plain, work / "kro.enc"); }, ok1);
    // This time includes starting a shell and the openssl process.
    const double encTool = Seconds(
        [&] { return std::system((openssl + kKeyHex + " -in " + Q(plain) + " -out " + Q(work / "tool.enc")).c_str()) == 0; },
        ok2);
    // Reads the kro.enc written above, so the encryption has to run first.
    const double decKro = Seconds([&] { return Dispatch("decryptFile", work / "kro.enc", work / "kro.out"); }, ok3);
    const double decTool = Seconds(
        [&] {
            return std::system((openssl + kKeyHex + " -d -in " + Q(work / "tool.enc") + " -out " + Q(work / "tool.out")).c_str()) == 0;
        },
        ok4);
    // The blocks after our 8-byte header are what openssl wrote.
    const bool same = std::system(("cmp -s -i 8:0 " + Q(work / "kro.enc") + " " + Q(work / "tool.enc") + " && cmp -s " +
                                   Q(plain) + " " + Q(work / "kro.out")).c_str()) == 0;

    // A ratio above 1 means kro.Encryption took longer: 3 s against 2 s prints 1.50.
    std::printf("encrypt %zu MB  kro.Encryption %6.2f s   openssl enc -bf-ecb %6.2f s   ratio %.2f%s\n", kBytes >> 20,
                encKro, encTool, encKro / encTool, ok1 && ok2 ? "" : "  FAILED");
    // A mismatch in either comparison, ciphertext or round trip, is reported on this line only.
    std::printf("decrypt %zu MB  kro.Encryption %6.2f s   openssl enc -bf-ecb %6.2f s   ratio %.2f%s\n", kBytes >> 20,
                decKro, decTool, decKro / decTool, ok3 && ok4 && same ? "" : "  FAILED");
    cc.RemoveForm(0);
    cc.Shutdown();
    // A folder given as an argument keeps its files; only the default one is deleted.
    if (argc <= 1)
        fs::remove_all(work);
    return ok1 && ok2 && ok3 && ok4 && same ? 0 : 1;
}
