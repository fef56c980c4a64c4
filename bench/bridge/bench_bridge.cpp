// One synchronous round trip through the script bridge for a trivial
// command, beside json-c parsing and writing the same array alone.
#include "command.h"
#include "commandcentre.h"
#include "commandtable.h"
#include "module.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <wx/init.h>

#include <string>

namespace
{
kroVariant Trivial(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewBoolean(1); }
// A megabyte of text back, as a large file or query result would be.
kroVariant Large(const vorn4CallInfo_t*, int, kroVariant*)
{
    static const std::string text(1 << 20, 'x');
    return kroVariantNewString(text.c_str());
}
// The same command as a module declares it: its count checked by the table.
constexpr CommandEntry kCommands[] = {
    {"kro.Bench.checked", Trivial, 2, kNeutralFalse},
};
bool Init();
void Shut() {}
module_t g_module = {Init, Shut, nullptr, 0};
bool Init()
{
    ModuleAddCommand(g_module, "kro.Bench.trivial", Trivial, ProxyCallback);
    ModuleAddCommand(g_module, "kro.Bench.large", Large, ProxyCallback);
    AddCommands<kCommands>(g_module);
    return true;
}
const char kCall[] = "[\"kro.Bench.trivial\",\"some text\",42]";

void Call(benchmark::State& state, const char* call)
{
    const wxString script = "try { __flash__toXML(QelOnCommand(false,0,0,\"" +
                            wxString(Base64::encode(call)) + "\")) ; } catch (e) { \"<undefined/>\"; }";
    CommandCentre& cc = CommandCentre::GetSingleton();
    for (auto _ : state)
        benchmark::DoNotOptimize(cc.OnCommand(nullptr, script));
}

void RoundTrip(benchmark::State& state) { Call(state, kCall); }
void RoundTripTable(benchmark::State& state) { Call(state, "[\"kro.Bench.checked\",\"some text\",42]"); }

void LargeReply(benchmark::State& state) { Call(state, "[\"kro.Bench.large\"]"); }

void JsonBaseline(benchmark::State& state)
{
    for (auto _ : state)
    {
        json_object* v = json_tokener_parse(kCall);
        benchmark::DoNotOptimize(json_object_to_json_string_ext(v, JSON_C_TO_STRING_SPACED));
        json_object_put(v);
    }
}
BENCHMARK(RoundTrip);
BENCHMARK(RoundTripTable);
BENCHMARK(LargeReply)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonBaseline);
} // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    CommandCentre::GetSingleton().Initialise({&g_module});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    CommandCentre::GetSingleton().Shutdown();
    return 0;
}
