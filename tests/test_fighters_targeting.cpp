// Bot targeting: the nearest opponent in the zone, waypoints, the chase range, ties.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::TestArena;

namespace {

// Bot 1 running; every other fighter parked inactive where a test puts it (still a candidate).
struct Targeting : ::testing::Test {
    TestArena a;
    player& bot = a.bot(1);
    void SetUp() override {
        a.isolate({&bot});
        place(bot, {0, 0, 0});
        a.pin(bot.node(), {0, 0, 0});
    }
    void place(player& p, Vec3 at) { p.node().setPosition(at); }
    SceneNode* targetAfterAFrame() {
        a.frames(1);
        return bot.target;
    }
};

TEST_F(Targeting, InTheZoneChasesTheNearestOpponentInsideAtAnyDistance) {
    place(a.human(), {1, 0, 0}); // nearer, but outside the zone
    place(a.bot(2), {6, 0, 0});
    place(a.bot(3), {0, 0, 4});
    a.gm->playersInZone = {&a.bot(2).node(), &bot.node(), &a.bot(3).node()};
    EXPECT_EQ(targetAfterAFrame(), &a.bot(3).node());
}

TEST_F(Targeting, AloneInTheZoneDrawsAWaypointEveryFrame) {
    a.gm->playersInZone = {&bot.node()};
    const auto& points = a.zoneNode->get<zone>()->wayPoints;
    std::set<SceneNode*> seen;
    for (int i = 0; i < 40; ++i) {
        SceneNode* t = targetAfterAFrame();
        ASSERT_NE(std::find(points.begin(), points.end(), t), points.end());
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), points.size());
}

TEST_F(Targeting, InsideDependsOnTheListNotOnTheFlag) {
    place(a.bot(2), {2, 0, 0});
    a.gm->playersInZone = {&a.bot(2).node()}; // the bot itself is not listed
    bot.isInZone = true;
    EXPECT_EQ(targetAfterAFrame(), &a.bot(2).node()) << "outside: nearest opponent anywhere";
}

struct RangeCase {
    float distance;
    bool chases;
};

class ChaseRange : public Targeting, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ChaseRange, OutsideTheZoneChasesWithinRangeElseHeadsForTheZone) {
    const RangeCase c = GetParam();
    a.zoneNode->setPosition({-3, 0, 0});
    place(a.human(), {0, 0, c.distance});
    for (int k = 2; k <= 6; ++k)
        place(a.bot(k), {0, 0, 50});
    SceneNode* t = targetAfterAFrame();
    EXPECT_EQ(t, c.chases ? &a.human().node() : a.zoneNode) << "at " << c.distance;
}

INSTANTIATE_TEST_SUITE_P(Range, ChaseRange,
                         ::testing::Values(RangeCase{4, true}, RangeCase{5, true}, // exactly the range
                                           RangeCase{5.01f, false}, RangeCase{20, false}));

TEST_F(Targeting, TiesGoToTheEarlierCandidate) {
    // Outside: roster order; the human and bot 4 at the same distance.
    place(a.bot(4), {3, 0, 0});
    place(a.human(), {-3, 0, 0});
    for (int k : {2, 3, 5, 6})
        place(a.bot(k), {0, 0, 40});
    EXPECT_EQ(targetAfterAFrame(), &a.human().node());

    // Inside: list order.
    a.gm->playersInZone = {&a.bot(4).node(), &bot.node(), &a.human().node()};
    EXPECT_EQ(targetAfterAFrame(), &a.bot(4).node());
}

TEST_F(Targeting, DeadAndParkedFightersAreCandidatesToo) {
    for (player* p : a.roster)
        if (p != &bot) place(*p, {0, -100, 0});
    place(a.bot(5), {0, -4, 0}); // parked below, within range
    EXPECT_EQ(targetAfterAFrame(), &a.bot(5).node());
}

TEST_F(Targeting, AStunnedBotSetsNoTarget) {
    a.gm->playersInZone = {&bot.node()};
    bot.startRoutine(bot.stun());
    bot.target = nullptr;
    a.frames(3);
    EXPECT_EQ(bot.target, nullptr);
    a.run(0.3);
    EXPECT_NE(bot.target, nullptr) << "targets again after recovering";
}

} // namespace

namespace {

// A stun that ends high in the air enables the agent off the mesh; the bot
// must walk again once it lands, not stand where it fell.
TEST(MidAirRecovery, ABotThatRecoversAboveTheFloorWalksOnceItLands) {
    TestArena a;
    player& bot = a.bot(1);
    a.isolate({&bot});
    bot.node().setPosition({5, 4, 0});
    bot.node().get<RigidBody>()->setVelocity(Vec3::zero());
    bot.startRoutine(bot.stun());
    a.run(0.3);
    ASSERT_FALSE(bot.stunned);
    EXPECT_GT(bot.node().position().y, 2.5f) << "the recovery happens in mid-air";
    a.run(1.2);
    EXPECT_NEAR(bot.node().position().y, 0, 0.1f) << "landed";
    const Vec3 landed = bot.node().position();
    a.run(1.5);
    EXPECT_TRUE(bot.node().get<NavAgent>()->isOnNavMesh());
    // Its target is the zone at the centre.
    EXPECT_LT(horizontalDistance(bot.node().position(), Vec3::zero()),
              horizontalDistance(landed, Vec3::zero()) - 2);
}

} // namespace
