// The simulated matchmaking, step by step.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::TestArena;

namespace {

// Adds the active flags as 0 or 1, so the result is the number of bots now shown in the scene.
int activeBots(TestArena& a) {
    int n = 0;
    for (SceneNode* b : a.gm->bots)
        n += b->active();
    return n;
}

TEST(MatchMaking, TheSearchFrameSwapsPanelsAndCountsOne) {
    TestArena a;
    a.frames(1);
    // Read before the search, so the check two frames later shows that the camera has left this
    // spot.
    const Vec3 camStart = a.camera->position();
    a.gm->searchMatch();
    EXPECT_FALSE(a.gm->menuPanel->active());
    EXPECT_TRUE(a.gm->matchMakingPanel->active());
    EXPECT_FALSE(a.gm->gameTitle->active());
    EXPECT_EQ(a.gm->playerCountLabel->text, "1/5");
    EXPECT_EQ(activeBots(a), 0);
    a.frames(2);
    EXPECT_NE(a.camera->position(), camStart);
    a.run(0.5);
    EXPECT_LT(distance(a.camera->position(), a.gm->matchMakingcamPos), 1e-3f);
}

TEST(MatchMaking, LabelsAndBotsAdvanceTogether) {
    TestArena a;
    a.frames(1);
    a.gm->searchMatch();
    // Each label change brings exactly one more bot, the last two only with the zone.
    const std::vector<std::pair<std::string, int>> steps{{"1/5", 0}, {"2/5", 1}, {"3/5", 2},
                                                         {"4/5", 3}, {"5/5", 4}, {"Starting game..", 5}};
    // Index of the next expected step. A label that stays up for many frames matches once, because
    // the index has moved on, and a skipped label leaves the index short of the final size check.
    std::size_t seen = 0;
    double lastChange = a.scene().time();
    std::vector<double> waits;
    // The 10 second cap ends the loop if the zone does not appear, and the checks below then
    // report it.
    while (!a.zoneNode->active() && a.scene().time() < 10) {
        const std::string label = a.gm->playerCountLabel->text;
        if (seen < steps.size() && label == steps[seen].first) {
            EXPECT_EQ(activeBots(a), steps[seen].second) << label;
            // The first label is not timed, since no change came before it. Five waits are
            // recorded, from "1/5" to "2/5" up to "5/5" to "Starting game..".
            if (seen > 0) waits.push_back(a.scene().time() - lastChange);
            lastChange = a.scene().time();
            ++seen;
        }
        EXPECT_FALSE(a.gm->gamePanel->active());
        a.scene().frame(0.01f);
    }
    EXPECT_EQ(seen, steps.size());
    EXPECT_EQ(activeBots(a), 6);
    EXPECT_FALSE(a.gm->matchMakingPanel->active());
    EXPECT_TRUE(a.gm->gamePanel->active());
    EXPECT_EQ(a.gm->playerCountLabel->text, "Starting game..");
    for (double w : waits) {
        EXPECT_GE(w, 0.4 - 1e-6);
        // A change is noticed only after a whole 0.01 s frame, so a wait of 0.8 can read as up to
        // 0.81.
        EXPECT_LE(w, 0.8 + 0.011);
    }
}

TEST(MatchMaking, TakesBetweenTwoPointNineAndFivePointSevenSeconds) {
    for (int seed : {1, 2, 3, 4, 5}) {
        TestArena a;
        a.runtime().random().setSeed(seed);
        a.frames(1);
        const double start = a.scene().time();
        a.gm->searchMatch();
        while (!a.zoneNode->active() && a.scene().time() < 10)
            a.scene().frame(0.01f);
        // Takes off the frame in which the zone appeared, which dates the event to the start of
        // that frame.
        const double took = a.scene().time() - 0.01 - start;
        EXPECT_GE(took, 2.9 - 1e-6) << "seed " << seed;
        // Waits end on frame boundaries and so run slightly long. The slack of 0.08 is eight
        // frames of 0.01.
        EXPECT_LE(took, 5.7 + 0.08) << "seed " << seed;
    }
}

TEST(MatchMaking, FollowingStartsOnlyWhenTheSecondCameraMoveEnds) {
    TestArena a;
    a.frames(1);
    a.gm->searchMatch();
    while (!a.gm->gamePanel->active())
        a.scene().frame(0.01f);
    // Brackets the end of the move: following is still off 0.45 s after the game panel shows and
    // on by 0.55 s.
    a.run(0.45, 0.01f);
    EXPECT_FALSE(a.follow->enabled());
    a.run(0.1, 0.01f);
    EXPECT_TRUE(a.follow->enabled());
    EXPECT_LT(distance(a.camera->position(), a.gm->inGameCamPos), 1e-3f);
}

TEST(MatchMaking, NothingRunsUntilStartGame) {
    TestArena a;
    a.frames(1);
    a.gm->searchMatch();
    // Longer than the slowest search of 5.7 s plus the camera move of about half a second, so
    // whatever still stands idle is waiting for startGame.
    a.run(7);
    EXPECT_FLOAT_EQ(a.gm->timer, 90);
    // This is the fighter's own flag, not the active() of a scene node that activeBots counts.
    for (player* p : a.roster)
        EXPECT_FALSE(p->active);
    a.gm->startGame();
    a.frames(1);
    for (player* p : a.roster)
        EXPECT_TRUE(p->active);
}

} // namespace
