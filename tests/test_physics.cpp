// Rigid bodies, colliders, triggers and the sphere query on Bullet.
#include "platform/FloatMath.h"
#include "platform/Mesh.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <btBulletCollisionCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Used both as the fixed step and as the frame time, so that one frame runs one step: 50 steps
// make a second.
constexpr float kStep = 0.02f;
constexpr float kPi = 3.14159265358979f;

// Writes every trigger report it gets as "enter:<node>" and so on.
struct TriggerLog : Component {
    // Grows until take() is called, so reports from several steps can pile up in order.
    std::vector<std::string> lines;
    void triggerEntered(Collider& c) override { lines.push_back("enter:" + c.node().name()); }
    void triggerStayed(Collider& c) override { lines.push_back("stay:" + c.node().name()); }
    void triggerLeft(Collider& c) override { lines.push_back("exit:" + c.node().name()); }
    // Hands over the lines and leaves the list empty, so an expectation sees just the reports made
    // since the previous take().
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

struct PhysicsFixture : ::testing::Test {
    // Declared in the order of use: the runtime is built from the settings and the scene from the
    // runtime. Destruction then runs the other way.
    Settings settings{std::filesystem::path{}};
    Runtime runtime{settings, {}};
    Scene scene{runtime};

    PhysicsFixture() { scene.setFixedStep(kStep); }

    // One frame of exactly one physics step.
    void steps(int n) {
        for (int i = 0; i < n; ++i)
            scene.frame(kStep);
    }
    // Adds a half before truncating, so that a quotient slightly under a whole number is not cut
    // down by one: 0.5 / 0.02 has to give 25 steps, not 24.
    void seconds(float s) { steps(static_cast<int>(s / kStep + 0.5f)); }

    // The caller sets sizes, friction and the trigger flag through the returned reference, before
    // the next frame sets the part up and puts it in the world.
    Collider& collider(SceneNode& n, ColliderShape shape) {
        auto& c = n.add<Collider>();
        c.shape = shape;
        return c;
    }
    // A floor one unit thick whose top face is centred on `top`.
    Collider& slab(const std::string& name, ColliderShape shape, float radius, Vec3 top = {}) {
        SceneNode& n = scene.createNode(name);
        // Half the height of 1 is taken off, so the top face and not the centre ends up at `top`.
        n.setPosition(top + Vec3{0, -0.5f, 0});
        auto& c = collider(n, shape);
        c.radius = radius;
        c.height = 1;
        return c;
    }
    // The arena floor: a disc of radius 8 whose top is at y = 0.
    SceneNode& platform() {
        auto& c = slab("platform", ColliderShape::Cylinder, 8);
        c.friction = 0.6f;
        return c.node();
    }
    // A fighter as the templates build it: origin at the feet, upright capsule.
    SceneNode& fighter(const std::string& name, Vec3 at) {
        SceneNode& n = scene.createNode(name);
        n.setTag("Player");
        n.setPosition(at);
        auto& c = collider(n, ColliderShape::Capsule);
        c.radius = 0.4f;
        c.height = 2;
        // With a height of 2 and its centre 1 up, the capsule reaches from y = 0 to y = 2 in the
        // node's frame. A fighter standing on a floor with its top at 0 therefore has position y =
        // 0, which the tests compare against.
        c.center = {0, 1, 0};
        c.friction = 0.2f;
        n.add<RigidBody>();
        return n;
    }
    // The node has no body, so the trigger stays where it is put. The log shares the node with the
    // collider, which is how it gets the collider's reports.
    TriggerLog& triggerBox(const std::string& name, Vec3 at, Vec3 size) {
        SceneNode& n = scene.createNode(name);
        n.setPosition(at);
        auto& c = collider(n, ColliderShape::Box);
        c.size = size;
        c.isTrigger = true;
        return n.add<TriggerLog>();
    }
    // The node must have a RigidBody, as the pointer is used without a check.
    static float speed(const SceneNode& n) { return n.get<RigidBody>()->velocity().length(); }
};

TEST_F(PhysicsFixture, BodyFallsUnderGravityAndLandsOnThePlatform) {
    platform();
    SceneNode& f = fighter("f", {0, 3, 0});
    // 25 steps. Bullet updates the velocity before the position, so the fall is 9.81 * 0.02^2 *
    // 325 = 1.275 rather than the exact 1.226. The tolerance of 0.08 covers the difference.
    seconds(0.5f);
    // Free fall: 3 - g t^2 / 2 = 1.77 after half a second.
    EXPECT_NEAR(f.position().y, 3 - 0.5f * 9.81f * 0.25f, 0.08f);
    EXPECT_LT(f.get<RigidBody>()->velocity().y, -4.0f);
    seconds(1.5f);
    EXPECT_NEAR(f.position().y, 0, 0.05f);
    EXPECT_LT(speed(f), 0.05f);
}

// More resting contacts than the world keeps pooled (the rest come from the
// heap), and more objects than trigger queries scan (they walk the tree).
TEST_F(PhysicsFixture, CrowdsBeyondThePoolsLandAndReachTriggers) {
    // The radius of 1 plays no part for a box; the size set here makes the floor 60 by 60.
    slab("floor", ColliderShape::Box, 1).size = {60, 1, 60};
    std::vector<SceneNode*> crowd;
    // 400 capsules stand 1.2 apart, more than their diameter of 0.8, so they do not touch each
    // other. The row with z == 10 lies at z = 0 and is the one with distinct names. In the 3.4
    // wide box the capsules at -1.2, 0 and 1.2 overlap, while those at 2.4 reach in only to 2.0,
    // short of its side at 1.7.
    for (int x = 0; x < 20; ++x)
        for (int z = 0; z < 20; ++z)
            crowd.push_back(
                &fighter(z == 10 ? "x" + std::to_string(x) : "f", {x * 1.2f - 12, 0.5f, z * 1.2f - 12}));
    // Meets the row z = 0 at x = -1.2, 0 and 1.2.
    TriggerLog& log = triggerBox("box", {0, 1, 0}, {3.4f, 2, 1});
    // The fall of 0.5 takes about 0.32 s, so the rest of the second is left for settling.
    seconds(1);
    for (const SceneNode* f : crowd) {
        EXPECT_NEAR(f->position().y, 0, 0.05f);
        EXPECT_LT(speed(*f), 0.05f);
    }
    // Drops the enter reports and earlier stays, so the next step shows one stay for each capsule
    // inside, in the order they were made.
    log.take();
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"stay:x9", "stay:x10", "stay:x11"}));
}

TEST_F(PhysicsFixture, BodyNearTheEdgeStaysAndOnePastItFalls) {
    platform();
    SceneNode& inside = fighter("inside", {7.3f, 0, 0});
    SceneNode& past = fighter("past", {0, 0, 7.3f});
    // Friction between fighter and platform is 0.4, so a speed of 3 would carry it 9 / (2 * 0.4 *
    // 9.81) = 1.15 further, to 8.45. That is past the rim at 8, so it falls instead of stopping.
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
    // Friction takes 0.4 * 9.81 * 0.25 = 0.98 off the speed by now, leaving about 5, between the
    // two bounds.
    seconds(0.25f);
    EXPECT_LT(speed(f), 6.0f);
    EXPECT_GT(speed(f), 3.0f);
    // The slide ends after 6 / 3.92 = 1.5 s and about 4.6 from the centre, so the wait is long
    // enough and the rim at 8 is not reached.
    seconds(3);
    EXPECT_LT(speed(f), 0.05f);
    // Friction is the mean of 0.2 and 0.6: the body stops after v^2 / (2 * 0.4 g).
    EXPECT_NEAR(f.position().x, 36 / (2 * 0.4f * 9.81f), 0.5f);
    EXPECT_NEAR(f.position().y, 0, 0.05f);
}

TEST_F(PhysicsFixture, DragDecaysVelocityExponentially) {
    SceneNode& n = scene.createNode("drifter");
    auto& body = n.add<RigidBody>();
    // With gravity off and no floor in the scene, drag alone changes the velocity.
    body.useGravity = false;
    body.drag = 2;
    collider(n, ColliderShape::Sphere);
    body.setVelocity({4, 0, 0});
    seconds(1);
    // 4 * e^-2 is 0.54. The steps approach the curve and do not follow it exactly, hence the
    // tolerance.
    EXPECT_NEAR(body.velocity().x, 4 * exponential(-2.0f), 0.05f);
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
        // A move to where the body already is must not be taken for a velocity of zero, or the
        // shove would end at the first call.
        body.movePosition(f.position());
        steps(1);
    }
    // Ten steps at 5, slowed by friction, cover about 0.9 and leave a speed near 4.2. Both bounds
    // lie well under that, and a body whose velocity had been cleared would miss them.
    EXPECT_GT(f.position().z, 0.6f);
    EXPECT_GT(body.velocity().z, 3.0f);

    // The old speed is cleared first, so the new position comes from the requested move alone.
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
    // The wall spans x from -5 to 5 at z = 2, right between the start at z = 0 and the target at z
    // = 4. A body swept there would be stopped by it.
    collider(wall, ColliderShape::Box).size = {10, 2, 0.2f};
    SceneNode& f = fighter("f", {0, 0, 0});
    steps(5);
    f.setPosition({0, 0, 4});
    steps(1);
    EXPECT_NEAR(f.position().z, 4, 0.01f);
    // Teleported off the platform, it falls from there at once.
    f.setPosition({0, 0, 20});
    seconds(0.5f);
    // Nothing may drag the body sideways on the way. In half a second it falls about 1.2, so y
    // under -1 leaves no time for an old floor contact to have held it.
    EXPECT_NEAR(f.position().z, 20, 0.01f);
    EXPECT_LT(f.position().y, -1.0f);
}

TEST_F(PhysicsFixture, UprightBodiesNeverTipAndKeepTheFacingCodeSets) {
    platform();
    SceneNode& a = fighter("a", {0, 0, 0});
    // The offset of 0.3 in x makes the hit miss the centre line, which would spin bodies that were
    // free to turn.
    SceneNode& b = fighter("b", {0.3f, 0, 3});
    const Quat facing = Quat::angleAxis(90, Vec3::up());
    a.setRotation(facing);
    steps(5);
    b.get<RigidBody>()->setVelocity({0, 0, -8}); // an off-centre hit
    seconds(1);
    EXPECT_LT(angleBetween(a.rotation(), facing), 0.01f);
    EXPECT_LT(angleBetween(b.rotation(), Quat::identity()), 0.01f);
    // Two capsules of radius 0.4 cannot come closer than 0.8; the limit gives 0.01 for slight
    // overlap.
    EXPECT_GT(distance(a.position(), b.position()), 0.79f);
}

// Bodies that do not turn take a short way through the step; one that turns takes Bullet's.
TEST_F(PhysicsFixture, GlidingBodiesKeepTheirFacingAndFreeBodiesTipOver) {
    SceneNode& glider = scene.createNode("glider");
    glider.setPosition({0, 5, 0});
    glider.setRotation(Quat::angleAxis(30, Vec3::up()));
    collider(glider, ColliderShape::Sphere);
    auto& body = glider.add<RigidBody>();
    // Without gravity the velocity stays constant, so one second moves the body by exactly {2, 0,
    // -1}.
    body.useGravity = false;
    body.setVelocity({2, 0, -1});
    seconds(1);
    EXPECT_NEAR(glider.position().x, 2, 1e-3f);
    EXPECT_NEAR(glider.position().z, -1, 1e-3f);
    EXPECT_LT(angleBetween(glider.rotation(), Quat::angleAxis(30, Vec3::up())), 1e-3f);

    // A free box dropped on an edge falls flat on a face.
    platform();
    SceneNode& box = scene.createNode("box");
    box.setPosition({3, 1, 0});
    // Tilted by 40 degrees, the cube's lowest edge is 0.5 * (cos 40 + sin 40) = 0.70 under its
    // centre at y = 1, so it starts clear of the platform and drops about 0.3.
    box.setRotation(Quat::angleAxis(40, Vec3::forward()));
    collider(box, ColliderShape::Box).size = {1, 1, 1};
    // Has to be switched off here, because a body keeps its rotation otherwise, as the glider
    // above does.
    box.add<RigidBody>().freezeRotation = false;
    seconds(3);
    const Quat q = box.rotation();
    // Falling flat means turning back by 40 degrees or on by 50, so more than 30 holds whichever
    // face it lands on.
    EXPECT_GT(angleBetween(q, Quat::angleAxis(40, Vec3::forward())), 30);
    // Flat: one of its axes stands upright.
    const float upright = std::max(
        {std::abs((q * Vec3::right()).y), std::abs((q * Vec3::up()).y), std::abs((q * Vec3::forward()).y)});
    // For a cube flat on a face, one of its three axes is vertical with a y of 1 or -1, so the
    // largest absolute value is 1. Which face it is does not matter.
    EXPECT_GT(upright, 0.999f);
    // Resting flat, the centre is half a side above the platform.
    EXPECT_NEAR(box.position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsFixture, TriggerReportsEnterStayExitForEachColliderOfANode) {
    TriggerLog& log = triggerBox("trigger", {0, 1, 0}, {2, 2, 2});
    SceneNode& two = scene.createNode("two");
    two.setPosition({10, 1, 0});
    auto& body = two.add<RigidBody>();
    body.useGravity = false;
    // Both colliders belong to one node and one body, yet the trigger has to report them
    // separately, which is why each line shows up twice below.
    collider(two, ColliderShape::Sphere).radius = 0.3f;
    collider(two, ColliderShape::Box).size = {0.5f, 0.5f, 0.5f};
    steps(1);
    EXPECT_TRUE(log.take().empty());

    two.setPosition({0, 1, 0});
    steps(1);
    // The step of arrival gives both enter and stay, with the enters for both colliders ahead of
    // the stays.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:two", "enter:two", "stay:two", "stay:two"}));
    steps(2);
    // Two steps with two colliders make four stays.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"stay:two", "stay:two", "stay:two", "stay:two"}));
    two.setPosition({10, 1, 0});
    steps(1);
    // The step that finds them gone reports exits and no further stay.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"exit:two", "exit:two"}));
    steps(1);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(PhysicsFixture, TriggerOnABodyNeverHearsItsOwnBody) {
    platform();
    SceneNode& a = fighter("a", {0, 0, 0});
    // The child has no body of its own. The check on attachedRigidBody() below shows that its
    // collider belongs to the parent's body.
    SceneNode& punch = scene.createNode("punch", &a);
    punch.setLocalPosition({0, 1, 0.75f});
    auto& sphere = collider(punch, ColliderShape::Sphere);
    // The sphere starts at z = 0.75 - 0.55 = 0.2, inside the parent's capsule surface at 0.4. The
    // two do overlap, and the silence below comes from their sharing a body.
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
    // The turn swings the sphere from +z to +x. Before, its centre was 1.41 from b's axis, out of
    // reach of 0.55 + 0.4 = 0.95; now it is 0.45 away. The bodies themselves stand 1.2 apart and
    // do not touch.
    a.setRotation(Quat::angleAxis(90, Vec3::up()));
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:b", "stay:b"}));
    (void)b;
}

TEST_F(PhysicsFixture, LeavingTheWorldInsideATriggerReportsExitOnce) {
    TriggerLog& log = triggerBox("zone", {0, 1, 0}, {4, 2, 4});
    SceneNode& f = fighter("f", {0, 0.5f, 0});
    // There is no floor in this test, so without gravity the fighter stays inside the zone.
    f.get<RigidBody>()->useGravity = false;
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:f", "stay:f"}));

    f.setActive(false); // reported inside the call
    // No step runs in between: the exit has to be delivered by setActive() itself, and the two
    // steps after it must not report it again.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"exit:f"}));
    steps(2);
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(scene.physics().overlapSphere({0, 1, 0}, 0.1f).size() == 1); // the zone alone

    f.setActive(true);
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:f", "stay:f"}));
    // Turning off just the collider has to act like leaving the world, although node and body stay
    // active.
    f.get<Collider>()->setEnabled(false);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"exit:f"}));
    f.get<Collider>()->setEnabled(true);
    steps(1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"enter:f", "stay:f"}));
    scene.destroy(f); // at the end of the frame, after its step
    steps(1);
    // The node is still there while the step of that frame runs, so a last stay comes first and
    // the exit follows when the frame removes it.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"stay:f", "exit:f"}));
    steps(1);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(PhysicsFixture, ReportsGoOnlyToSetUpComponentsInCreationOrder) {
    TriggerLog& log = triggerBox("zone", {0, 1, 0}, {4, 2, 4});
    std::vector<SceneNode*> fighters;
    // Made in an order that is not alphabetical, so sorting by name could not produce the expected
    // reports.
    for (const char* name : {"c", "a", "b"}) {
        fighters.push_back(&fighter(name, {20, 0.5f, 0}));
        // The three will share one spot, and kinematic bodies neither fall nor push each other
        // away from it.
        fighters.back()->get<RigidBody>()->isKinematic = true;
    }
    steps(1);
    auto& late = log.node().add<TriggerLog>(); // set up only at the next frame
    // They move in as b, c, a, while the reports are expected as c, a, b, the order in which they
    // were made.
    for (SceneNode* f : {fighters[2], fighters[0], fighters[1]})
        f->setPosition({0, 0.5f, 0});
    // Steps the physics directly instead of running a frame, since a frame would set up the late
    // log and let it hear the reports.
    scene.physics().step(kStep);
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"enter:c", "enter:a", "enter:b", "stay:c", "stay:a", "stay:b"}));
    EXPECT_TRUE(late.take().empty());
}

// Writes its own node's name to a shared list at every stay report.
struct TurnLog : Component {
    // Shared by both triggers, so it records who was told first. The test must set it before the
    // first stay report, as it is used without a check.
    std::vector<std::string>* turns = nullptr;
    void triggerStayed(Collider&) override { turns->push_back(node().name()); }
};

TEST_F(PhysicsFixture, TriggersTakeTurnsInAFreshOrderEveryStep) {
    // Two triggers holding the same body: with a fixed order the first made
    // would hear first every step, as the first-made of two fighters punching
    // each other would always strike first.
    std::vector<std::string> turns;
    for (const char* name : {"first", "second"}) {
        SceneNode& n = scene.createNode(name);
        n.setPosition({0, 1, 0});
        auto& c = collider(n, ColliderShape::Box);
        c.size = {2, 2, 2};
        c.isTrigger = true;
        n.add<TurnLog>().turns = &turns;
    }
    // Kinematic, so the body remains in both boxes for the whole run.
    fighter("f", {0, 0.5f, 0}).get<RigidBody>()->isKinematic = true;
    int firstLeads = 0;
    const int kSteps = 400;
    for (int i = 0; i < kSteps; ++i) {
        turns.clear();
        steps(1);
        // Stops the test if a report is missing, because the next line reads the first entry.
        ASSERT_EQ(turns.size(), 2u);
        firstLeads += turns[0] == "first";
    }
    // The bounds are 160 and 240 out of 400. A fair coin gives 200 with a standard deviation of
    // 10, so they lie four deviations out: a fixed order fails at once, an even one practically
    // does not.
    EXPECT_GT(firstLeads, kSteps * 4 / 10);
    EXPECT_LT(firstLeads, kSteps * 6 / 10);
}

TEST_F(PhysicsFixture, OverlapSphereFindsVolumesNotCentres) {
    platform();
    // The query sphere has radius 5, so a capsule is reached up to a centre distance of 5 + 0.4 =
    // 5.4. The cases lie close on both sides of that.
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
        // Takes this pass's fighter out of the world, so it cannot collide with the next one
        // standing nearly in the same place.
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
    // The sphere reaches down to y = -2, so it includes the ground. The inactive fighter's spot
    // lies inside it too and still must not be listed.
    EXPECT_EQ(
        scene.physics().overlapSphere({0, 1, 0}, 3),
        (std::vector<Collider*>{ground.get<Collider>(), zone.node().get<Collider>(), a.get<Collider>()}));
    // A position set by code counts at once, before any step.
    a.setPosition({30, 0, 0});
    // Moved while inactive and only then activated. It has to be found at its new place at once,
    // without a step in between.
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
    // Beside the wall the limit is 2.5 + 0.5 = 3.0, above the top 2 + 0.5 = 2.5. At the rim both
    // offsets count: 0.3 and 0.3 make 0.42, within the radius of 0.5, but 0.4 and 0.4 make 0.57.
    // The last case lies wholly inside, away from the surface.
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
    // The limit is 2.5 + 0.4 = 2.9, between the two positions. The second number is a flag stored
    // as a float, since the array has one type.
    for (const auto& [x, expected] : capsuleCases) {
        SceneNode& f = fighter("f", {x, 0, 0});
        // A new log for each capsule, so the lines from the previous one do not count.
        auto& log = zoneNode.add<TriggerLog>();
        steps(2);
        EXPECT_EQ(!log.lines.empty(), expected != 0) << "capsule at " << x;
        f.setActive(false);
    }
}

TEST_F(PhysicsFixture, MeshColliderNeedsAShape) {
    SceneNode& n = scene.createNode("rock");
    collider(n, ColliderShape::Mesh);
    // The error comes from the step and not from adding the collider, as a part made by code is
    // set up in the next frame.
    EXPECT_THROW(steps(1), std::runtime_error);
}

} // namespace

// Prism, ring and box floors: the closed-form contacts of upright capsules
// against what Bullet's own algorithms give for the same geometry (a convex
// hull of the prism's corners, the ring's triangles, a box without margin).
struct ColumnFixture : PhysicsFixture {
    // Bullet as it comes: no closed forms registered.
    btDefaultCollisionConfiguration config;
    // Takes a pointer to the configuration, and the world below points to both, so the three must
    // keep this order. The world has no broadphase because it merely supplies dispatch settings
    // for single pairs.
    btCollisionDispatcher dispatcher{&config};
    btCollisionWorld general{&dispatcher, nullptr, &config};

    // The half core is half the capsule's centre segment. With the radius on both ends the whole
    // height is 2 * (0.4 + 0.6) = 2.
    static constexpr float kRadius = 0.4f, kHalfCore = 0.6f; // the fighters' capsule
    // Bullet measures a capsule's height without its round caps, here 1.2, while the scene's
    // Collider counts them in, as place() shows.
    btCapsuleShape capsuleShape{kRadius, 2 * kHalfCore};
    btCollisionObject capsuleObject;
    std::unique_ptr<btCollisionShape> floorShape;
    // The triangle shape refers to this mesh instead of copying it, so the fixture has to keep it
    // alive.
    std::unique_ptr<btTriangleMesh> floorTriangles;
    btCollisionObject floorObject;

    SceneNode* floor = nullptr;
    SceneNode* capsule = nullptr;

    // A floor as the arenas place theirs: top at y = 0, turned about y.
    // A box takes its size across (x, z) from `across`.
    void place(ColliderShape shape, float radius, float innerRadius, int sides, float yaw, Vec3 across = {}) {
        auto& c = slab("floor", shape, radius);
        floor = &c.node();
        floor->setRotation(Quat::angleAxis(yaw, Vec3::up()));
        c.innerRadius = innerRadius;
        c.sides = sides;
        c.size = {across.x, 1, across.z};
        // A static capsule standing alone, so nothing but the contact is tested.
        capsule = &scene.createNode("capsule");
        auto& k = collider(*capsule, ColliderShape::Capsule);
        k.radius = kRadius;
        k.height = 2 * (kRadius + kHalfCore);
        // Sets up both colliders, so that contact() can be asked about them afterwards. Neither
        // has a body, so they stay in place.
        steps(1);

        if (shape == ColliderShape::Prism) {
            auto hull = std::make_unique<btConvexHullShape>();
            // A convex shape has a collision margin by default, which would shift the surface
            // compared with the closed form.
            hull->setMargin(0);
            // Uses the corners of the mesh generator's cylinder, so the hull has the same sides
            // and first corner direction as the meshes. Passing false puts off the bounds, which
            // are then computed once after the loop.
            for (Vec3 p : makeCylinder(radius, 1, sides).positions)
                hull->addPoint({p.x, p.y, p.z}, false);
            hull->recalcLocalAabb();
            floorShape = std::move(hull);
        } else if (shape == ColliderShape::Box) {
            // Bullet takes half sizes: the height of 1 becomes 0.5.
            auto box = std::make_unique<btBoxShape>(btVector3(across.x / 2, 0.5f, across.z / 2));
            box->setMargin(0); // sharp edges, as the closed form takes them
            floorShape = std::move(box);
        } else {
            const MeshData mesh = makeRing(innerRadius, radius, 1, sides);
            floorTriangles = std::make_unique<btTriangleMesh>();
            for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
                const Vec3 a = mesh.positions[mesh.indices[i]], b = mesh.positions[mesh.indices[i + 1]],
                           c = mesh.positions[mesh.indices[i + 2]];
                floorTriangles->addTriangle({a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z});
            }
            floorShape = std::make_unique<btBvhTriangleMeshShape>(floorTriangles.get(), true);
        }
        const Quat q = floor->rotation();
        floorObject.setCollisionShape(floorShape.get());
        // The centre lies at y = -0.5, the same place where slab() puts the scene's floor, so both
        // sides test the same geometry.
        floorObject.setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(0, -0.5f, 0)));
        capsuleObject.setCollisionShape(&capsuleShape);
    }

    // The capsule's centre from a point in the floor's own frame (top face at y = 0.5).
    Vec3 world(Vec3 local) const { return floor->position() + floor->rotation() * local; }

    // The deepest point Bullet's contact algorithm for the pair finds, as in a step.
    std::optional<PhysicsWorld::Contact> bullet(const btCollisionObject& a, const btCollisionObject& b) {
        return deepestContact(dispatcher, general.getDispatchInfo(), a, b);
    }

    struct Case {
        const char* name;
        Vec3 centre;        // the capsule's, in the floor's frame
        bool pointIsUnique; // a capsule lying along a wall touches it along a line
    };
    // Puts both capsules at the same world position and compares contact() with Bullet's result
    // for that pair. It returns nothing, so a failed ASSERT ends this case and the caller's loop
    // goes on with the next.
    void compare(const Case& c) {
        SCOPED_TRACE(c.name);
        const Vec3 at = world(c.centre);
        capsule->setPosition(at);
        capsuleObject.setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z)));
        Collider& k = *capsule->get<Collider>();
        Collider& f = *floor->get<Collider>();
        // Tried in both orders, as the roles of the two objects, and with them the direction of
        // the normal, swap.
        for (bool capsuleFirst : {true, false}) {
            const auto ours = capsuleFirst ? scene.physics().contact(k, f) : scene.physics().contact(f, k);
            const auto theirs =
                capsuleFirst ? bullet(capsuleObject, floorObject) : bullet(floorObject, capsuleObject);
            ASSERT_EQ(ours.has_value(), theirs.has_value())
                << (capsuleFirst ? "capsule first" : "floor first");
            // Neither side found a contact, so there is nothing left to compare.
            if (!ours) continue;
            EXPECT_NEAR(ours->distance, theirs->distance, 2e-3f);
            // A dot product of 0.9995 allows an angle of about 1.8 degrees between the normals.
            EXPECT_GT(dot(ours->normal, theirs->normal), 0.9995f)
                << ours->normal.x << " " << ours->normal.y << " " << ours->normal.z << " vs "
                << theirs->normal.x << " " << theirs->normal.y << " " << theirs->normal.z;
            // Both points on the same plane of contact, and the same point where there is only one.
            EXPECT_NEAR(dot(ours->point - theirs->point, theirs->normal), 0, 2e-3f);
            if (c.pointIsUnique) {
                EXPECT_LT(distance(ours->point, theirs->point), 1e-2f);
            }
        }
    }

    // A horizontal unit vector: 0 degrees is +z and 90 degrees is +x, which matches floor corners
    // counted from +z.
    static Vec3 towards(float degrees) {
        const float a = degrees * kDegToRad;
        return {sine(a), 0, cosine(a)};
    }
};

TEST_F(ColumnFixture, PrismContactsMatchBulletsOnItsFacesEdgesAndCorners) {
    // Arena 1's octagon: corners at 8.3, the first toward +z, turned 22.5 degrees.
    place(ColliderShape::Prism, 8.3f, 0, 8, 22.5f);
    // The distance from the centre to the middle of a side: 8.3 * cos 22.5 = 7.67, less than the
    // 8.3 to a corner.
    const float apothem = 8.3f * cosine(kPi / 8);
    // These are in the floor's own frame, where corners lie at 0 and 45 degrees, so the side
    // between them faces 22.5. The yaw given to place() is added later by world().
    const Vec3 side = towards(22.5f), along = towards(112.5f), corner = towards(0) * 8.3f;
    const Vec3 up = Vec3::up(), core = up * kHalfCore;
    const float r = kRadius - 0.01f; // 0.01 into the floor
    const Vec3 topEdge = side * apothem + up * 0.5f, bottomEdge = side * apothem - up * 0.5f;
    // The top face is at 0.5 here and the capsule's centre stands 0.6 + 0.4 above its lowest
    // point. So a height of 1.5 just touches, 1.49 is 0.01 deep and 1.51 is 0.01 clear. At the
    // edges, r leads to the same depth of 0.01.
    const Case cases[] = {
        {"on the top face", {1, 1.5f, 2}, true},
        {"sunk into the top face", {3, 1.49f, -2}, true},
        {"hovering over the top face", {-2, 1.51f, 1}, true},
        {"well over the top face", {0, 1.6f, 0}, true},
        {"deep in the top face", {2, 0.8f, 2}, true},
        {"under the bottom face", {1, -1.49f, 1}, true},
        {"against a side", side * (apothem + r), false},
        {"against a side, off its middle", side * (apothem + r) + along * 2, false},
        {"against a side, from below", side * (apothem + r) - up * 0.9f, false},
        {"against a vertical edge", corner + towards(0) * r, false},
        {"against a vertical edge, off its bisector", corner + towards(15) * r, false},
        {"on a side's top edge", topEdge + (side + up).normalized() * r + core, true},
        {"on a top corner", corner + up * 0.5f + (towards(-10) + up).normalized() * r + core, true},
        {"under a side's bottom edge", bottomEdge + (side - up).normalized() * r - core, true},
        {"deep beside a side: out through it", side * (apothem - 0.1f) - up * 0.2f, false},
        {"deep under the middle: out through the bottom", {0.5f, -1, 0.5f}, true},
        {"deep by a corner: out through the nearer side", towards(3) * 8.1f, false},
        {"apart from a side", side * (apothem + 0.5f), false},
    };
    for (const Case& c : cases)
        compare(c);
}

TEST_F(ColumnFixture, RingContactsMatchBulletsOnItsFacesEdgesAndCorners) {
    // Arena 2's outer ring, turned so that no side lines up with an axis.
    place(ColliderShape::Ring, 8, 6.7f, 64, 5);
    const float step = 360.0f / 64, cosHalf = cosine(kPi / 64);
    // The walls are flat between corners, so at the middle of a side they lie slightly nearer the
    // centre: 7.990 instead of 8 and 6.692 instead of 6.7.
    const float outer = 8 * cosHalf, inner = 6.7f * cosHalf;
    const Vec3 side = towards(step / 2), up = Vec3::up(), core = up * kHalfCore;
    const float r = kRadius - 0.01f;
    // 7.35 is halfway between the two radii. At the inner edge the capsule leans toward the hole,
    // hence up - side where the outer edge has side + up.
    const Case cases[] = {
        {"on the top face", towards(30) * 7.35f + up * 1.5f, true},
        {"sunk into the top face", towards(100) * 7.35f + up * 1.49f, true},
        {"under the bottom face", towards(200) * 7.35f - up * 1.49f, true},
        {"against the outer wall", side * (outer + r), false},
        {"against an outer vertical edge", towards(step) * (8 + r), false},
        {"against the inner wall, from the hole", side * (inner - r), false},
        {"on the outer top edge", side * outer + up * 0.5f + (side + up).normalized() * r + core, true},
        {"on the inner top edge", side * inner + up * 0.5f + (up - side).normalized() * r + core, true},
        {"on an outer top corner",
         towards(step) * 8 + up * 0.5f + (towards(step + 1) + up).normalized() * r + core, true},
        {"on the inner top edge, near a corner",
         towards(step - 0.5f) * inner + up * 0.5f + (up - towards(step - 0.5f)).normalized() * r + core,
         true},
        {"under the inner bottom edge", side * inner - up * 0.5f + (-up - side).normalized() * r - core,
         true},
        {"apart, in the hole", side * (inner - 0.5f), false},
        {"far in the hole", towards(40) * 3 + up * 0.3f, false},
        {"at the ring's centre", up * 1.2f, false},
    };
    for (const Case& c : cases)
        compare(c);
}

TEST_F(ColumnFixture, BoxContactsMatchBulletsOnItsFacesEdgesAndCorners) {
    // Arena 2's bridges: 1.6 by 1.9, turned 45 degrees.
    place(ColliderShape::Box, 1, 0, 0, 45, {1.6f, 0, 1.9f});
    // Half of 1.6 and 1.9. The unequal sides would show a mix-up of the two axes.
    const float hx = 0.8f, hz = 0.95f;
    const Vec3 x = Vec3::right(), z = Vec3::forward(), up = Vec3::up(), core = up * kHalfCore;
    const float r = kRadius - 0.01f;
    const Vec3 corner{hx, 0.5f, hz};
    // In the two deep cases the centre is 0.1 inside one side, so leaving there takes 0.1 + 0.4 =
    // 0.5, shorter than through the other sides, the top or the bottom.
    const Case cases[] = {
        {"on the top face", {0.2f, 1.5f, 0.3f}, true},
        {"sunk into the top face", {-0.3f, 1.49f, 0.5f}, true},
        {"hovering over the top face", {0.1f, 1.51f, -0.2f}, true},
        {"under the bottom face", {0.1f, -1.49f, 0.1f}, true},
        {"against a side", x * (hx + r), false},
        {"against another side, off its middle", z * -(hz + r) + x * 0.3f + up * 0.2f, false},
        {"against a vertical edge", Vec3{hx, 0, hz} + (x + z).normalized() * r, false},
        {"on a side's top edge", Vec3{hx, 0.5f, 0.2f} + (x + up).normalized() * r + core, true},
        {"on a top corner", corner + Vec3{1, 1, 0.5f}.normalized() * r + core, true},
        {"deep beside a side: out through it", {hx - 0.1f, -0.2f, 0}, false},
        {"deep beside the other side: out through it", {0.1f, -0.2f, 0.1f - hz}, false},
        {"apart from a side", x * (hx + 0.5f), false},
    };
    for (const Case& c : cases)
        compare(c);
}

TEST_F(ColumnFixture, CapsuleDeepInARingLeavesByTheShortestWay) {
    // Bullet's triangles know no inside, so these are worked by hand.
    place(ColliderShape::Ring, 8, 6.7f, 64, 0);
    // The floor is not turned here, so normals in its own frame can be compared directly with
    // those in the world.
    const float cosHalf = cosine(kPi / 64);
    const Vec3 side = towards(180.0f / 64), up = Vec3::up();
    struct Deep {
        const char* name;
        Vec3 centre;
        Vec3 normal;
        float distance;
    };
    // Near a wall the way out is 0.1 + 0.4 = 0.5. At 0.8 up, the capsule's lowest point is at
    // -0.2, which is 0.7 under the top face; at 1.0 down, its highest point is at 0, which is 0.5
    // above the bottom face. Sideways from 7.35 would take over 1.0, so up and down win there.
    const Deep cases[] = {
        {"near the inner wall: into the hole", side * (6.7f * cosHalf + 0.1f) - up * 0.2f, -side, -0.5f},
        {"near the outer wall: out through it", side * (8 * cosHalf - 0.1f) - up * 0.2f, side, -0.5f},
        {"between the walls, near the top: up", side * 7.35f + up * 0.8f, up, -0.7f},
        {"between the walls, near the bottom: down", side * 7.35f - up * 1.0f, -up, -0.5f},
    };
    for (const Deep& c : cases) {
        SCOPED_TRACE(c.name);
        capsule->setPosition(world(c.centre));
        const auto contact = scene.physics().contact(*capsule->get<Collider>(), *floor->get<Collider>());
        // Ends the test if no contact is found, as the lines after it read the contact.
        ASSERT_TRUE(contact);
        EXPECT_NEAR(contact->distance, c.distance, 1e-4f);
        EXPECT_LT(distance(contact->normal, c.normal), 1e-4f);
    }
}

TEST_F(PhysicsFixture, FightersStandOnPrismAndRingFloorsUpToTheirEdges) {
    struct Case {
        const char* name;
        ColliderShape shape;
        Vec3 start;
        Vec3 velocity;
        bool stays;
    };
    // The octagon reaches 8.3 at a corner but 7.67 at a side, so 8.1 holds on one and 7.9 falls at
    // the other. A shove of 9 would slide 10.3, past the side. On the ring, a shove of 4 slides
    // 2.0, from 7.35 to about 5.3, well inside the hole's edge at 6.7.
    const Case cases[] = {
        {"octagon, out toward a corner", ColliderShape::Prism, {0, 0, 8.1f}, {}, true},
        {"octagon, past a side",
         ColliderShape::Prism,
         Quat::angleAxis(22.5f, Vec3::up()) * Vec3{0, 0, 7.9f},
         {},
         false},
        {"octagon, shoved off a side",
         ColliderShape::Prism,
         {},
         Quat::angleAxis(22.5f, Vec3::up()) * Vec3{0, 0, 9},
         false},
        {"ring, on its middle", ColliderShape::Ring, {7.35f, 0, 0}, {}, true},
        {"ring, over the hole", ColliderShape::Ring, {6.2f, 0, 0}, {}, false},
        {"ring, shoved into the hole", ColliderShape::Ring, {0, 0, 7.35f}, {0, 0, -4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& g = slab("ground", c.shape, c.shape == ColliderShape::Prism ? 8.3f : 8);
        SceneNode& ground = g.node();
        g.innerRadius = 6.7f;
        g.sides = c.shape == ColliderShape::Prism ? 8 : 64;
        g.friction = 0.6f;
        SceneNode& f = fighter("f", c.start);
        f.get<RigidBody>()->setVelocity(c.velocity);
        seconds(2);
        if (c.stays) {
            EXPECT_NEAR(f.position().y, 0, 0.01f); // on the top face, not a margin above it
            EXPECT_LT(horizontalDistance(f.position(), c.start), 0.01f);
        } else {
            EXPECT_LT(f.position().y, -1.0f);
        }
        // Both nodes go at the end of the next frame, so the step that follows is needed before
        // the next floor is built in the same place.
        scene.destroy(f);
        scene.destroy(ground);
        steps(1);
    }
}

TEST_F(PhysicsFixture, SphereQueriesMeetPrismsAndRingsAtTheirSurfaces) {
    auto& prism = slab("octagon", ColliderShape::Prism, 8.3f);
    prism.sides = 8;
    // Centred at z = 40, so its nearest point is at z = 32, and the queries around the octagon do
    // not reach it.
    auto& ring = slab("band", ColliderShape::Ring, 8, {0, 0, 40});
    ring.innerRadius = 6.7f;
    ring.sides = 64;
    steps(1);
    // The middles of the sides lie nearer than the corners: 7.668 for the octagon and 6.692 for
    // the hole.
    const float side = 8.3f * cosine(kPi / 8), hole = 6.7f * cosine(kPi / 64);
    const Vec3 sideward = Quat::angleAxis(22.5f, Vec3::up()) * Vec3::forward();
    struct Case {
        const char* name;
        const Collider* target;
        Vec3 centre;
        float radius;
        bool found;
    };
    // The pairs sit within about 0.001 of the exact distance: 0.5 above a top face, 0.3 beside a
    // side, and 8.6 - 8.3 = 0.3 beyond a corner. In the hole, the sphere first meets the middles
    // of the sides, so that distance and not 6.7 is the limit.
    const Case cases[] = {
        {"over the octagon, just touching", &prism, {2, 0.5f, 1}, 0.5001f, true},
        {"over the octagon, just clear", &prism, {2, 0.5f, 1}, 0.499f, false},
        {"beside a side, just touching", &prism, sideward * (side + 0.3f), 0.301f, true},
        {"beside a side, just clear", &prism, sideward * (side + 0.3f), 0.299f, false},
        {"beyond a corner, just touching", &prism, {0, 0, 8.6f}, 0.301f, true},
        {"beyond a corner, just clear", &prism, {0, 0, 8.6f}, 0.299f, false},
        {"centred in the ring's hole, reaching its sides", &ring, {0, 0, 40}, hole + 0.001f, true},
        {"centred in the ring's hole, short of its sides", &ring, {0, 0, 40}, hole - 0.001f, false},
        {"over the ring", &ring, {7.35f, 0.5f, 40}, 0.501f, true},
        {"over the ring, just clear", &ring, {7.35f, 0.5f, 40}, 0.499f, false},
        {"beside the ring", &ring, {0, 0, 40 - 8.3f}, 0.301f, true},
    };
    for (const Case& c : cases) {
        const auto near = scene.physics().overlapSphere(c.centre, c.radius);
        const bool found = std::find(near.begin(), near.end(), c.target) != near.end();
        EXPECT_EQ(found, c.found) << c.name;
    }
}
