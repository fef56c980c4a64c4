// One synchronous round trip through the script bridge for a trivial
// command, beside json-c parsing and writing the same array alone; replies of
// 1 KB to 10 MB through the plug-in host's evaluate call, beside copying the
// same bytes and Base64-coding them.
#include "../common/shortmode.h"
#include "command.h"
#include "commandcentre.h"
#include "commandtable.h"
#include "flashhost/flashhost.h"
#include "module.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <wx/init.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
kroVariant Trivial(const vorn4CallInfo_t*, int, kroVariant*) { return kroVariantNewBoolean(1); }
// A megabyte of text back, as a large file or query result would be.
kroVariant Large(const vorn4CallInfo_t*, int, kroVariant*)
{
    static const std::string text(1 << 20, 'x');
    return kroVariantNewString(text.c_str());
}
// A text of the asked size back.
kroVariant Reply(const vorn4CallInfo_t*, int, kroVariant* argv)
{
    static std::string text;
    text.assign(static_cast<size_t>(kroVariantGetInt(argv[0])), 'x');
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
    ModuleAddCommand(g_module, "kro.Bench.reply", Reply, ProxyCallback);
    AddCommands<kCommands>(g_module);
    return true;
}
const char kCall[] = "[\"kro.Bench.trivial\",\"some text\",42]";

std::string ScriptOf(const std::string& call)
{
    return "try { __flash__toXML(QelOnCommand(false,0,0,\"" + Base64::encode(call) +
           "\")) ; } catch (e) { \"<undefined/>\"; }";
}

// As the plug-in host takes a script from the player and hands back the reply.
size_t Evaluate(const std::string& script)
{
    NPNetscapeFuncs& funcs = FlashHost::GetSingleton().GetBrowserFuncs();
    NPString text{script.data(), static_cast<uint32_t>(script.size())};
    NPVariant result;
    FlashHost::NullToVariant(result);
    funcs.evaluate(nullptr, nullptr, &text, &result);
    const size_t length = result.value.stringValue.UTF8Length;
    funcs.releasevariantvalue(&result);
    return length;
}

// The plug-in host's own path: UTF-8 script in, the reply into a kept buffer.
void Call(benchmark::State& state, const char* call)
{
    const std::string script = ScriptOf(call);
    CommandCentre& cc = CommandCentre::GetSingleton();
    std::string reply;
    for (auto _ : state)
    {
        cc.OnCommandUtf8(nullptr, script, reply);
        benchmark::DoNotOptimize(reply.data());
    }
}

void RoundTrip(benchmark::State& state) { Call(state, kCall); }
void RoundTripTable(benchmark::State& state) { Call(state, "[\"kro.Bench.checked\",\"some text\",42]"); }

void LargeReply(benchmark::State& state) { Call(state, "[\"kro.Bench.large\"]"); }

void EvaluateTrivial(benchmark::State& state)
{
    const std::string script = ScriptOf(kCall);
    for (auto _ : state)
        benchmark::DoNotOptimize(Evaluate(script));
}

// Reply throughput: the handler's text of state.range(0) bytes to the plug-in.
void EvaluateReply(benchmark::State& state)
{
    const std::string script = ScriptOf("[\"kro.Bench.reply\"," + std::to_string(state.range(0)) + "]");
    for (auto _ : state)
        benchmark::DoNotOptimize(Evaluate(script));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The floor: the same bytes copied once and Base64-coded, into memory made
// once (so that the allocator's way with big blocks does not count).
void CopyAndBase64(benchmark::State& state)
{
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    std::string copy(text.size(), '\0');
    std::string encoded;
    encoded.reserve(Base64::encodedSize(copy.size()));
    for (auto _ : state)
    {
        std::memcpy(copy.data(), text.data(), text.size());
        encoded.clear();
        Base64::encode(copy.data(), copy.size(), encoded);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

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
BENCHMARK(EvaluateTrivial);
BENCHMARK(EvaluateReply)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyAndBase64)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    CommandCentre::GetSingleton().Initialise({&g_module});
    // Short mode: each case once, at a minimal time.
    std::vector<char*> args(argv, argv + argc);
    char minTime[] = "--benchmark_min_time=0.0001";
    if (bench::Short())
        args.push_back(minTime);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    CommandCentre::GetSingleton().Shutdown();
    return 0;
}
