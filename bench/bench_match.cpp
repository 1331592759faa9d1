// Whole headless matches on one core: search, start, play with autoplay until the results show,
// in every arena, with and without a trace. `simulated_s_per_wall_s` is the figure to read:
//   build/ringout_bench --benchmark_filter=HeadlessMatch
#include "app/cli/Paths.h"
#include "bench/headless_match.h"
#include "match/GameComponents.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

void BM_HeadlessMatch(benchmark::State& state) {
    registerGameComponents();
    const bool traced = state.range(0) != 0;
    const int arena = static_cast<int>(state.range(1));
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, loadBuildList(sceneDirectory()));
    runtime.setSeen(false);
    const auto tracePath = std::filesystem::temp_directory_path() / "ringout_bench_trace.jsonl";
    double simulated = 0;
    for (auto _ : state)
        simulated += playHeadlessMatch(runtime, arena, traced ? &tracePath : nullptr);
    std::filesystem::remove(tracePath);
    state.SetLabel("arena " + std::to_string(arena) + (traced ? ", traced" : ""));
    state.counters["simulated_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessMatch)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}}) // each arena's two runs side by side
    ->ArgNames({"trace", "arena"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
