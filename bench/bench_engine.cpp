// The engine's own overhead: one frame with 1,000 components, 100 routines and 100 tweens.
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <benchmark/benchmark.h>

namespace {

struct Busy : Component {
    float acc = 0;
    void update() override { acc += scene().deltaTime(); }
    // Halving after each add keeps acc bounded: at 1/60 s a frame it settles at 1/60.
    void lateUpdate() override { acc *= 0.5f; }
};

Routine loop(float period) {
    while (true)
        co_await wait(period);
}

void BM_EngineFrame(benchmark::State& state) {
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, {});
    Scene scene(runtime);
    for (int i = 0; i < 100; ++i) {
        SceneNode& parent = scene.createNode("group");
        for (int k = 0; k < 10; ++k)
            scene.createNode("item", &parent).add<Busy>();
        // i % 7 + 1 spreads the periods from 0.01 to 0.07 s, so the routines do not all come due
        // together.
        parent.add<Busy>().startRoutine(loop(0.01f * static_cast<float>(i % 7 + 1)));
        scene.tweens().moveY(parent, 1, 0.5f).setLoops(-1, LoopType::Yoyo);
    }
    // One frame before the timed loop keeps first-frame work out of the figure.
    scene.frame(1.0f / 60);
    for (auto _ : state)
        scene.frame(1.0f / 60);
    // Each of the 100 groups has ten items and a Busy of its own: 100 * 11 = 1,100.
    state.SetLabel("1,100 components, 100 routines, 100 tweens");
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

} // namespace
