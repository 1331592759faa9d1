// Rigid bodies, colliders, triggers and the sphere query on Bullet.
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr float kStep = 0.02f;

// Writes every trigger report it gets as "enter:<node>" and so on.
struct TriggerLog : Component {
    std::vector<std::string> lines;
    void onTriggerEnter(Collider& c) override { lines.push_back("enter:" + c.node().name()); }
    void onTriggerStay(Collider& c) override { lines.push_back("stay:" + c.node().name()); }
    void onTriggerExit(Collider& c) override { lines.push_back("exit:" + c.node().name()); }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

struct PhysicsFixture : ::testing::Test {
    Settings settings{std::filesystem::path{}};
    Runtime runtime{settings, {}};
    Scene scene{runtime};

    PhysicsFixture() { scene.setFixedDeltaTime(kStep); }

    // One frame of exactly one physics step.
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            scene.frame(kStep);
    }
    void seconds(float s) { steps(static_cast<int>(s / kStep + 0.5f)); }

    Collider& collider(SceneNode& n, ColliderShape shape) {
        auto& c = n.add<Collider>();
        c.shape = shape;
        return c;
    }
    // The arena floor: a disc of radius 8 whose top is at y = 0.
    SceneNode& platform() {
        SceneNode& n = scene.createNode("platform");
        n.setPosition({0, -0.5f, 0});
        auto& c = collider(n, ColliderShape::Cylinder);
        c.radius = 8;
        c.height = 1;
        c.friction = 0.6f;
        return n;
    }
    // A fighter as the templates build it: origin at the feet, upright capsule.
    SceneNode& fighter(const std::string& name, Vec3 at) {
        SceneNode& n = scene.createNode(name);
        n.setTag("Player");
        n.setPosition(at);
        auto& c = collider(n, ColliderShape::Capsule);
        c.radius = 0.4f;
        c.height = 2;
        c.center = {0, 1, 0};
        c.friction = 0.2f;
        n.add<RigidBody>();
        return n;
    }
    TriggerLog& triggerBox(const std::string& name, Vec3 at, Vec3 size) {
        SceneNode& n = scene.createNode(name);
        n.setPosition(at);
        auto& c = collider(n, ColliderShape::Box);
        c.size = size;
        c.isTrigger = true;
        return n.add<TriggerLog>();
    }
    static float speed(const SceneNode& n) { return n.get<RigidBody>()->velocity().length(); }
};

TEST_F(PhysicsFixture, BodyFallsUnderGravityAndLandsOnThePlatform) {
    platform();
    SceneNode& f = fighter("f", {0, 3, 0});
    seconds(0.5f);
    // Free fall: 3 - g t^2 / 2 = 1.77 after half a second.
    EXPECT_NEAR(f.position().y, 3 - 0.5f * 9.81f * 0.25f, 0.08f);
    EXPECT_LT(f.get<RigidBody>()->velocity().y, -4.0f);
    seconds(1.5f);
    EXPECT_NEAR(f.position().y, 0, 0.05f);
    EXPECT_LT(speed(f), 0.05f);
}

TEST_F(PhysicsFixture, BodyNearTheEdgeStaysAndOnePastItFalls) {
    platform();
    SceneNode& inside = fighter("inside", {7.3f, 0, 0});
    SceneNode& past = fighter("past", {0, 0, 7.3f});
    past.get<RigidBody>()->setVelocity({0, 0, 3});
    seconds(2);
    EXPECT_NEAR(inside.position().y, 0, 0.05f);
    EXPECT_NEAR(inside.position().x, 7.3f, 0.01f);
    EXPECT_LT(past.position().y, -5.0f);
    EXPECT_GT(past.position().z, 8.0f);
}

TEST_F(PhysicsFixture, ShoveSlowsByFrictionAndStopsOnThePlatform) {
    platform();
    SceneNode& f = fighter("f", {0, 0, 0});
    steps(5); // settle into contact
    f.get<RigidBody>()->setVelocity({6, 0, 0});
    seconds(0.25f);
    EXPECT_LT(speed(f), 6.0f);
    EXPECT_GT(speed(f), 3.0f);
    seconds(3);
    EXPECT_LT(speed(f), 0.05f);
    // Friction is the mean of 0.2 and 0.6: the body stops after v^2 / (2 * 0.4 g).
    EXPECT_NEAR(f.position().x, 36 / (2 * 0.4f * 9.81f), 0.5f);
    EXPECT_NEAR(f.position().y, 0, 0.05f);
}

TEST_F(PhysicsFixture, DragDecaysVelocityExponentially) {
    SceneNode& n = scene.createNode("drifter");
    auto& body = n.add<RigidBody>();
    body.useGravity = false;
    body.drag = 2;
    collider(n, ColliderShape::Sphere);
    body.setVelocity({4, 0, 0});
    seconds(1);
    EXPECT_NEAR(body.velocity().x, 4 * std::exp(-2.0f), 0.05f);
    EXPECT_NEAR(body.velocity().y, 0, 1e-5f);
}

TEST_F(PhysicsFixture, MovePositionKeepsTheShoveGoing) {
    platform();
    SceneNode& f = fighter("f", {0, 0, 0});
    steps(5);
    auto& body = *f.get<RigidBody>();
    body.setVelocity({0, 0, 5});
    // Code that moves the body by zero each step, as a stunned runner does.
    for (int i = 0; i < 10; ++i) {
        body.movePosition(f.position());
        steps(1);
    }
    EXPECT_GT(f.position().z, 0.6f);
    EXPECT_GT(body.velocity().z, 3.0f);

    body.setVelocity({});
    body.movePosition({1, 0, 2});
    steps(1);
    EXPECT_NEAR(f.position().x, 1, 0.01f);
    EXPECT_NEAR(f.position().z, 2, 0.01f);
}

TEST_F(PhysicsFixture, SetPositionTeleportsThroughWallsAndLeavesNoContacts) {
    platform();
    SceneNode& wall = scene.createNode("wall");
    wall.setPosition({0, 1, 2});
    collider(wall, ColliderShape::Box).size = {10, 2, 0.2f};
    SceneNode& f = fighter("f", {0, 0, 0});
    steps(5);
    f.setPosition({0, 0, 4});
    steps(1);
    EXPECT_NEAR(f.position().z, 4, 0.01f);
    // Teleported off the platform, it falls from there at once.
    f.setPosition({0, 0, 20});
    seconds(0.5f);
    EXPECT_NEAR(f.position().z, 20, 0.01f);
    EXPECT_LT(f.position().y, -1.0f);
}

TEST_F(PhysicsFixture, UprightBodiesNeverTipAndKeepTheFacingCodeSets) {
    platform();
    SceneNode& a = fighter("a", {0, 0, 0});
    SceneNode& b = fighter("b", {0.3f, 0, 3});
    const Quat facing = Quat::angleAxis(90, Vec3::up());
    a.setRotation(facing);
    steps(5);
    b.get<RigidBody>()->setVelocity({0, 0, -8}); // an off-centre hit
    seconds(1);
    EXPECT_LT(angleBetween(a.rotation(), facing), 0.01f);
    EXPECT_LT(angleBetween(b.rotation(), Quat::identity()), 0.01f);
    EXPECT_GT(distance(a.position(), b.position()), 0.79f);
}

TEST_F(PhysicsFixture, TriggerReportsEnterStayExitForEachColliderOfANode) {
    TriggerLog& log = triggerBox("trigger", {0, 1, 0}, {2, 2, 2});
    SceneNode& two = scene.createNode("two");
    two.setPosition({10, 1, 0});
    auto& body = two.add<RigidBody>();
    body.useGravity = false;
    collider(two, ColliderShape::Sphere).radius = 0.3f;
    collider(two, ColliderShape::Box).size = {0.5f, 0.5f, 0.5f};
    steps(1);
    EXPECT_TRUE(log.take().empty());

    two.setPosition({0, 1, 0});
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:two", "enter:two", "stay:two", "stay:two"}));
    steps(2);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"stay:two", "stay:two", "stay:two", "stay:two"}));
    two.setPosition({10, 1, 0});
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"exit:two", "exit:two"}));
    steps(1);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(PhysicsFixture, TriggerOnABodyNeverHearsItsOwnBody) {
    platform();
    SceneNode& a = fighter("a", {0, 0, 0});
    SceneNode& punch = scene.createNode("punch", &a);
    punch.setLocalPosition({0, 1, 0.75f});
    auto& sphere = collider(punch, ColliderShape::Sphere);
    sphere.radius = 0.55f;
    sphere.isTrigger = true;
    auto& log = punch.add<TriggerLog>();
    EXPECT_EQ(sphere.attachedRigidBody(), a.get<RigidBody>());
    steps(5);
    EXPECT_TRUE(log.take().empty()); // its own capsule and the static floor

    // The trigger rides with its body: turned toward b, it reaches b.
    SceneNode& b = fighter("b", {1.2f, 0, 0});
    steps(1);
    EXPECT_TRUE(log.take().empty());
    a.setRotation(Quat::angleAxis(90, Vec3::up()));
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:b", "stay:b"}));
    (void)b;
}

TEST_F(PhysicsFixture, LeavingTheWorldInsideATriggerReportsExitOnce) {
    TriggerLog& log = triggerBox("zone", {0, 1, 0}, {4, 2, 4});
    SceneNode& f = fighter("f", {0, 0.5f, 0});
    f.get<RigidBody>()->useGravity = false;
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:f", "stay:f"}));

    f.setActive(false); // reported inside the call
    EXPECT_EQ(log.take(), (std::vector<std::string>{"exit:f"}));
    steps(2);
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(scene.physics().overlapSphere({0, 1, 0}, 0.1f).size() == 1); // the zone alone

    f.setActive(true);
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:f", "stay:f"}));
    f.get<Collider>()->setEnabled(false);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"exit:f"}));
    f.get<Collider>()->setEnabled(true);
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:f", "stay:f"}));
    scene.destroy(f); // at the end of the frame, after its step
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"stay:f", "exit:f"}));
    steps(1);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(PhysicsFixture, ReportsGoOnlyToSetUpComponentsInCreationOrder) {
    TriggerLog& log = triggerBox("zone", {0, 1, 0}, {4, 2, 4});
    std::vector<SceneNode*> fighters;
    for (const char* name : {"c", "a", "b"}) {
        fighters.push_back(&fighter(name, {20, 0.5f, 0}));
        fighters.back()->get<RigidBody>()->isKinematic = true;
    }
    steps(1);
    auto& late = log.node().add<TriggerLog>(); // set up only at the next frame
    for (SceneNode* f : {fighters[2], fighters[0], fighters[1]})
        f->setPosition({0, 0.5f, 0});
    scene.physics().step(kStep);
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"enter:c", "enter:a", "enter:b", "stay:c", "stay:a", "stay:b"}));
    EXPECT_TRUE(late.take().empty());
}

TEST_F(PhysicsFixture, OverlapSphereFindsVolumesNotCentres) {
    platform();
    struct Case {
        float centreDistance;
        bool found;
    };
    // A capsule of radius 0.4: its surface is 0.4 nearer than its centre.
    const Case cases[] = {{5.3f, true}, {5.39f, true}, {5.45f, false}, {7, false}};
    for (const Case& c : cases) {
        SceneNode& f = fighter("f", {c.centreDistance, 0, 0});
        steps(1); // code-made parts join the world at their set-up
        const auto near = scene.physics().overlapSphere({0, 1, 0}, 5);
        const bool found = std::find(near.begin(), near.end(), f.get<Collider>()) != near.end();
        EXPECT_EQ(found, c.found) << "capsule centre " << c.centreDistance << " away";
        f.setActive(false);
    }
}

TEST_F(PhysicsFixture, OverlapSphereIncludesTriggersInCreationOrderAndSkipsInactive) {
    SceneNode& ground = platform();
    TriggerLog& zone = triggerBox("zone", {0, 1, 0}, {4, 2, 4});
    SceneNode& a = fighter("a", {2, 0, 0});
    SceneNode& gone = fighter("gone", {-2, 0, 0});
    gone.setActive(false);
    steps(1);
    EXPECT_EQ(
        scene.physics().overlapSphere({0, 1, 0}, 3),
        (std::vector<Collider*>{ground.get<Collider>(), zone.node().get<Collider>(), a.get<Collider>()}));
    // A position set by code counts at once, before any step.
    a.setPosition({30, 0, 0});
    gone.setPosition({1, 0, 0});
    gone.setActive(true);
    EXPECT_EQ(
        scene.physics().overlapSphere({0, 1, 0}, 3),
        (std::vector<Collider*>{ground.get<Collider>(), zone.node().get<Collider>(), gone.get<Collider>()}));
}

TEST_F(PhysicsFixture, CylinderVolumesMeetSpheresAndCapsulesAtTheirSurfaces) {
    // A zone-like cylinder trigger, radius 2.5 and 2 high, standing on y = 0.
    SceneNode& zoneNode = scene.createNode("zone");
    zoneNode.setPosition({0, 1, 0});
    auto& zone = collider(zoneNode, ColliderShape::Cylinder);
    zone.radius = 2.5f;
    zone.height = 2;
    zone.isTrigger = true;
    steps(1);
    struct Case {
        Vec3 centre;
        float radius;
        bool found;
    };
    const Case spheres[] = {{{2.9f, 1, 0}, 0.5f, true},    {{3.1f, 1, 0}, 0.5f, false},
                            {{0, 2.4f, 0}, 0.5f, true},    {{0, 2.6f, 0}, 0.5f, false},
                            {{2.8f, 2.3f, 0}, 0.5f, true}, {{2.9f, 2.4f, 0}, 0.5f, false},
                            {{0, 1, 0}, 0.1f, true}};
    for (const Case& c : spheres) {
        const auto near = scene.physics().overlapSphere(c.centre, c.radius);
        const bool found = std::find(near.begin(), near.end(), &zone) != near.end();
        EXPECT_EQ(found, c.found) << "sphere at " << c.centre.x << ", " << c.centre.y;
    }
    // Upright capsules of radius 0.4 reach 0.4 past their centre line.
    const float capsuleCases[][2] = {{2.85f, 1}, {2.95f, 0}};
    for (const auto& [x, expected] : capsuleCases) {
        SceneNode& f = fighter("f", {x, 0, 0});
        auto& log = zoneNode.add<TriggerLog>();
        steps(2);
        EXPECT_EQ(!log.lines.empty(), expected != 0) << "capsule at " << x;
        f.setActive(false);
    }
}

TEST_F(PhysicsFixture, MeshColliderNeedsAMeshFilter) {
    SceneNode& n = scene.createNode("rock");
    collider(n, ColliderShape::Mesh);
    EXPECT_THROW(steps(1), std::runtime_error);
}

} // namespace
