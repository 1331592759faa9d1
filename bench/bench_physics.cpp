// Fighters walking on a disc platform: one physics step, alone and with the crowd update that
// steers them.
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 0.02f;

// Fighters as the templates build them: capsule body, agent, punch trigger;
// plus the arena's floor and zone trigger.
void run(benchmark::State& state, bool crowd) {
    const int count = static_cast<int>(state.range(0));
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, {});
    Scene scene(runtime);
    scene.setFixedStep(kStep);

    SceneNode& floor = scene.createNode("platform");
    floor.setPosition({0, -0.5f, 0});
    auto& ground = floor.add<Collider>();
    ground.shape = ColliderShape::Cylinder;
    ground.radius = 8;
    ground.height = 1;
    ground.walkable = true;
    SceneNode& zone = scene.createNode("zone");
    auto& area = zone.add<Collider>();
    area.shape = ColliderShape::Cylinder;
    area.radius = 2.5f;
    area.center = {0, 1, 0};
    area.isTrigger = true;

    std::vector<NavAgent*> agents;
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < count; ++i) {
        // A sunflower spiral spreads any number of fighters over the disc.
        const float r = 7 * std::sqrt((static_cast<float>(i) + 0.5f) / static_cast<float>(count));
        const float a = 2.39996f * static_cast<float>(i);
        SceneNode& f = scene.createNode("fighter" + std::to_string(i));
        f.setTag("Player");
        f.setPosition({r * std::sin(a), 0, r * std::cos(a)});
        auto& body = f.add<Collider>();
        body.shape = ColliderShape::Capsule;
        body.radius = 0.4f;
        body.center = {0, 1, 0};
        bodies.push_back(&f.add<RigidBody>());
        if (crowd) {
            auto& agent = f.add<NavAgent>();
            agent.speed = 4;
            agent.acceleration = 12;
            agent.angularSpeed = 540;
            agents.push_back(&agent);
        }
        SceneNode& punch = scene.createNode("punch", &f);
        punch.setLocalPosition({0, 1, 0.75f});
        auto& hand = punch.add<Collider>();
        hand.shape = ColliderShape::Sphere;
        hand.radius = 0.55f;
        hand.isTrigger = true;
    }
    scene.navigation().bake(NavSettings{});
    scene.frame(kStep); // set-ups: the parts join the world

    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    long long steps = 0;
    for (auto _ : state) {
        if (steps++ % 50 == 0)
            for (int i = 0; i < count; ++i) {
                const float r = 6 * std::sqrt(next());
                const float a = 6.2831853f * next();
                const Vec3 to{r * std::sin(a), 0, r * std::cos(a)};
                if (crowd) {
                    agents[i]->setDestination(to);
                } else { // straight there at walking speed
                    Vec3 way = to - bodies[i]->node().position();
                    way.y = 0;
                    bodies[i]->setWalkVelocity(way.normalized() * 4);
                }
            }
        scene.physics().step(kStep);
        if (crowd) scene.navigation().update(kStep);
    }
    state.SetLabel(std::to_string(count) + " fighters");
}

void BM_PhysicsAndCrowd(benchmark::State& state) {
    run(state, true);
}
BENCHMARK(BM_PhysicsAndCrowd)->Arg(7)->Arg(64)->Unit(benchmark::kMicrosecond);

// The step alone, the fighters walking straight: bodies, contacts, the floor and
// every trigger's reports.
void BM_Physics(benchmark::State& state) {
    run(state, false);
}
BENCHMARK(BM_Physics)->Arg(7)->Arg(64)->Unit(benchmark::kMicrosecond);

// A scene of many static boxes and a few triggers holding some, dropped whole:
// the time per collider stays flat as their number grows.
void BM_TearDownColliders(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, {});
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(runtime);
        for (int i = 0; i < count; ++i) {
            SceneNode& n = scene->createNode("box");
            n.setPosition({static_cast<float>(i % 256) * 2, 0, static_cast<float>(i / 256) * 2});
            auto& box = n.add<Collider>();
            box.size = {1, 1, 1};
            box.isTrigger = i % 64 == 0;
        }
        scene->frame(kStep);
        scene->physics().step(kStep);
        state.ResumeTiming();
        scene.reset();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TearDownColliders)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace
