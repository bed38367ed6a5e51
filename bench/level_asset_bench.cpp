// The level asset loader on inputs of nearly the largest size it accepts (1 MiB), in the shapes whose cost
// once grew with the square of their size: states as objects, many keys in one object, many problems, deep
// nesting. Each reports the input's size; the time per input should stay proportional to it.
#include <benchmark/benchmark.h>

#include <string>

#include "app/LevelAsset.h"

using namespace fishtap;

namespace {

constexpr size_t kBudget = (1u << 20) - 256;  // room for the level around the filler

std::string Level(const std::string& statesJson, const std::string& extraKeys = "") {
    return R"({"formatVersion": 1, "levels": [{"levelDescription": "x", "visualTimer": 1, "audioTimer": 1,
        "timeBetweenStimulus": 1, "otherTime": 1, )" +
           extraKeys + R"("states": )" + statesJson + "}]}";
}

std::string Repeat(const std::string& item, const std::string& separator, size_t budget) {
    std::string out;
    while (out.size() + item.size() + separator.size() < budget) out += (out.empty() ? "" : separator) + item;
    return out;
}

void Parse(benchmark::State& state, const std::string& json, bool expectOk) {
    for (auto _ : state) {
        LevelAssetResult result = ParseLevelAsset(json, "bench.json");
        if (result.ok() != expectOk) state.SkipWithError("unexpected outcome");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
    state.counters["input_KiB"] = static_cast<double>(json.size()) / 1024.0;
}

void BM_StatesAsObjects(benchmark::State& state) {
    Parse(state, Level("[" + Repeat(R"({"FV": true})", ",", kBudget) + "]"), true);
}

void BM_StatesAsOneString(benchmark::State& state) {
    Parse(state, Level("\"" + Repeat("FV", " ", kBudget) + "\""), true);
}

void BM_ManyClipsByName(benchmark::State& state) {
    std::string clips;
    for (int i = 0; clips.size() < kBudget - 64; ++i)
        clips +=
            (i ? "," : "") + std::string("\"c") + std::to_string(i) + R"(": {"file": "a.ogg", "length": 1})";
    Parse(state, R"({"formatVersion": 1, "clips": {)" + clips + R"(}, "levels": [{"levelDescription": "x",
        "visualTimer": 1, "audioTimer": 1, "timeBetweenStimulus": 1, "otherTime": 1, "states": "FV"}]})",
          true);
}

void BM_ManyUnknownKeysInALevel(benchmark::State& state) {
    std::string keys;
    for (int i = 0; keys.size() < kBudget - 64; ++i) keys += "\"k" + std::to_string(i) + "\": 0, ";
    Parse(state, Level("\"FV\"", keys), false);
}

void BM_ManyProblems(benchmark::State& state) {
    Parse(state, Level("\"" + Repeat("FX", " ", kBudget) + "\""), false);
}

void BM_DuplicateKeys(benchmark::State& state) {
    Parse(state, Level("\"FV\"", Repeat(R"("otherTime": 1)", ", ", kBudget) + ", "), false);
}

void BM_DeepNesting(benchmark::State& state) {
    Parse(state, std::string(kBudget / 2, '[') + std::string(kBudget / 2, ']'), false);
}

}  // namespace

BENCHMARK(BM_StatesAsObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatesAsOneString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyClipsByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyUnknownKeysInALevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyProblems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicateKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepNesting)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
