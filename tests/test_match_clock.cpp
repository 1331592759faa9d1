// The match clock: its text, its red switch, the hand-off to game over.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::TestArena;

namespace {

// Checks the match clock by setting the manager's timer directly, running single frames of a
// TestArena and reading the label, its colour, the zone flags and the score cards. The timer has
// to be set after the match has started and before the frame under test. A case gives the timer
// before the frame, the length of the frame and the text expected after it.
struct ClockCase {
    float before;
    float dt;
    const char* text;
};

class ClockText : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockText, ShowsMinutesAndTwoDigitSecondsOfTheDecrementedClock) {
    const ClockCase c = GetParam();
    TestArena a;
    a.startMatch();
    a.gm->timer = c.before;
    // One frame takes dt off the timer and then writes the label. Fractions are dropped, not
    // rounded: 120 less a sixtieth is about 119.98 and reads 1:59. A timer below zero still reads
    // 0:00.
    a.scene().frame(c.dt);
    EXPECT_EQ(a.gm->timerLabel->text, c.text) << "timer " << c.before << " - " << c.dt;
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockText,
                         ::testing::Values(ClockCase{125.72f, 0.02f, "2:05"}, // 125.7
                                           ClockCase{60.01f, 0.02f, "0:59"},  // 59.99
                                           ClockCase{600.02f, 0.02f, "10:00"},
                                           ClockCase{120, 1.0f / 60, "1:59"},
                                           ClockCase{0.99f, 0.02f, "0:00"}, // 0.97
                                           ClockCase{0.01f, 0.02f, "0:00"}, // -0.01
                                           ClockCase{0.3f, 0.8f, "0:00"})); // -0.5

TEST(Clock, TurnsRedInTheFirstFrameThatStartsBelowTen) {
    TestArena a;
    a.startMatch();
    const Rgba scene = a.gm->timerLabel->color;
    a.gm->timer = 10.0f;
    // This frame starts at 10 and ends at 9.98 without a change of colour; the next starts at 9.98
    // and turns red.
    a.scene().frame(0.02f);
    EXPECT_EQ(a.gm->timerLabel->color, scene) << "a frame starting at exactly 10 keeps the colour";
    a.scene().frame(0.02f);
    EXPECT_EQ(a.gm->timerLabel->color, Rgba::red());
}

TEST(Clock, DoesNotRunBeforeStartGame) {
    TestArena a;
    a.bringIn();
    // The fighters are in but startGame has not been called, so the timer must keep its full 90.
    a.run(1);
    EXPECT_FLOAT_EQ(a.gm->timer, 90);
    EXPECT_EQ(a.gm->timerLabel->text, "1:30");
    EXPECT_EQ(TestArena::text(*a.human().scoreCard, 0), "1.");
}

TEST(Clock, ZoneFlagsFollowTheListInEveryState) {
    TestArena a;
    a.frames(1);
    // The bot is listed before the human to show that the order of the list does not matter; they
    // are roster entries 2 and 0.
    a.gm->playersInZone = {&a.bot(2).node(), &a.human().node()};
    a.frames(1);
    for (std::size_t i = 0; i < a.roster.size(); ++i)
        EXPECT_EQ(a.roster[i]->isInZone, i == 0 || i == 2) << "fighter " << i;
    a.gm->playersInZone.clear();
    a.frames(1);
    EXPECT_FALSE(a.human().isInZone);
}

TEST(Clock, RunningOutStartsGameOverOnceWithoutAFurtherDecrement) {
    TestArena a;
    a.startMatch();
    a.gm->timer = 0.01f;
    // This frame takes the timer from 0.01 to -0.01 and the match still runs. The next one finds
    // it spent and starts game over, leaving the value as it is.
    a.scene().frame(0.02f);
    EXPECT_EQ(a.gm->timerLabel->text, "0:00");
    const float left = a.gm->timer;
    a.bot(1).score = 3;
    a.scene().frame(0.02f);
    EXPECT_FALSE(a.gm->gameStarted);
    EXPECT_FLOAT_EQ(a.gm->timer, left);
    EXPECT_EQ(a.gm->timerLabel->text, "0:00");
    // Only game over sorts the board once more, for the results.
    EXPECT_EQ(TestArena::text(*a.bot(1).scoreCard, 0), "1.");
    a.bot(1).score = 7;
    a.run(1);
    EXPECT_EQ(TestArena::text(*a.bot(1).scoreCard, 2), "- 3") << "the board stays as game over left it";
    EXPECT_EQ(a.count(TraceEvent::GameOver), 1);
}

TEST(Clock, StartGameWhileRunningChangesNothing) {
    TestArena a;
    a.startMatch();
    a.frames(5);
    const float t = a.gm->timer;
    // A second call must not wind the timer back to its starting value.
    a.gm->startGame();
    EXPECT_TRUE(a.gm->gameStarted);
    EXPECT_FLOAT_EQ(a.gm->timer, t);
}

} // namespace
