// The navigation mesh bake (Recast) and agents on a Detour crowd.
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60;

// A scene with the arenas' floor and fighters as the templates build them.
struct NavArena {
    Settings settings{std::filesystem::path{}};
    Runtime runtime{settings, {}};
    Scene scene{runtime};

    // A walkable floor one unit thick whose top face is centred on `top`.
    Collider& slab(const std::string& name, ColliderShape shape, float radius, Vec3 top = {}) {
        SceneNode& n = scene.createNode(name);
        n.setPosition(top + Vec3{0, -0.5f, 0});
        auto& c = n.add<Collider>();
        c.shape = shape;
        c.radius = radius;
        c.height = 1;
        c.walkable = true;
        return c;
    }
    // A walkable disc of radius 8, top at y = 0, baked with the arenas' settings.
    void disc() { slab("platform", ColliderShape::Cylinder, 8).friction = 0.6f; }
    void bake() { scene.navigation().bake(NavSettings{}); }

    SceneNode& bot(const std::string& name, Vec3 at) {
        SceneNode& n = scene.createNode(name);
        n.setTag("Player");
        n.setPosition(at);
        auto& c = n.add<Collider>();
        c.shape = ColliderShape::Capsule;
        c.radius = 0.4f;
        c.height = 2;
        c.center = {0, 1, 0};
        c.friction = 0.2f;
        n.add<RigidBody>();
        auto& agent = n.add<NavAgent>();
        agent.speed = 4;
        agent.acceleration = 12;
        agent.angularSpeed = 540;
        return n;
    }
    static NavAgent& agent(SceneNode& n) { return *n.get<NavAgent>(); }
    static RigidBody& body(SceneNode& n) { return *n.get<RigidBody>(); }

    void frames(int n) {
        for (int i = 0; i < n; ++i)
            scene.frame(kFrame);
    }
    void seconds(float s) { frames(static_cast<int>(s / kFrame + 0.5f)); }
};

struct NavFixture : ::testing::Test, NavArena {};

TEST_F(NavFixture, DiscBakesToADiscShrunkByTheAgentRadius) {
    disc();
    bake();
    ASSERT_TRUE(scene.navigation().hasMesh());
    for (float angle = 0; angle < 360; angle += 45) {
        const Quat turn = Quat::angleAxis(angle, Vec3::up());
        // Well inside: the mesh is right there, at the platform's top.
        const auto inside = scene.navigation().closestPoint(turn * Vec3{0, 0, 7}, 0.5f);
        ASSERT_TRUE(inside) << angle;
        EXPECT_LT(horizontalDistance(*inside, turn * Vec3{0, 0, 7}), 0.01f) << angle;
        EXPECT_NEAR(inside->y, 0, 0.15f) << angle;
        // Near the rim: the nearest walkable point is one agent radius in.
        const auto rim = scene.navigation().closestPoint(turn * Vec3{0, 0, 7.95f}, 1);
        ASSERT_TRUE(rim) << angle;
        const float r = std::hypot(rim->x, rim->z);
        EXPECT_GT(r, 7.35f) << angle;
        EXPECT_LT(r, 7.7f) << angle;
    }
    EXPECT_FALSE(scene.navigation().closestPoint({0, 0, 12}, 1));
}

TEST_F(NavFixture, PrismAndRingBakeToTheirOutlinesShrunkByTheAgentRadius) {
    // Arena 1's octagon (corners at 8.3, turned 22.5 degrees) and arena 2's ring, apart.
    auto& prism = slab("octagon", ColliderShape::Prism, 8.3f);
    prism.node().setRotation(Quat::angleAxis(22.5f, Vec3::up()));
    prism.sides = 8;
    auto& ring = slab("band", ColliderShape::Ring, 8, {0, 0, 30});
    ring.innerRadius = 6.7f;
    ring.sides = 64;
    bake();
    ASSERT_TRUE(scene.navigation().hasMesh());

    const Quat corner = Quat::angleAxis(22.5f, Vec3::up()), side = Quat::angleAxis(45, Vec3::up());
    const Vec3 band0{0, 0, 30};
    // Recast keeps the edge within a few cells of the agent radius, as on the disc.
    struct Case {
        const char* name;
        Vec3 probe;
        Vec3 centre;            // of the floor probed
        float nearFrom, nearTo; // how far from that centre the nearest walkable point lies
    };
    const Case cases[] = {
        {"octagon, toward a corner past the sides' line", corner * Vec3{0, 0, 7.9f}, {}, 7.7f, 7.95f},
        {"octagon, near a corner", corner * Vec3{0, 0, 8.1f}, {}, 7.7f, 8.15f},
        {"octagon, beyond a side", side * Vec3{0, 0, 8.2f}, {}, 7.0f, 7.67f},
        {"ring, on its middle", band0 + Vec3{7.35f, 0, 0}, band0, 7.3f, 7.4f},
        {"ring, over its hole", band0 + Vec3{0, 0, 6.2f}, band0, 6.69f, 7.35f},
        {"ring, beyond its edge", band0 + Vec3{-8.4f, 0, 0}, band0, 7.35f, 8.0f},
    };
    for (const Case& c : cases) {
        const auto p = scene.navigation().closestPoint(c.probe, 1);
        ASSERT_TRUE(p) << c.name;
        EXPECT_NEAR(p->y, 0, 0.15f) << c.name;
        const float r = horizontalDistance(*p, c.centre);
        EXPECT_GE(r, c.nearFrom) << c.name;
        EXPECT_LE(r, c.nearTo) << c.name;
    }
    EXPECT_FALSE(scene.navigation().closestPoint(band0, 1)); // the hole's middle
}

TEST_F(NavFixture, StaticCollidersThatAreNotWalkableCutHoles) {
    disc();
    SceneNode& pillar = scene.createNode("pillar");
    pillar.setPosition({3, 1, 0});
    pillar.add<Collider>().size = {1, 2, 1};
    bake();
    const auto p = scene.navigation().closestPoint({3, 0, 0}, 2);
    ASSERT_TRUE(p);
    EXPECT_GT(horizontalDistance(*p, {3, 0, 0}), 0.8f); // half the pillar plus the agent radius
}

TEST_F(NavFixture, WithoutWalkableGeometryAgentsStayPhysical) {
    SceneNode& b = bot("b", {0, 5, 0});
    bake();
    EXPECT_FALSE(scene.navigation().hasMesh());
    seconds(0.5f);
    EXPECT_FALSE(agent(b).isOnNavMesh());
    EXPECT_LT(b.position().y, 4.0f);
}

TEST_F(NavFixture, AgentReachesItsDestinationAndStops) {
    disc();
    SceneNode& b = bot("b", {-5, 0, 0});
    bake();
    frames(1);
    ASSERT_TRUE(agent(b).isOnNavMesh());
    agent(b).setDestination({5, 0, 2});
    seconds(1);
    const float early = horizontalDistance(b.position(), {-5, 0, 0});
    EXPECT_GT(early, 2.0f);
    EXPECT_LT(early, 4.2f); // speed 4
    // Turned toward its motion, upright.
    EXPECT_NEAR(b.forward().y, 0, 1e-4f);
    EXPECT_GT(dot(b.forward(), Vec3{10, 0, 2}.normalized()), 0.99f);
    seconds(4);
    EXPECT_LT(horizontalDistance(b.position(), {5, 0, 2}), 0.3f);
    EXPECT_NEAR(b.position().y, 0, 0.05f);
    EXPECT_LT(body(b).velocity().length(), 0.1f);
    const Vec3 stopped = b.position();
    seconds(1);
    EXPECT_LT(horizontalDistance(b.position(), stopped), 0.02f);
}

TEST_F(NavFixture, ALoneAgentWalksTheStraightLineAtFullSpeed) {
    // Nobody and no edge within its range: nothing to steer round.
    disc();
    SceneNode& b = bot("b", {-4, 0, 0});
    bake();
    frames(1);
    agent(b).setDestination({4, 0, 1});
    const Vec3 along = Vec3{8, 0, 1}.normalized();
    float off = 0, fastest = 0;
    for (int i = 0; i < 150; ++i) {
        frames(1);
        const Vec3 d = b.position() - Vec3{-4, 0, 0};
        off = std::max(off, std::fabs(d.x * along.z - d.z * along.x));
        fastest = std::max(fastest, agent(b).velocity().length());
    }
    EXPECT_LT(off, 0.02f);
    EXPECT_GT(fastest, 3.95f); // speed 4
}

TEST_F(NavFixture, AgentsSteerAtTheStartOfEachFixedStepBeforeTheWorldSteps) {
    // The frame's order: navigation, then the world step. A new destination
    // moves the body in the very step that first plans it; steering after the
    // world step would leave the body standing for a step.
    disc();
    SceneNode& b = bot("b", {-5, 0, 0});
    bake();
    seconds(0.5f);
    ASSERT_TRUE(agent(b).isOnNavMesh());
    const Vec3 before = b.position();
    agent(b).setDestination({5, 0, 0});
    scene.frame(scene.fixedStep()); // exactly one step
    // Speeding up at 12 for one step of 0.02 s moves it about 0.005.
    EXPECT_GT(b.position().x - before.x, 0.002f);
    EXPECT_GT(body(b).velocity().x, 0.1f);
}

// A destination that moves a little at a time, as a chased fighter does,
// is followed to where it stops; one moved a little but across a wall is
// reached around the wall, not at the wall's near face.
TEST(NavDestination, ADestinationMovedALittleIsReachedAroundAnyWall) {
    struct Case {
        const char* name;
        bool wall;
        Vec3 from, to; // the destination moves from `from` to `to`, `step` a frame
        float step;
    };
    const Case cases[] = {
        {"chased across the open floor", false, {0, 0, 0}, {4, 0, 3}, 0.05f},
        {"stepped past a wall", true, {2.6f, 0, 0}, {3.4f, 0, 0}, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavArena a;
        a.disc();
        if (c.wall) {
            SceneNode& wall = a.scene.createNode("wall");
            wall.setPosition({3, 1, 0});
            wall.add<Collider>().size = {0.1f, 2, 8};
        }
        SceneNode& b = a.bot("b", {-5, 0, 0});
        NavSettings settings;
        settings.agentRadius = 0.1f; // the arenas' value: a thin wall leaves floor close on both sides
        a.scene.navigation().bake(settings);
        a.frames(1);
        a.agent(b).setDestination(c.from);
        a.seconds(4);
        EXPECT_LT(horizontalDistance(b.position(), c.from), 0.3f);
        const float length = horizontalDistance(c.from, c.to);
        const int moves = static_cast<int>(std::ceil(length / c.step - 1e-3f));
        for (int i = 1; i <= moves; ++i) {
            a.agent(b).setDestination(c.from + (c.to - c.from) * (static_cast<float>(i) / moves));
            a.frames(1);
        }
        a.seconds(6);
        EXPECT_LT(horizontalDistance(b.position(), c.to), 0.3f);
    }
}

TEST_F(NavFixture, ADestinationIsLookedUpAgainOnANewMesh) {
    disc();
    SceneNode& b = bot("b", {-2, 0, 0});
    bake();
    frames(1);
    agent(b).setDestination({5, 0, 0});
    seconds(1);
    // A smaller floor: the destination lies off it now, and the walk ends at its edge.
    scene.roots().front()->setActive(false);
    slab("small", ColliderShape::Cylinder, 3);
    bake();
    seconds(4);
    ASSERT_TRUE(agent(b).isOnNavMesh());
    EXPECT_GT(b.position().x, 2.0f);
    EXPECT_LT(b.position().x, 3.0f);
    EXPECT_NEAR(b.position().z, 0, 0.3f);
}

TEST_F(NavFixture, StoppingDistanceEndsTheWalkShort) {
    disc();
    SceneNode& b = bot("b", {-5, 0, 0});
    agent(b).stoppingDistance = 2;
    bake();
    frames(1);
    agent(b).setDestination({5, 0, 0});
    seconds(5);
    const float left = horizontalDistance(b.position(), {5, 0, 0});
    EXPECT_GT(left, 1.2f);
    EXPECT_LT(left, 2.1f);
}

TEST_F(NavFixture, TwoAgentsAvoidEachOther) {
    disc();
    SceneNode& a = bot("a", {-5, 0, 0});
    SceneNode& b = bot("b", {5, 0, 0});
    bake();
    frames(1);
    agent(a).setDestination({5, 0, 0});
    agent(b).setDestination({-5, 0, 0});
    float closest = 100, swerve = 0;
    for (int i = 0; i < 360; ++i) {
        frames(1);
        closest = std::min(closest, horizontalDistance(a.position(), b.position()));
        swerve = std::max(swerve, std::fabs(a.position().z));
    }
    EXPECT_LT(horizontalDistance(a.position(), {5, 0, 0}), 0.5f);
    EXPECT_LT(horizontalDistance(b.position(), {-5, 0, 0}), 0.5f);
    EXPECT_GT(swerve, 0.3f);  // stepped aside
    EXPECT_GT(closest, 0.7f); // and kept apart
}

TEST(NavDeterminism, SameInputsGiveTheSameWalk) {
    auto run = [] {
        NavArena f;
        f.disc();
        SceneNode& a = f.bot("a", {-5, 0, 0});
        SceneNode& b = f.bot("b", {5, 0, 0.2f});
        f.bake();
        f.frames(1);
        f.agent(a).setDestination({5, 0, 0});
        f.agent(b).setDestination({-5, 0, 0});
        f.seconds(1.5f);
        f.body(a).setVelocity({0, 0, 6}); // a shove in the middle of it
        f.seconds(1.5f);
        return std::vector<Vec3>{a.position(), b.position(), f.body(a).velocity()};
    };
    EXPECT_EQ(run(), run());
}

TEST_F(NavFixture, DisabledAgentHandsTheBodyToPhysicsAndTakesItBack) {
    disc();
    SceneNode& b = bot("b", {-4, 0, 0});
    bake();
    frames(1);
    agent(b).setDestination({4, 0, 0});
    seconds(1);
    // Disabled: the walk stops at once and a shove carries the body.
    agent(b).setEnabled(false);
    EXPECT_FALSE(agent(b).isOnNavMesh());
    EXPECT_NEAR(body(b).velocity().x, 0, 1e-4f);
    body(b).setVelocity({0, 0, 6});
    seconds(1.5f);
    EXPECT_GT(b.position().z, 3.0f);
    EXPECT_NEAR(b.position().y, 0, 0.05f);
    // Enabled again where it stands, it walks on to the destination.
    agent(b).setEnabled(true);
    EXPECT_TRUE(agent(b).isOnNavMesh());
    seconds(4);
    EXPECT_LT(horizontalDistance(b.position(), {4, 0, 0}), 0.3f);
}

TEST_F(NavFixture, AgentEnabledOffTheMeshStaysPhysical) {
    disc();
    SceneNode& b = bot("b", {7, 0, 0});
    bake();
    frames(1);
    agent(b).setEnabled(false);
    body(b).setVelocity({6, 0, 0});
    seconds(0.4f);
    ASSERT_GT(b.position().x, 8.2f);
    agent(b).setEnabled(true);
    EXPECT_FALSE(agent(b).isOnNavMesh());
    agent(b).setDestination({0, 0, 0});
    seconds(1);
    EXPECT_FALSE(agent(b).isOnNavMesh());
    EXPECT_LT(b.position().y, -3.0f); // still falling past the rim
}

TEST_F(NavFixture, AgentJoinsFromJustAboveAndFromHighUpOnceItHasLanded) {
    disc();
    SceneNode& low = bot("low", {-3, 1.5f, 0});
    SceneNode& high = bot("high", {3, 6, 0});
    bake();
    frames(1);
    EXPECT_TRUE(agent(low).isOnNavMesh());
    EXPECT_FALSE(agent(high).isOnNavMesh());
    agent(high).setDestination({3, 0, 5});
    seconds(1.5f);
    // Landed on the mesh, the high one walks without being enabled again.
    EXPECT_NEAR(high.position().y, 0, 0.05f);
    EXPECT_TRUE(agent(high).isOnNavMesh());
    seconds(2);
    EXPECT_LT(horizontalDistance(high.position(), {3, 0, 5}), 0.3f);
}

TEST_F(NavFixture, AgentPerchedOnTheRimPastTheMeshEdgeWalksBackIn) {
    disc();
    // Resting on the rim with its centre past the edge, beyond the eroded mesh by more than its radius.
    SceneNode& b = bot("b", {8.15f, 0.05f, 0});
    b.get<Collider>()->friction = 1;
    bake();
    seconds(0.5f);
    ASSERT_GT(b.position().y, -0.1f) << "perched, not fallen";
    agent(b).setDestination({0, 0, 0});
    seconds(2.5f);
    EXPECT_TRUE(agent(b).isOnNavMesh());
    EXPECT_LT(b.position().x, 4);
}

TEST_F(NavFixture, AgentOffTheEdgeStaysPhysicalAndFalls) {
    disc();
    SceneNode& b = bot("b", {8.6f, 0.5f, 0});
    bake();
    agent(b).setDestination({0, 0, 0});
    seconds(1);
    EXPECT_FALSE(agent(b).isOnNavMesh());
    EXPECT_LT(b.position().y, -1);
}

TEST_F(NavFixture, AgentLeavesTheCrowdWhileInactiveAndRejoinsWhereItIsPlaced) {
    disc();
    SceneNode& b = bot("b", {0, 0, 0});
    bake();
    frames(1);
    b.setActive(false);
    EXPECT_FALSE(agent(b).isOnNavMesh());
    b.setPosition({0, -100, 0});
    frames(5);
    b.setPosition({4, 0, 4});
    b.setActive(true);
    EXPECT_TRUE(agent(b).isOnNavMesh());
    agent(b).setDestination({-4, 0, 4});
    seconds(3.5f);
    EXPECT_LT(horizontalDistance(b.position(), {-4, 0, 4}), 0.3f);
}

} // namespace
