// Punching, the attack cycle, stun and the knockout decision.
#include "support/TestArena.h"

#include <gtest/gtest.h>

#include <string>

using arena_test::TestArena;

namespace {

// Bots 1 (A) and 2 (B) running; everyone else parked out of play.
struct Punching : ::testing::Test {
    // Declared ahead of A and B because members initialise in declaration order and both
    // references are taken from this arena.
    TestArena a;
    player& A = a.bot(1);
    player& B = a.bot(2);
    void SetUp() override {
        a.isolate({&A, &B});
        A.node().setPosition({-4, 0, 0});
        A.node().setRotation(Quat::angleAxis(90, Vec3::up())); // facing +x
        B.node().setPosition({0, 0, 0});
    }
    // Gives a fighter's roster position in the form the trace fields hold, so the two can be
    // compared directly. A fighter that is not in the roster gives null, which matches no
    // position.
    Json index(const player& p) const {
        for (std::size_t i = 0; i < a.roster.size(); ++i)
            if (a.roster[i] == &p) return static_cast<int>(i);
        return nullptr;
    }
};

// No frame runs between the punch and the checks, so the shove, the stun and the switched-off
// agent must all come from within punch() itself, not from a later step of a routine.
TEST_F(Punching, ShovesAlongThePunchersFacingAndStunsAtOnce) {
    A.punch(&B.node());
    EXPECT_FALSE(A.canPunch);
    EXPECT_TRUE(A.node().get<AnimationController>()->getBool("attack"));
    EXPECT_EQ(B.puncher, &A.node());
    EXPECT_TRUE(B.stunned);
    EXPECT_FALSE(B.trailFx->emitting);
    EXPECT_FALSE(B.canPunch);
    EXPECT_FALSE(B.node().get<NavAgent>()->enabled());
    const Vec3 v = B.node().get<RigidBody>()->velocity();
    // A faces +x, so the shove of 12 lies wholly on x. The small tolerance absorbs the rounding of
    // the quaternion that turned A by 90 degrees.
    EXPECT_NEAR(v.x, 12, 1e-4);
    EXPECT_NEAR(v.y, 0, 1e-4);
    EXPECT_NEAR(v.z, 0, 1e-4);
    const auto punches = a.named(TraceEvent::Punch);
    ASSERT_EQ(punches.size(), 1u);
    EXPECT_EQ(punches[0].fields["by"], index(A));
    EXPECT_EQ(punches[0].fields["victim"], index(B));
}

TEST_F(Punching, TheAttackCycleShowsTheEffectFromATenthToThirtyFiveHundredths) {
    A.punch(&B.node());
    a.pin(B.node(), {0, 0, 0});
    const double start = a.scene().time();
    bool shown = false;
    // The one-second cap ends the loop if canPunch stays false, so a stuck cycle fails the checks
    // below instead of hanging the run.
    while (!A.canPunch && a.scene().time() - start < 1) {
        a.scene().frame(0.01f);
        const double t = a.scene().time() - start; // the frame just run started at t - 0.01
        // The flag limits the timing check to the first frame that has the effect up; later frames
        // of the same cycle would be past a tenth.
        if (A.punchFx->active() && !shown) {
            shown = true;
            // An effect switched on by the frame that began at 0.10 is seen with the clock at
            // 0.11, so one frame is taken off. The tolerance allows one frame of 0.01 and some
            // rounding.
            EXPECT_NEAR(t - 0.01, 0.1, 0.011);
            EXPECT_FALSE(A.keepBonesStraight);
        }
    }
    EXPECT_TRUE(shown);
    // Again one frame is taken off the clock. The tolerance is two frames here, as the start of
    // the effect and the end of the cycle can each slip by one.
    EXPECT_NEAR(a.scene().time() - 0.01 - start, 0.35, 0.021);
    EXPECT_FALSE(A.punchFx->active());
    EXPECT_TRUE(A.keepBonesStraight);
    EXPECT_FALSE(A.node().get<AnimationController>()->getBool("attack"));
}

// The name becomes the test's suffix, so GoogleTest needs it unique and made of letters, digits
// and underscores. The position is where the end of the stun should find B.
struct EndCase {
    const char* name;
    Vec3 at;
    bool knockedOut;
};

// Punching already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class StunEnd : public Punching, public ::testing::WithParamInterface<EndCase> {};

// The distance is taken over x and z. (5, 7, 5) is 7.07 across the floor and recovers, though it
// is 9.95 from the centre in 3-D; (6, 5, 6) is 8.49 across and is knocked out. Exactly 8 counts as
// out.
TEST_P(StunEnd, KnocksOutAtEightOrMoreHorizontallyElseRecovers) {
    const EndCase c = GetParam();
    A.punch(&B.node());
    // The punch has just set B moving at 12 units a second, so without this B would have left the
    // tested spot before the stun ended.
    a.pin(B.node(), c.at);
    a.run(0.3);
    if (c.knockedOut) {
        ASSERT_EQ(a.count(TraceEvent::Knockout), 1);
        EXPECT_EQ(a.named(TraceEvent::Knockout)[0].fields["credited"], index(A));
        EXPECT_EQ(A.score, 4);
        // The knockout uses up the puncher, so a further knockout without a new punch has nobody
        // to credit.
        EXPECT_EQ(B.puncher, nullptr);
        EXPECT_TRUE(B.stunned);
        EXPECT_EQ(a.count(TraceEvent::Death), 1);
    } else {
        EXPECT_EQ(a.count(TraceEvent::Knockout), 0);
        EXPECT_EQ(a.count(TraceEvent::Recover), 1);
        EXPECT_FALSE(B.stunned);
        EXPECT_TRUE(B.trailFx->emitting);
        EXPECT_TRUE(B.canPunch);
        EXPECT_EQ(B.puncher, &A.node()) << "recovery keeps the puncher";
    }
}

// Only the distance across the floor counts: a fighter high above the floor
// inside the line recovers however far it is from the centre in 3-D.
INSTANTIATE_TEST_SUITE_P(Knockout, StunEnd,
                         ::testing::Values(EndCase{"onTheLine", {8, 0, 0}, true},
                                           EndCase{"justInside", {7.99f, 0, 0}, false},
                                           EndCase{"belowTheFloorOnTheLine", {0, -0.5f, -8}, true},
                                           EndCase{"highUpWithinEight", {3, 6, 3}, false},
                                           EndCase{"highUpInsideButTenAwayIn3D", {5, 7, 5}, false},
                                           EndCase{"highUpOutside", {6, 5, 6}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Punching, RecoveryZeroesTheVelocityInTheAirToo) {
    A.punch(&B.node());
    a.pin(B.node(), {2, 5, 0});
    // Stops on the very frame that records the recovery. More frames would let gravity build up
    // speed again and spoil the exact comparison with zero.
    while (a.count(TraceEvent::Recover) == 0)
        a.scene().frame(0.01f);
    EXPECT_EQ(B.node().get<RigidBody>()->velocity(), Vec3::zero());
}

TEST_F(Punching, ThePuncherOutlivesRecoveryAndIsClearedByTheCreditedKnockout) {
    A.punch(&B.node());
    a.pin(B.node(), {2, 0, 0});
    a.run(0.3); // recovered
    ASSERT_FALSE(B.stunned);
    a.pin(B.node(), {9, 0, 0});
    B.startRoutine(B.stun()); // a stun that is not a punch, a blast's for instance
    // Sets the two stuns a tenth of a second apart, so the second ends after the first knockout
    // has already cleared the puncher.
    a.run(0.1);
    B.startRoutine(B.stun()); // a second one ending on the falling fighter
    a.run(0.3);
    const auto ko = a.named(TraceEvent::Knockout);
    ASSERT_EQ(ko.size(), 2u);
    EXPECT_EQ(ko[0].fields["credited"], index(A));
    EXPECT_TRUE(ko[1].fields["credited"].is_null());
    // Two knockouts but four points, not eight: the second had no puncher left to pay.
    EXPECT_EQ(A.score, 4);
    EXPECT_EQ(a.count(TraceEvent::Death), 2);
    a.run(0.6);
    EXPECT_FALSE(B.node().active());
    EXPECT_EQ(a.count(TraceEvent::Respawn), 1) << "the second death stopped with the deactivation";
}

TEST_F(Punching, AKnockoutWithNoPuncherCreditsNobodyButStillKills) {
    a.pin(B.node(), {8.5f, 0, 0});
    B.startRoutine(B.stun());
    a.run(0.3);
    ASSERT_EQ(a.count(TraceEvent::Knockout), 1);
    EXPECT_TRUE(a.named(TraceEvent::Knockout)[0].fields["credited"].is_null());
    EXPECT_EQ(a.count(TraceEvent::Death), 1);
    EXPECT_EQ(A.score, 0);
}

TEST_F(Punching, ADeadPuncherStillGetsItsKnockout) {
    A.punch(&B.node());
    // A leaves play between its punch and the end of B's stun. The credit travels through
    // B.puncher, so it must not depend on A still being active.
    TestArena::park(A);
    a.pin(B.node(), {8.5f, 0, 0});
    a.run(0.3);
    EXPECT_EQ(A.score, 4);
}

TEST_F(Punching, OnePunchPerCycle) {
    player& C = a.bot(3);
    // The set-up parked bot 3, so it is brought back before it can serve as a second victim.
    C.node().setActive(true);
    C.node().setPosition({0, 0, 3});
    A.punch(&B.node());
    // Comes in the same frame as the first punch, when A.canPunch is already false, so it must
    // leave neither a stun nor a trace event.
    A.punch(&C.node());
    EXPECT_FALSE(C.stunned);
    EXPECT_EQ(a.count(TraceEvent::Punch), 1);
}

TEST_F(Punching, AStunnedHumanStillPunchesAStunnedBotDoesNot) {
    // A bot's stun takes away canPunch, which is what blocks the next line. The human's stun,
    // further down, sets its speed to 0 but leaves canPunch true.
    A.startRoutine(A.stun());
    A.punch(&B.node());
    EXPECT_FALSE(B.stunned);

    player& human = a.human();
    human.node().setActive(true);
    human.node().setPosition({0, 0, -3});
    human.startRoutine(human.stun());
    EXPECT_EQ(human.speed, 0);
    EXPECT_TRUE(human.canPunch);
    human.punch(&B.node());
    EXPECT_TRUE(B.stunned);
    EXPECT_EQ(B.puncher, &human.node());
}

TEST(PunchContact, AnOpponentStayingInTheTriggerIsPunchedBeforeTheMatchToo) {
    TestArena a;
    a.bringIn();
    a.frames(1);
    player& A = a.bot(1);
    player& B = a.bot(2);
    for (player* p : a.roster)
        if (p != &A && p != &B) p->node().setActive(false);
    // B stands right in front of A's hand.
    A.node().setPosition({0, 0, 0});
    // Identity faces +z, which puts B, at z 1.3, straight ahead. Nothing here calls punch(); the
    // hit has to come from the contact itself.
    A.node().setRotation(Quat::identity());
    B.node().setPosition({0, 0, 1.3f});
    // Turned away so that B's own hand does not meet A, which would make the first recorded punch
    // uncertain.
    B.node().setRotation(Quat::identity()); // facing away from A
    a.frames(3);
    ASSERT_GE(a.count(TraceEvent::Punch), 1);
    EXPECT_EQ(a.named(TraceEvent::Punch)[0].fields["by"], 1);
    EXPECT_EQ(a.named(TraceEvent::Punch)[0].fields["victim"], 2);
    EXPECT_FALSE(a.gm->gameStarted);
}

} // namespace
