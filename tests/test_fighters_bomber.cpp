// The bomber: its fuse and its blast.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::Options;
using arena_test::TestArena;

namespace {

// Bomber = bot 3; bots 1 and 2 nearby; the rest parked.
struct Bomber : ::testing::Test {
    // The bombers must be chosen before the arena is constructed, so a lambda called on the spot
    // builds the options inside the member's initializer.
    TestArena a{[] {
        Options o;
        o.bombers = {3};
        return o;
    }()};
    // These references point into the arena, so they must stay declared after it.
    player& bomber = a.bot(3);
    player& near1 = a.bot(1);
    player& near2 = a.bot(2);
    void SetUp() override {
        a.isolate({&bomber, &near1, &near2});
        a.pin(bomber.node(), {0, 0, 0});
        a.pin(near1.node(), {3, 0, 0});
        a.pin(near2.node(), {0, 0, 7}); // out of reach
    }
    // This and the next helper depend on child order: the model is the bomber's first child, and
    // the mesh that flashes is the model's first child.
    SceneNode& model() { return *bomber.node().child(0); }
    Material& flash() { return model().child(0)->get<MeshRenderer>()->material(); }
    // Runs until the blast, at most `limit` seconds.
    void untilExplode(double limit = 3) {
        // The limit is in scene time, so a fuse that never ends leads to a failed assertion in the
        // test and not to an endless loop.
        const double end = a.scene().time() + limit;
        while (a.count(TraceEvent::Explode) == 0 && a.scene().time() < end)
            a.scene().frame(0.01f);
    }
};

// For a bomber, punch starts the fuse and leaves the target alone: no stun, no puncher recorded,
// and canPunch stays true. The second call finds the fuse lit and must not trace another.
TEST_F(Bomber, LightsAFuseInsteadOfPunching) {
    bomber.punch(&near1.node());
    EXPECT_TRUE(bomber.unstable);
    EXPECT_TRUE(bomber.canPunch);
    EXPECT_FALSE(near1.stunned);
    EXPECT_EQ(near1.puncher, nullptr);
    EXPECT_EQ(a.count(TraceEvent::Fuse), 1);
    bomber.punch(&near1.node()); // a contact during the fuse changes nothing
    EXPECT_EQ(a.count(TraceEvent::Fuse), 1);
}

TEST_F(Bomber, TheFuseFlashesAndPulsesFiveTimesOverTwoAndAHalfSeconds) {
    bomber.punch(&near1.node());
    const double lit = a.scene().time();
    // One pass takes half a second: a quarter to red and 1.5 times the size, a quarter back. The
    // extra 0.01 s allows for the frame in which the peak is reached.
    a.run(0.26, 0.01f);
    EXPECT_NEAR(flash().color.g, 0, 0.02) << "red after a quarter second";
    EXPECT_NEAR(model().localScale().x, 1.5f, 0.02f);
    a.run(0.25, 0.01f);
    EXPECT_NEAR(flash().color.g, 1, 0.02) << "white again";
    EXPECT_NEAR(model().localScale().x, 1.0f, 0.02f);
    a.run(0.12, 0.01f); // halfway through the second pass's red phase
    // The fuse is now 0.63 s old, 0.13 s into the second pass. The wide bounds ask only for a
    // value between the two ends, which a flash that jumps from one to the other would fail.
    EXPECT_GT(flash().color.g, 0.05f);
    EXPECT_LT(flash().color.g, 0.95f);
    EXPECT_GT(model().localScale().x, 1.05f);
    EXPECT_LT(model().localScale().x, 1.45f);
    untilExplode();
    ASSERT_EQ(a.count(TraceEvent::Explode), 1);
    // Five passes of 0.5 s make 2.5 s. The tolerance is one 0.01 s frame and a little rounding.
    EXPECT_NEAR(a.named(TraceEvent::Explode)[0].t - lit, 2.5, 0.011);
    EXPECT_EQ(flash().color, Rgba::white());
    EXPECT_EQ(model().localScale(), Vec3::one());
}

TEST_F(Bomber, TheBlastThrowsAndStunsEveryFighterInReachItsBomberIncluded) {
    bomber.punch(&near1.node());
    untilExplode();
    const auto blast = a.named(TraceEvent::Explode);
    ASSERT_EQ(blast.size(), 1u);
    // A copy, so that begin and end in the searches below belong to the same list. It holds
    // fighter numbers.
    const Json hit = blast[0].fields["hit"];
    EXPECT_NE(std::find(hit.begin(), hit.end(), Json(1)), hit.end());
    EXPECT_NE(std::find(hit.begin(), hit.end(), Json(3)), hit.end());
    EXPECT_EQ(std::find(hit.begin(), hit.end(), Json(2)), hit.end()) << "7 units away";
    const Vec3 v = near1.node().get<RigidBody>()->velocity();
    // The blast is at the origin and this fighter stands on the +x side, so the whole throw of 12
    // goes along x.
    EXPECT_NEAR(v.x, 12, 1e-3);
    EXPECT_NEAR(v.z, 0, 1e-3);
    EXPECT_TRUE(near1.stunned);
    EXPECT_EQ(near1.puncher, nullptr) << "a blast credits nobody";

    // Its own blast: zero direction, a stun after its death began, a recovery, then the park.
    EXPECT_EQ(bomber.node().get<RigidBody>()->velocity(), Vec3::zero());
    // Collects the bomber's own deaths and stuns in the order they were traced. The null default
    // lets events without an "i" field pass through the comparison without matching.
    std::vector<TraceEvent> order;
    for (const auto& e : a.events)
        if (e.fields.value("i", Json()) == 3 && (e.name == TraceEvent::Death || e.name == TraceEvent::Stun))
            order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<TraceEvent>{TraceEvent::Death, TraceEvent::Stun}));
    a.run(0.3, 0.01f);
    EXPECT_FALSE(bomber.stunned) << "recovered within 8 of the centre";
    // 0.55 s after the blast, past the half second between a death and the park. The stun's
    // recovery at 0.3 s must not cancel that death.
    a.run(0.25, 0.01f);
    EXPECT_FALSE(bomber.node().active());
}

TEST_F(Bomber, TheExplosionEffectRisesHalfAUnitAndGoesAfterThreeSeconds) {
    bomber.punch(&near1.node());
    untilExplode();
    SceneNode* fx = nullptr;
    // The effect is a root of its own, not a child of the bomber, so it can outlive the bomber's
    // park.
    for (SceneNode* r : a.scene().roots())
        if (r->get<ParticleEmitter>()) fx = r;
    ASSERT_NE(fx, nullptr);
    EXPECT_LT(distance(fx->position(), {0, 0.5f, 0}), 0.05f);
    a.run(2.9, 0.01f);
    EXPECT_FALSE(fx->destroyed());
    // 2.9 s and 3.1 s lie on either side of the effect's three seconds. The roots are searched
    // again because fx may no longer point to a live node.
    a.run(0.2, 0.01f);
    for (SceneNode* r : a.scene().roots())
        EXPECT_EQ(r->get<ParticleEmitter>(), nullptr);
}

TEST_F(Bomber, AFighterWithTwoCollidersIsThrownTwiceAndStunnedTwice) {
    Collider& head = near1.node().add<Collider>();
    head.shape = ColliderShape::Sphere;
    head.radius = 0.3f;
    head.center = {0, 1.8f, 0};
    // The shape, size and centre are set before the collider is created, and a frame passes before
    // the fuse is lit.
    a.create(head);
    a.frames(1);
    bomber.punch(&near1.node());
    untilExplode();
    const Json hit = a.named(TraceEvent::Explode)[0].fields["hit"];
    // The blast counts colliders, not fighters, so a fighter with two of them is listed twice and
    // stunned twice.
    EXPECT_EQ(std::count(hit.begin(), hit.end(), Json(1)), 2);
    int stuns = 0;
    for (const auto& e : a.named(TraceEvent::Stun))
        stuns += e.fields["i"] == 1;
    EXPECT_EQ(stuns, 2);
}

TEST_F(Bomber, AFuseEndingAfterTheBomberWasParkedExplodesWhereItIs) {
    bomber.punch(&near1.node());
    a.run(1.0, 0.01f);
    // Knocked out mid-fuse: stunned beyond 8, dead half a second later.
    a.pin(bomber.node(), {9, 0, 0});
    // The stun is started directly, with no puncher. It ends while the bomber is held at 9, beyond
    // the limit of 8, and so leads to its death.
    bomber.startRoutine(bomber.stun());
    a.run(0.3, 0.01f);
    a.release(bomber.node());
    // 1.9 s of the fuse have gone by now and the bomber is parked, so the remaining 0.6 s burn on
    // an inactive node.
    a.run(0.6, 0.01f);
    ASSERT_FALSE(bomber.node().active());
    const Vec3 parked = bomber.node().position();
    untilExplode();
    ASSERT_EQ(a.count(TraceEvent::Explode), 1);
    EXPECT_TRUE(a.named(TraceEvent::Explode)[0].fields["hit"].empty());
    EXPECT_EQ(a.count(TraceEvent::Death), 1) << "no routine starts on an inactive fighter";
    SceneNode* fx = nullptr;
    for (SceneNode* r : a.scene().roots())
        if (r->get<ParticleEmitter>()) fx = r;
    ASSERT_NE(fx, nullptr);
    EXPECT_LT(distance(fx->position(), parked + Vec3{0, 0.5f, 0}), 0.05f);
}

TEST_F(Bomber, AKnockoutAfterABlastCreditsTheLastPuncher) {
    near2.node().setActive(true);
    a.pin(near2.node(), {-3, 0, 0});
    near2.punch(&near1.node()); // a normal punch: near1's puncher is near2
    // Long enough for near1 to recover. It is still inside the ring, so the punch scores nothing
    // yet, but near2 stays recorded as its puncher.
    a.run(0.3, 0.01f);
    ASSERT_FALSE(near1.stunned);
    a.pin(near1.node(), {3, 0, 0});
    bomber.punch(&near1.node());
    untilExplode();
    a.pin(near1.node(), {9, 0, 0}); // thrown past the knock-out line
    a.run(0.3, 0.01f);
    // The blast left the recorded puncher alone, so the points for the knock-out go to near2 and
    // none to the bomber.
    EXPECT_EQ(near2.score, 4);
    EXPECT_EQ(bomber.score, 0);
}

TEST_F(Bomber, AStunnedBotBomberCannotLightItsFuse) {
    bomber.startRoutine(bomber.stun());
    bomber.punch(&near1.node());
    EXPECT_FALSE(bomber.unstable);
    // The stun is over after this, and the same call that was refused above now lights the fuse.
    a.run(0.3, 0.01f);
    bomber.punch(&near1.node());
    EXPECT_TRUE(bomber.unstable);
}

TEST_F(Bomber, TheRespawnedBomberIsArmedAgain) {
    bomber.punch(&near1.node());
    a.release(bomber.node());
    untilExplode();
    // Covers the half second until the park and the 3 s respawn delay, with half a second to
    // spare.
    a.run(4, 0.02f);
    ASSERT_TRUE(bomber.node().active());
    EXPECT_FALSE(bomber.unstable);
}

} // namespace
