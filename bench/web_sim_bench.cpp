// The headless match of headless_match.h compiled for WebAssembly and run in
// node: the simulation's cost in the page's own code, without the browser's
// drawing. Prints each arena's best of ROUNDS runs as simulated seconds per
// wall second.
//   node build-web/ringout_web_sim_bench.js [ROUNDS]
#include "app/cli/Paths.h"
#include "bench/headless_match.h"
#include "match/GameComponents.h"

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
            const auto start = std::chrono::steady_clock::now();
            const double simulated = playHeadlessMatch(runtime, arena);
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
            best = std::max(best, simulated / wall.count());
        }
        std::printf("arena %d: %.0fx real time (best of %d)\n", arena, best, rounds);
    }
}
