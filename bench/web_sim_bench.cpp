// The headless match of bench_match.cpp compiled for WebAssembly and run in
// node: the simulation's cost in the page's own code, without the browser's
// drawing. Prints each arena's best of ROUNDS runs as simulated seconds per
// wall second.
//   node build-web/ringout_web_sim_bench.js [ROUNDS]
#include "app/cli/Paths.h"
#include "app/sim/Autoplay.h"
#include "app/sim/Simulator.h"
#include "match/GameComponents.h"
#include "platform/Engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    registerGameComponents();
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, loadBuildList(sceneDirectory()));
    runtime.setSeen(false);
    for (int arena = 0; arena < runtime.sceneCount(); ++arena) {
        double best = 0;
        for (int round = 0; round < rounds; ++round) {
            runtime.random().setSeed(7);
            Engine engine(runtime);
            const auto start = std::chrono::steady_clock::now();
            engine.loadScene(arena);
            Autoplay autoplay;
            FrameLoop loop;
            loop.afterResults = 0;
            loop.autoplay = &autoplay;
            unsigned long long frames = 0;
            loop.afterFrame = [&] { ++frames; };
            runFrames(engine, loop);
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
            best = std::max(best, static_cast<double>(frames) / loop.fps / wall.count());
        }
        std::printf("arena %d: %.0fx real time (best of %d)\n", arena, best, rounds);
    }
}
