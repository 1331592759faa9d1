// A fighter's lifecycle: joining, the fall check, death, the activation reset, stop, bones.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::TestArena;

namespace {

// The player's own active flag means "has joined the match" and is separate from the node's
// active(). A frame before startGame must leave it false; the first frame after must set it for
// the whole roster.
TEST(Lifecycle, EveryWaitingFighterJoinsOnTheFirstStartedFrame) {
    TestArena a;
    a.bringIn();
    a.frames(1);
    for (player* p : a.roster)
        EXPECT_FALSE(p->active);
    a.gm->startGame();
    a.frames(1);
    for (player* p : a.roster) {
        EXPECT_TRUE(p->active);
        EXPECT_TRUE(p->node().get<AnimationController>()->getBool("run"));
        EXPECT_TRUE(p->trailFx->emitting);
        if (p->isAi) {
            EXPECT_TRUE(p->node().get<NavAgent>()->enabled());
            EXPECT_NE(p->target, nullptr) << "targets in the joining frame";
        }
    }
}

// One height and whether it counts as a fall. The two values used sit right at the limit: -1 is
// exact as a float, so it can tell "below" from "at or below".
struct FallCase {
    float y;
    bool falls;
};

class FallCheck : public ::testing::TestWithParam<FallCase> {};

TEST_P(FallCheck, FallsOutOnlyStrictlyBelowMinusOne) {
    const FallCase c = GetParam();
    TestArena a;
    a.startMatch();
    // (3, 3) is about 4.2 units from the centre, well inside the knock-out distance of 8, so
    // height alone decides.
    a.pin(a.bot(1).node(), {3, c.y, 3});
    a.frames(1);
    EXPECT_EQ(a.bot(1).stunned, c.falls);
    EXPECT_EQ(a.count(TraceEvent::Death), c.falls ? 1 : 0);
    if (c.falls) {
        EXPECT_FALSE(a.bot(1).trailFx->emitting);
        EXPECT_EQ(a.bot(1).speed, 0);
    }
}

// The generator names the cases, so a failure reads as justBelow or atTheHeight and not as an
// index.
INSTANTIATE_TEST_SUITE_P(Fall, FallCheck, ::testing::Values(FallCase{-1.0f, false}, FallCase{-1.001f, true}),
                         [](const auto& info) { return info.param.falls ? "justBelow" : "atTheHeight"; });

TEST(Lifecycle, AFallOutDiesOnceAndIsParkedHalfASecondLater) {
    TestArena a;
    a.startMatch();
    a.pin(a.bot(1).node(), {3, -2, 3});
    a.frames(1);
    // The pin has done its work once the fall is noticed, and the fighter must be free to be moved
    // to the park position checked below.
    a.release(a.bot(1).node());
    ASSERT_EQ(a.count(TraceEvent::Death), 1);
    const double died = a.named(TraceEvent::Death)[0].t;
    // 0.46 s and then 0.06 s more put the two checks on either side of the half second between
    // death and park.
    a.run(0.46);
    EXPECT_TRUE(a.bot(1).node().active());
    a.run(0.06);
    EXPECT_FALSE(a.bot(1).node().active());
    EXPECT_EQ(a.bot(1).node().position(), (Vec3{0, -100, 0}));
    EXPECT_EQ(a.count(TraceEvent::Death), 1) << "the fall check fires once";
    // The event is traced when the fighter is parked, not when it returns; its delay field gives
    // the 3 s still to wait.
    ASSERT_EQ(a.count(TraceEvent::Respawn), 1);
    EXPECT_NEAR(a.named(TraceEvent::Respawn)[0].t - died, 0.5, 0.021);
    EXPECT_EQ(a.named(TraceEvent::Respawn)[0].fields["delay"], 3.0);
    EXPECT_EQ(a.named(TraceEvent::Knockout).size(), 0u) << "a fall-out credits nobody";
}

TEST(Lifecycle, AStunnedFighterBelowMinusOneLeavesItToTheStun) {
    TestArena a;
    a.startMatch();
    // Only the flag is set and no stun routine runs, so nothing ends the stun. Three frames below
    // the height without a death show that the fall check skips stunned fighters.
    a.bot(1).stunned = true;
    a.pin(a.bot(1).node(), {3, -3, 3});
    a.frames(3);
    EXPECT_EQ(a.count(TraceEvent::Death), 0);
}

TEST(Lifecycle, TheHumansDeathSwitchesTheCameraOffAtOnce) {
    TestArena a;
    a.startMatch();
    ASSERT_TRUE(a.follow->enabled());
    a.pin(a.human().node(), {0, -2, -4});
    a.frames(1);
    EXPECT_FALSE(a.follow->enabled());
}

TEST(Lifecycle, ActivatingAFighterThatHasNotJoinedChangesNothing) {
    TestArena a;
    a.bringIn();
    a.frames(1);
    // It has been brought in but the game has not started. Each value below is set to something a
    // reset would change, so a reset run too early shows up.
    player& b = a.bot(2);
    b.node().setActive(false);
    b.node().setRotation(Quat::angleAxis(33, Vec3::up()));
    b.node().get<AnimationController>()->setBool("run", false);
    b.canPunch = false;
    b.node().setActive(true);
    EXPECT_FALSE(b.canPunch);
    EXPECT_FALSE(b.node().get<AnimationController>()->getBool("run"));
    EXPECT_NEAR(b.node().eulerAngles().y, 33, 1e-3);
}

// Runs once for the human and once for a bomber, since the reset restores the camera and run speed
// for one and the fuse and navigation agent for the other.
TEST(Lifecycle, ARespawnedFighterComesBackCleanFacingTheZone) {
    for (int who : {0, 3}) {
        arena_test::Options o;
        o.bombers = {3};
        TestArena a(o);
        a.startMatch();
        // The roster holds pointers, so the second index merely dereferences the chosen one.
        player& p = a.roster[who][0];
        a.frames(1);
        // The score must survive the reset. The values after it are all set wrong, so each check
        // below fails unless activation restores it.
        p.score = 7;
        p.stunned = true;
        p.canPunch = false;
        p.unstable = true;
        p.speed = 0;
        p.trailFx->emitting = false;
        a.follow->setEnabled(false);
        p.node().setActive(false);
        // Moved while inactive, so the facing must be worked out from the new place at the moment
        // of activation.
        p.node().setPosition({4, 0, 2});
        p.node().setActive(true);
        EXPECT_FALSE(p.stunned);
        EXPECT_TRUE(p.canPunch);
        EXPECT_TRUE(p.trailFx->emitting);
        EXPECT_TRUE(p.node().get<AnimationController>()->getBool("run"));
        EXPECT_EQ(p.node().get<RigidBody>()->velocity(), Vec3::zero());
        EXPECT_EQ(p.score, 7);
        const Vec3 f = p.node().forward();
        // From (4, 0, 2) the way to the centre is (-4, 0, -2), of length √20, which gives about
        // -0.894 and -0.447.
        EXPECT_NEAR(f.x, -4 / std::sqrt(20.0f), 1e-4);
        EXPECT_NEAR(f.z, -2 / std::sqrt(20.0f), 1e-4);
        EXPECT_NEAR(f.y, 0, 1e-5);
        if (who == 0) {
            EXPECT_TRUE(a.follow->enabled());
            EXPECT_EQ(p.speed, 5);
        } else {
            EXPECT_FALSE(p.unstable);
            EXPECT_TRUE(p.node().get<NavAgent>()->enabled());
        }
    }
}

TEST(Lifecycle, StopSetsWonOrLostWithoutClearingTheOther) {
    TestArena a;
    a.startMatch();
    a.frames(1);
    AnimationController& anim = *a.bot(1).node().get<AnimationController>();
    // Set before the call to show that stop(true) adds "won" and does not touch "lost".
    anim.setBool("lost", true);
    a.bot(1).stop(true);
    EXPECT_TRUE(anim.getBool("won"));
    EXPECT_TRUE(anim.getBool("lost"));
    EXPECT_FALSE(anim.getBool("run"));
    EXPECT_FALSE(a.bot(1).trailFx->emitting);
    EXPECT_FALSE(a.bot(1).node().get<NavAgent>()->enabled());
    a.human().stop(false);
    EXPECT_TRUE(a.human().node().get<AnimationController>()->getBool("lost"));
    EXPECT_FALSE(a.human().node().get<AnimationController>()->getBool("won"));
    EXPECT_EQ(a.human().speed, 0);
}

TEST(Lifecycle, AfterStopTheHumanNeitherRejoinsNorMovesNorTurns) {
    TestArena a;
    a.startMatch();
    a.frames(1);
    // Must come before stop: while the game counts as started, a fighter that is not active joins
    // on the next frame.
    a.gm->gameStarted = false; // as game over leaves it
    a.human().stop(false);
    const Quat q = a.human().node().rotation();
    const Vec3 p = a.human().node().position();
    // A held pointer and a full sideways axis are input that would turn and move a playing human,
    // so standing still proves something.
    a.runtime().input().setPointerHeld(true);
    a.runtime().input().setAxes(1, 0);
    a.run(0.5);
    EXPECT_FALSE(a.human().active);
    EXPECT_EQ(a.human().node().rotation(), q);
    EXPECT_LT(horizontalDistance(a.human().node().position(), p), 1e-3f);
}

TEST(Lifecycle, BonesLoseTheirTiltAboutXOnly) {
    TestArena a;
    SceneNode& bone = a.node("bone", &a.human().node());
    // The bone is added before finish, then handed to the human, whose frame update straightens
    // it.
    a.finish();
    a.human().bones = {&bone};
    bone.setEulerAngles({30, 40, 50});
    // One frame sets the x angle to 0 and must keep 40 and 50 on the other axes.
    a.frames(1);
    const Vec3 e = bone.eulerAngles();
    EXPECT_NEAR(e.x, 0, 1e-2);
    EXPECT_NEAR(e.y, 40, 1e-2);
    EXPECT_NEAR(e.z, 50, 1e-2);

    a.human().keepBonesStraight = false;
    // The frame before has flattened the bone, so the tilt is set again to show that it stays when
    // the flag is off.
    bone.setEulerAngles({30, 40, 50});
    a.frames(1);
    EXPECT_NEAR(bone.eulerAngles().x, 30, 1e-2);
}

} // namespace
