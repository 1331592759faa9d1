// One physics step plus one crowd update with fighters walking on a disc platform.
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 0.02f;

// Fighters as the templates build them: capsule body, agent, punch trigger;
// plus the arena's floor and zone trigger.
void BM_PhysicsAndCrowd(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Settings settings{std::filesystem::path{}};
    Runtime runtime(settings, {});
    Scene scene(runtime);
    scene.setFixedDeltaTime(kStep);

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
        f.add<RigidBody>();
        auto& agent = f.add<NavAgent>();
        agent.speed = 4;
        agent.acceleration = 12;
        agent.angularSpeed = 540;
        agents.push_back(&agent);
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
            for (NavAgent* agent : agents) {
                const float r = 6 * std::sqrt(next());
                const float a = 6.2831853f * next();
                agent->setDestination({r * std::sin(a), 0, r * std::cos(a)});
            }
        scene.physics().step(kStep);
        scene.navigation().update(kStep);
    }
    state.SetLabel(std::to_string(count) + " fighters");
}
BENCHMARK(BM_PhysicsAndCrowd)->Arg(7)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace
