// A whole headless match in each arena: search, start, play with autoplay until the results show.
#include "app/Autoplay.h"
#include "app/MatchView.h"
#include "app/Paths.h"
#include "match/GameComponents.h"
#include "match/gameManager.h"
#include "platform/Engine.h"

#include <benchmark/benchmark.h>

namespace {

void BM_HeadlessMatch(benchmark::State& state) {
    registerGameComponents();
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, loadBuildList(sceneDirectory()));
    double simulated = 0;
    for (auto _ : state) {
        runtime.random().setSeed(7);
        Engine engine(runtime);
        engine.loadScene(static_cast<int>(state.range(0)));
        Autoplay autoplay;
        const gameManager* gm = findManager(engine.scene());
        const float dt = 1.0f / 60;
        // Matchmaking, the match and 2 s of results: bounded so a broken arena cannot hang the bench.
        for (int frame = 0; frame < 60 * 300; ++frame) {
            engine.scene().runSetups();
            autoplay.step(engine);
            engine.frame(dt);
            simulated += dt;
            if (gm && gm->gameOverPanel && gm->gameOverPanel->activeInHierarchy()) break;
        }
    }
    state.counters["simulated_s_per_wall_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessMatch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
