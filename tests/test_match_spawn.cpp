// Respawn waits and the spawn ring.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::TestArena;

namespace {

// Parks a fighter as its death does and starts its respawn on the manager.
void kill(TestArena& a, player& p) {
    // The caller must have started the match. The fighter stays inactive at y = -100 until the
    // routine places it, so a test can tell from the position whether that happened.
    p.node().setActive(false);
    p.node().setPosition({0, -100, 0});
    a.gm->startRoutine(a.gm->respawn(&p.node(), 3));
}

// Runs 0.01 s frames until the fighter is active and returns the scene time that took. If it does
// not come back, the result is about the limit, so callers choose a limit well above the wait they
// expect.
double activeAgainAfter(TestArena& a, player& p, double limit) {
    const double start = a.scene().time();
    while (!p.node().active() && a.scene().time() - start < limit)
        a.scene().frame(0.01f);
    return a.scene().time() - start;
}

TEST(Respawn, ABotComesBackAfterTheWholeDelay) {
    TestArena a;
    a.startMatch();
    kill(a, a.bot(2));
    // The return is noticed at the end of a frame, hence a tolerance of one 0.01 s frame and a
    // little rounding.
    EXPECT_NEAR(activeAgainAfter(a, a.bot(2), 10), 3.0, 0.011);
    EXPECT_EQ(a.count(TraceEvent::Spawn), 1);
}

TEST(Respawn, TheHumanWaitsFortyFiveTwentyEighthsWithThePanelAndItsCount) {
    TestArena a;
    a.startMatch();
    kill(a, a.human());
    // No frame has run since the kill, so the routine must swap the panels as soon as it is
    // started.
    EXPECT_TRUE(a.gm->respawnPanel->active());
    EXPECT_FALSE(a.gm->gamePanel->active());
    EXPECT_EQ(a.gm->respawnTimerLabel->text, "3"); // the scene's text at the first respawn

    // The count changes at 3/7 + 0.75, about 1.179 s. This stops 0.03 s before that and the next
    // run ends 0.03 s after it.
    a.run(3.0 / 7 + 0.75 - 0.03, 0.01f);
    EXPECT_EQ(a.gm->respawnTimerLabel->text, "3");
    a.run(0.06, 0.01f);
    EXPECT_EQ(a.gm->respawnTimerLabel->text, "1");

    activeAgainAfter(a, a.human(), 5);
    // The label counts up from 1, so the texts seen in order are 3, 1 and 2. The 2 is still there
    // once the panel is hidden.
    EXPECT_EQ(a.gm->respawnTimerLabel->text, "2");
    EXPECT_FALSE(a.gm->respawnPanel->active());
    EXPECT_TRUE(a.gm->gamePanel->active());
}

TEST(Respawn, TheHumanIsBackAfterAboutOnePointSixSeconds) {
    TestArena a;
    a.startMatch();
    kill(a, a.human());
    // 45/28 is about 1.607 s, the 3/7 + 3/4 up to the change of the count and another 3/7 after
    // it. The human is given the same delay of 3 as a bot but does not wait it out.
    EXPECT_NEAR(activeAgainAfter(a, a.human(), 5), 45.0 / 28, 0.031);
}

TEST(Respawn, NobodyIsPlacedOnceTheMatchHasEnded) {
    TestArena a;
    a.startMatch();
    kill(a, a.human());
    kill(a, a.bot(1));
    // Ends the match while both fighters are still waiting, so their routines wake up after the
    // end.
    a.gm->timer = 0.01f;
    a.run(1.7); // the human's wait is over, the results are not shown yet
    EXPECT_FALSE(a.human().node().active());
    EXPECT_EQ(a.human().node().position(), (Vec3{0, -100, 0}));
    // The panels are swapped back even though the human is not placed.
    EXPECT_FALSE(a.gm->respawnPanel->active());
    EXPECT_TRUE(a.gm->gamePanel->active());
    // Brings the total to 3.7 s, past the bot's full wait of 3 s.
    a.run(2);
    EXPECT_FALSE(a.bot(1).node().active());
    EXPECT_EQ(a.count(TraceEvent::Spawn), 0);
}

TEST(Spawn, PlacesOnTheRingAtAPointWithNoFighterWithinFive) {
    TestArena a;
    // With the other bots switched off, the human is the one fighter left that can block a point.
    a.startMatch();
    for (int k : {1, 2, 4, 5, 6})
        a.bot(k).node().setActive(false);
    kill(a, a.bot(3));
    a.run(3.1);
    ASSERT_TRUE(a.bot(3).node().active());
    const auto spawns = a.named(TraceEvent::Spawn);
    ASSERT_EQ(spawns.size(), 1u);
    // Taken from the trace because the bot has been active for about 0.1 s by now and may have
    // moved.
    const Json pos = spawns[0].fields["pos"];
    EXPECT_NEAR(std::hypot(pos[0].get<float>(), pos[2].get<float>()), 5.5f, 1e-3);
    const Vec3 p{pos[0].get<float>(), pos[1].get<float>(), pos[2].get<float>()};
    EXPECT_GT(distance(a.human().node().position(), p), 5.0f - 1.5f) << "the human's body reaches the point";
}

TEST(Spawn, ElevenOccupiedPointsPlaceTheFighterAtTheEleventh) {
    TestArena a;
    a.startMatch();
    // Everyone else held on a circle of radius 5 round the ring: no point of it is free.
    for (player* p : a.roster)
        if (p != &a.bot(1)) a.pin(p->node(), p->node().position());

    kill(a, a.bot(1));
    a.run(3.1);
    ASSERT_TRUE(a.bot(1).node().active());
    const auto spawns = a.named(TraceEvent::Spawn);
    ASSERT_EQ(spawns.size(), 1u);
    // Ten blocked points lead to another try, but the eleventh is used even though it is blocked,
    // so a crowded ring cannot hold up a respawn for good.
    EXPECT_EQ(spawns[0].fields["tries"], 11);
    // The ring stays as the last try turned it, so its child still marks the point that was used.
    const Vec3 p = a.gm->respawnT->child(0)->position();
    EXPECT_LT(distance(a.bot(1).node().position(), p), 0.2f) << "placed at the point tried last";

    // The next placement starts counting from zero again.
    kill(a, a.bot(2));
    a.run(3.1);
    EXPECT_EQ(a.named(TraceEvent::Spawn).back().fields["tries"], 11);
}

TEST(Spawn, CollidersOfOtherTagsNeverBlock) {
    TestArena a;
    a.startMatch();
    SceneNode& rock = a.node("rock");
    Collider& c = rock.add<Collider>();
    c.shape = ColliderShape::Sphere;
    c.radius = 20;
    // A trigger is found by overlap queries but does not push bodies, so the rock can cover the
    // ring without disturbing the fighters.
    c.isTrigger = true;
    a.finish();
    // Everyone else parked out of the way.
    for (int k = 2; k <= 6; ++k)
        a.bot(k).node().setActive(false);
    a.human().node().setActive(false);
    a.frames(1);

    const std::vector<Collider*> near =
        a.scene().physics().overlapSphere(a.gm->respawnT->child(0)->position(), 5);
    // Without this check a single try could simply mean that the rock was out of range.
    ASSERT_NE(std::find(near.begin(), near.end(), &c), near.end()) << "the rock reaches the ring";

    kill(a, a.bot(1));
    a.run(3.1);
    ASSERT_EQ(a.named(TraceEvent::Spawn).size(), 1u);
    EXPECT_EQ(a.named(TraceEvent::Spawn)[0].fields["tries"], 1);
}

TEST(Spawn, TheRingTurnsOnlyAboutTheVertical) {
    TestArena a;
    a.startMatch();
    // Tilts the ring by hand. Placement must reset x and z to 0 and choose just the turn about y,
    // or the spawn point would leave the level plane.
    a.gm->respawnT->setEulerAngles({20, 0, 10});
    kill(a, a.bot(1));
    a.run(3.1);
    const Vec3 e = a.gm->respawnT->eulerAngles();
    EXPECT_NEAR(e.x, 0, 1e-3);
    EXPECT_NEAR(e.z, 0, 1e-3);
    EXPECT_LT(e.y, 359);
}

} // namespace
