// A SELECT of 100,000 and of 1,000,000 rows of 5 columns turned into the XML
// text through the commands, beside the sqlite3 program printing the same rows
// as HTML (and as CSV), with the peak memory of the commands' part and of the
// whole process taking the rows through the plug-in host's evaluate call.
#include "../common/peakmemory.h"
#include "../common/shortmode.h"
#include "commandcentre.h"
#include "flashhost/flashhost.h"
#include "module.h"
#include "modules/database/krodatabase.h"

#include <sqlite3.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int kRuns = bench::Pick(3, 1);

bool MakeDatabase(const std::string& path, int kRows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    const std::string sql = "CREATE TABLE t(id INTEGER, name TEXT, price REAL, note TEXT, qty INTEGER);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                            std::to_string(kRows) +
                            ") INSERT INTO t SELECT i, 'name ' || i, i * 0.25, 'note & <text> ' || (i % 97), "
                            "i % 1000 FROM n;";
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

const command_t* Command(const char* name)
{
    module_t* m = kroDatabase::GetModule();
    for (int i = 0; i < m->numCommands; ++i)
        if (std::strcmp(m->pCommands[i].strName, name) == 0)
            return &m->pCommands[i];
    std::abort();
}

double Millis(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Best of kRuns, in milliseconds.
template <class Fn> double Best(Fn fn)
{
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i)
    {
        auto start = std::chrono::steady_clock::now();
        if (!fn())
            return -1;
        best = std::min(best, Millis(std::chrono::steady_clock::now() - start));
    }
    return best;
}

int Measure(int kRows);

std::string Script(const std::string& json)
{
    return "try { __flash__toXML(QelOnCommand(false,0,0,\"" + Base64::encode(json) +
           "\")) ; } catch (e) { \"<undefined/>\"; }";
}

// The reply's text as the plug-in gets it from the host's evaluate call; the
// plug-in releases it.
NPVariant Evaluate(const std::string& script)
{
    NPNetscapeFuncs& funcs = FlashHost::GetSingleton().GetBrowserFuncs();
    NPString text{script.data(), static_cast<uint32_t>(script.size())};
    NPVariant result;
    FlashHost::NullToVariant(result);
    funcs.evaluate(nullptr, nullptr, &text, &result);
    return result;
}

// A process of its own: the whole process's peak while the rows of the
// database at path come through the bridge and the plug-in holds the reply.
int Peak(const char* path)
{
    CommandCentre& cc = CommandCentre::GetSingleton();
    cc.Initialise({kroDatabase::GetModule()});
    NPNetscapeFuncs& funcs = FlashHost::GetSingleton().GetBrowserFuncs();
    const std::vector<std::string> calls = {"[\"kro.Database.SQLite.create\"]",
                                            "[\"kro.Database.SQLite.open\",0,\"" + std::string(path) + "\"]",
                                            "[\"kro.Database.SQLite.runQuery\",0,\"SELECT * FROM t\"]"};
    for (const std::string& call : calls)
    {
        NPVariant reply = Evaluate(Script(call));
        funcs.releasevariantvalue(&reply);
    }
    NPVariant reply = Evaluate(Script("[\"kro.Database.SQLite.getXML\",0]"));
    const double peakMb = bench::StatusKb("VmHWM") / 1024.0;
    const std::string_view text(reply.value.stringValue.UTF8Characters, reply.value.stringValue.UTF8Length);
    std::string xml;
    if (text.size() > 17)
        kroJsonUnescape(Base64::decode(text.data() + 8, text.size() - 17), xml);
    funcs.releasevariantvalue(&reply);
    cc.Shutdown();
    if (xml.size() < 1000)
        return 1;
    const double xmlMb = static_cast<double>(xml.size()) / 1048576.0;
    std::printf("  whole process through the host's evaluate call, the plug-in holding the reply: peak %.0f MB, "
                "%.2f x the %.0f MB XML text\n",
                peakMb, peakMb / xmlMb, xmlMb);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0)
        return Peak(argv[2]);
    if (bench::Short())
        return Measure(1000);
    return Measure(100000) || Measure(1000000);
}

namespace
{
int Measure(int kRows)
{
    char folder[] = "/tmp/kro-bench-sqlite-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/bench.db";
    if (!MakeDatabase(path, kRows))
    {
        std::fprintf(stderr, "bench_sqlite: could not make %s\n", path.c_str());
        return 1;
    }

    CommandCentre& cc = CommandCentre::GetSingleton();
    cc.Initialise({kroDatabase::GetModule()});
    cc.DispatchCommand(false, 0, 0, "[\"kro.Database.SQLite.create\"]");
    cc.DispatchCommand(false, 0, 0, wxString::FromUTF8("[\"kro.Database.SQLite.open\",0,\"" + path + "\"]"));

    // The module's part: the two commands through their proxy, up to the JSON text of the reply.
    kroVariant call = kroVariantDeStringify("[0,\"SELECT * FROM t\"]");
    kroVariant args[2] = {kroVariantArrayGetElement(call, 0), kroVariantArrayGetElement(call, 1)};
    const vorn4CallInfo_t info{};
    const command_t* run = Command("kro.Database.SQLite.runQuery");
    const command_t* xml = Command("kro.Database.SQLite.getXML");
    // Each run timed in its two parts, the query into the object and the XML
    // text with its JSON reply; the parts shown are those of the best run.
    size_t jsonBytes = 0;
    double query = -1, reply = -1, peak = 0;
    const double module = Best(
        [&, best = 1e300]() mutable
        {
            bench::PeakMemory memory;
            auto start = std::chrono::steady_clock::now();
            run->fnProxy(run->fnCommand, &info, 2, args);
            auto middle = std::chrono::steady_clock::now();
            jsonBytes = std::strlen(xml->fnProxy(xml->fnCommand, &info, 1, args));
            auto end = std::chrono::steady_clock::now();
            peak = std::max(peak, memory.Mb());
            if (Millis(end - start) < best)
            {
                best = Millis(end - start);
                query = Millis(middle - start);
                reply = Millis(end - middle);
            }
            return jsonBytes > 1000;
        });
    kroVariantFree(call);

    // The whole way to the movie, as the plug-in host goes: the same two calls
    // as scripts through the bridge, Base64 reply included, into a kept buffer.
    const std::string runScript = Script("[\"kro.Database.SQLite.runQuery\",0,\"SELECT * FROM t\"]");
    const std::string xmlScript = Script("[\"kro.Database.SQLite.getXML\",0]");
    std::string bridgeReply;
    const double bridge = Best(
        [&]
        {
            cc.OnCommandUtf8(nullptr, runScript, bridgeReply);
            cc.OnCommandUtf8(nullptr, xmlScript, bridgeReply);
            return bridgeReply.size() > 1000;
        });
    cc.Shutdown();

    const std::string html = "sqlite3 -html '" + path + "' 'SELECT * FROM t' > /dev/null";
    const double baseline = Best([&] { return std::system(html.c_str()) == 0; });
    const std::string csv = "sqlite3 -csv '" + path + "' 'SELECT * FROM t' > /dev/null";
    const double csvBaseline = Best([&] { return std::system(csv.c_str()) == 0; });

    if (module < 0 || query < 0 || reply < 0 || bridge < 0 || baseline < 0)
    {
        std::filesystem::remove_all(folder);
        std::fprintf(stderr, "bench_sqlite: a run failed\n");
        return 1;
    }
    std::printf("SQLite SELECT of %d rows x 5 columns to the XML text (%zu bytes of JSON):\n"
                "  kro.Database commands: %.1f ms (runQuery %.1f ms, getXML and its JSON reply %.1f ms), "
                "peak %.0f MB (%.2f x the JSON text)\n"
                "  same through the script bridge (Base64 reply): %.1f ms\n"
                "  baseline sqlite3 -html: %.1f ms (sqlite3 -csv %.1f ms)\n"
                "  ratio commands / sqlite3 -html: %.2f, bridge / sqlite3 -html: %.2f\n",
                kRows, jsonBytes, module, query, reply, peak, peak * 1048576.0 / jsonBytes, bridge, baseline,
                csvBaseline, module / baseline, bridge / baseline);
    std::fflush(stdout);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int peakFailed = std::system(("'" + self + "' --peak '" + path + "'").c_str());
    std::filesystem::remove_all(folder);
    if (peakFailed)
    {
        std::fprintf(stderr, "bench_sqlite: the whole-process run failed\n");
        return 1;
    }
    return 0;
}
} // namespace
