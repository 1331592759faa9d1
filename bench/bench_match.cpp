// Whole headless matches on one core: search, start, play with autoplay until the results show,
// in every arena, with and without a trace. `simulated_s_per_wall_s` is the figure to read:
//   build/ringout_bench --benchmark_filter=HeadlessMatch
#include "app/cli/Paths.h"
#include "app/sim/Autoplay.h"
#include "app/sim/Simulator.h"
#include "app/sim/TraceWriter.h"
#include "match/GameComponents.h"
#include "platform/Engine.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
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
    for (auto _ : state) {
        runtime.random().setSeed(7);
        Engine engine(runtime);
        std::optional<OutputFile> traceFile;
        std::unique_ptr<TraceWriter> trace;
        if (traced) {
            traceFile.emplace(tracePath, "trace");
            trace = std::make_unique<TraceWriter>(*traceFile, engine, 1);
        }
        engine.loadScene(arena);
        if (trace) trace->header(arena, 7, 60, engine.scene().fixedStep());
        // The simulator's own loop, up to the frame the results show.
        Autoplay autoplay;
        FrameLoop loop;
        loop.afterResults = 0;
        loop.autoplay = &autoplay;
        loop.trace = trace.get();
        unsigned long long frames = 0;
        loop.afterFrame = [&] { ++frames; };
        runFrames(engine, loop);
        simulated += static_cast<double>(frames) / loop.fps;
    }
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
