// Game over: stopping the fighters, the results and the human's place.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::Options;
using arena_test::TestArena;

namespace {

// Plays matches to their end and checks the standings, the result cards, the winner and the panel.
// Most tests set scores, run a frame so that the scoreboard sorts them, then call this helper. It
// needs two frames: the first takes the timer from 0.01 to -0.01 and updates the scoreboard once
// more, the second finds the time spent and starts game over. Scores changed between those two
// frames still count, which is why some tests step them by hand.
void endMatch(TestArena& a) {
    a.gm->timer = 0.01f;
    a.frames(2);
}

// Entry k of botScores belongs to bot k + 1, because the human is fighter 0 of the roster. The
// text is the place with its suffix, as the label ends.
struct PlaceCase {
    int humanScore;
    std::vector<int> botScores;
    const char* text;
};

class Place : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Place, TellsTheHumanItsPlaceWithTheOrdinal) {
    const PlaceCase c = GetParam();
    TestArena a;
    a.startMatch();
    a.frames(1);
    a.human().score = c.humanScore;
    for (std::size_t k = 0; k < c.botScores.size(); ++k)
        a.bot(static_cast<int>(k) + 1).score = c.botScores[k];
    a.frames(1); // the last scoreboard update
    endMatch(a);
    EXPECT_EQ(a.gm->gameOverPositionLabel->text, std::string("Congratulations !!! You Finished ") + c.text);
    // stoi stops at the first letter, so "3rd" gives 3 and the one text checks both the label and
    // the number.
    EXPECT_EQ(a.gm->humanPlace(), std::stoi(c.text));
    EXPECT_EQ(finishedText(a.gm->humanPlace()), a.gm->gameOverPositionLabel->text);
}

// The place is one more than the number of bots with a strictly higher score. With 4 against 5, 5,
// 4, 0, 0, 0 two bots are ahead and the tied one falls behind the human, which gives 3rd.
INSTANTIATE_TEST_SUITE_P(
    Results, Place,
    ::testing::Values(PlaceCase{0, {0, 0, 0, 0, 0, 0}, "1st"}, // the human wins every tie
                      PlaceCase{5, {5, 5, 5, 5, 5, 5}, "1st"}, PlaceCase{4, {5, 0, 0, 0, 0, 0}, "2nd"},
                      PlaceCase{4, {5, 5, 4, 0, 0, 0}, "3rd"}, PlaceCase{1, {5, 5, 5, 0, 0, 0}, "4th"},
                      PlaceCase{1, {5, 5, 5, 5, 0, 0}, "5th"}, PlaceCase{1, {5, 5, 5, 5, 5, 0}, "6th"},
                      PlaceCase{1, {5, 5, 5, 5, 5, 5}, "7th"}));

// 11 to 13 take "th" in spite of their last digit, and so do 111 to 113, while 21 and 101 go back
// to "st". Zero and negative places have no suffix, so -21 gives an empty text and not "st".
TEST(GameOver, OrdinalSuffixOfEveryKindOfPlace) {
    const struct {
        int place;
        const char* suffix;
    } cases[] = {{1, "st"},   {2, "nd"},    {3, "rd"},   {4, "th"},   {6, "th"},   {7, "th"},   {10, "th"},
                 {11, "th"},  {12, "th"},   {13, "th"},  {14, "th"},  {21, "st"},  {22, "nd"},  {23, "rd"},
                 {24, "th"},  {100, "th"},  {101, "st"}, {102, "nd"}, {111, "th"}, {112, "th"}, {113, "th"},
                 {121, "st"}, {1001, "st"}, {0, ""},     {-1, ""},    {-21, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ordinalSuffix(c.place), c.suffix) << c.place;
}

TEST(GameOver, StopsEveryFighterTheLeaderWinsAndTheCameraFliesToIt) {
    TestArena a;
    a.startMatch();
    a.bot(2).score = 6;
    a.frames(1);
    endMatch(a);
    EXPECT_FALSE(a.gm->gameStarted);
    // Exactly one fighter may have won set, the leader at roster index 2, and the others must have
    // lost set. Checking both flags on each fighter catches one that was left with neither.
    for (std::size_t i = 0; i < a.roster.size(); ++i) {
        const player& p = *a.roster[i];
        const AnimationController& anim = *p.node().get<AnimationController>();
        EXPECT_FALSE(p.active);
        EXPECT_FALSE(anim.getBool("run"));
        EXPECT_EQ(anim.getBool("won"), i == 2) << i;
        EXPECT_EQ(anim.getBool("lost"), i != 2) << i;
    }
    EXPECT_EQ(a.follow->target, &a.bot(2).node());
    // One stop per fighter, seven in all: a second pass of game over would raise the count.
    EXPECT_EQ(a.count(TraceEvent::Stop), 7);
}

TEST(GameOver, ResultCardsListEveryFighterInScoreboardOrder) {
    TestArena a;
    a.startMatch();
    a.bot(1).score = 2;
    a.bot(4).score = 8;
    a.frames(1);
    // Until game over the results are empty and the human's place is 0, which is not a valid
    // place.
    EXPECT_TRUE(a.gm->results().empty()) << "no results while the match runs";
    EXPECT_EQ(a.gm->humanPlace(), 0);
    endMatch(a);
    // Bot 4 has 8 and bot 1 has 2. The rest are tied at 0 and keep roster order, so the human
    // comes first among them, in third place.
    const std::vector<int> order{4, 1, 0, 2, 3, 5, 6};
    for (std::size_t k = 0; k < order.size(); ++k) {
        const player& f = *a.roster[order[k]];
        const SceneNode& card = *a.gm->gameOverScoreCard[k];
        EXPECT_EQ(TestArena::text(card, 0), std::to_string(k + 1) + ".");
        EXPECT_EQ(TestArena::text(card, 1), f.playerName->text);
        EXPECT_EQ(TestArena::text(card, 2), "- " + std::to_string(f.score));
        // The result card takes the colour of the fighter's own scoreboard card, so a player can
        // be recognised on both.
        EXPECT_EQ(card.get<Image>()->color, f.scoreCard->get<Image>()->color);
    }
    EXPECT_EQ(a.gm->humanPlace(), 3);

    // The standings the results give keep the scores the clock ran out on.
    a.bot(1).score = 20; // a knock-out landing after the game over
    // Bot 1 now has a live score of 20, but its result must stay at 2 and its rank at second: the
    // standings hold their own scores and are not sorted again after the match.
    a.frames(3);
    const std::vector<int> scores{8, 2, 0, 0, 0, 0, 0};
    ASSERT_EQ(a.gm->results().size(), order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const player& f = *a.roster[order[k]];
        EXPECT_EQ(a.gm->results()[k].fighter, &f) << k;
        EXPECT_EQ(a.gm->results()[k].score, scores[k]) << k;
        EXPECT_EQ(a.gm->rankOf(f), static_cast<int>(k) + 1) << "the scoreboard keeps its last order";
    }
}

TEST(GameOver, ScoresThatChangedSinceTheLastScoreboardUpdateAreSortedAgain) {
    TestArena a;
    a.startMatch();
    a.bot(2).score = 10;
    a.bot(5).score = 9;
    a.frames(1);          // the scoreboard ranks bot 2 above bot 5
    a.bot(5).score = 11;  // a knock-out between that update and the clock running out
    a.human().score = 10; // ties keep roster order: the human before bot 2
    a.gm->timer = 0.01f;
    a.frames(1); // the clock shows 0:00 and the scoreboard sorts bot 5 first
    a.bot(5).score = 12;
    a.bot(2).score = 13; // the last frame reorders them once more
    a.frames(1);         // game over
    ASSERT_FALSE(a.gm->gameStarted);
    // The final scores are 13 for bot 2, 12 for bot 5 and 10 for the human, with the others at 0
    // in roster order. The frame before had bot 5 in front with 11.
    const std::vector<int> order{2, 5, 0, 1, 3, 4, 6};
    for (std::size_t k = 0; k < order.size(); ++k) {
        const SceneNode& card = *a.gm->gameOverScoreCard[k];
        EXPECT_EQ(TestArena::text(card, 0), std::to_string(k + 1) + ".") << k;
        EXPECT_EQ(TestArena::text(card, 1), a.roster[order[k]]->playerName->text) << k;
        EXPECT_EQ(TestArena::text(card, 2), "- " + std::to_string(a.roster[order[k]]->score)) << k;
    }
    EXPECT_EQ(a.gm->gameOverPositionLabel->text, "Congratulations !!! You Finished 3rd");
    EXPECT_EQ(a.follow->target, &a.bot(2).node()) << "the camera flies to the winner of the results";
    EXPECT_TRUE(a.bot(2).node().get<AnimationController>()->getBool("won"));
    // The crown must follow the last sort as well, moving from bot 5, which led one frame earlier,
    // to bot 2.
    EXPECT_TRUE(a.bot(2).crown->active());
    EXPECT_FALSE(a.bot(5).crown->active());
}

TEST(GameOver, ADeadFighterIsStillListedAndStopped) {
    TestArena a;
    a.startMatch();
    a.bot(3).score = 4;
    a.frames(1);
    // Sets up by hand a fighter that is out of play, inactive and far below the arena, with its
    // respawn still pending when the match ends.
    a.bot(3).node().setActive(false);
    a.bot(3).node().setPosition({0, -100, 0});
    a.gm->startRoutine(a.gm->respawn(&a.bot(3).node(), 3));
    endMatch(a);
    EXPECT_EQ(TestArena::text(*a.gm->gameOverScoreCard[0], 1), a.bot(3).playerName->text);
    EXPECT_FALSE(a.bot(3).active);
    EXPECT_TRUE(a.bot(3).node().get<AnimationController>()->getBool("won"));
    // The pending respawn gets time to go on after game over, and it must not bring the fighter
    // back.
    a.run(4);
    EXPECT_FALSE(a.bot(3).node().active()) << "not placed again after the match";
}

TEST(GameOver, ShowsTheResultsPanelOnceTwoSecondsLater) {
    TestArena a;
    a.startMatch();
    a.gm->timer = 0.01f;
    a.frames(1);
    // The time after one frame is the time at which the next begins, so this is the moment game
    // over starts, not the moment the clock reached zero.
    const double end = a.scene().time(); // this frame starts game over
    a.frames(1);
    int shows = 0;
    bool was = false;
    // Counts changes from hidden to shown, not frames in which the panel is visible. The loop runs
    // well past the expected two seconds so that a second showing would be counted too.
    while (a.scene().time() < end + 4) {
        const bool now = a.gm->gameOverPanel->active();
        if (now && !was) {
            ++shows;
            // The panel seen now was shown by the previous frame, which began 0.02 earlier. The
            // tolerance allows one frame of delay and a little rounding.
            EXPECT_NEAR(a.scene().time() - 0.02 - end, 2.0, 0.021);
            EXPECT_FALSE(a.gm->gamePanel->active());
        }
        was = now;
        a.scene().frame(0.02f);
    }
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(a.count(TraceEvent::ResultsShown), 1);
}

TEST(GameOver, AClockAtZeroFromTheStartIsSortedAtGameOver) {
    Options o;
    o.timer = 0;
    TestArena a(o);
    a.startMatch();
    a.bot(2).score = 3; // the scoreboard never ran: game over sorts for the first time
    // One frame is enough here, because the clock is already spent when the frame begins and game
    // over starts at once.
    a.frames(1);
    EXPECT_FALSE(a.gm->gameStarted);
    EXPECT_EQ(TestArena::text(*a.gm->gameOverScoreCard[0], 1), a.bot(2).playerName->text);
    // The human and bot 1 are tied at 0, and roster order puts the human first even in this single
    // sort.
    EXPECT_EQ(TestArena::text(*a.gm->gameOverScoreCard[1], 1), a.human().playerName->text);
    EXPECT_EQ(TestArena::text(*a.gm->gameOverScoreCard[2], 1), a.bot(1).playerName->text);
    EXPECT_EQ(a.gm->gameOverPositionLabel->text, "Congratulations !!! You Finished 2nd");
    EXPECT_TRUE(a.bot(2).node().get<AnimationController>()->getBool("won"));
}

TEST(GameOver, FewerResultCardsThanFightersWritesTheCardsThereAre) {
    Options o;
    o.resultCards = 3;
    TestArena a(o);
    a.startMatch();
    for (int k = 1; k <= 6; ++k)
        a.bot(k).score = 10 + k;
    // The bots hold 11 to 16, so the three cards go to bots 6, 5 and 4. The human, with 0, has no
    // card, yet its place must still come out as 7th from the full standings.
    a.frames(1);
    endMatch(a);
    EXPECT_EQ(TestArena::text(*a.gm->gameOverScoreCard[0], 1), a.bot(6).playerName->text);
    EXPECT_EQ(TestArena::text(*a.gm->gameOverScoreCard[2], 1), a.bot(4).playerName->text);
    EXPECT_EQ(a.gm->gameOverPositionLabel->text, "Congratulations !!! You Finished 7th");
    // Running short of cards must not stop game over from going on to show the panel.
    a.run(3);
    EXPECT_TRUE(a.gm->gameOverPanel->active());
}

TEST(GameOver, StopsABotThatMatchmakingNeverBroughtIn) {
    TestArena a;
    a.frames(1);
    // Calling startGame directly skips the step that brings the bots in, so game over has to stop
    // fighters whose own set-up has not run.
    a.gm->startGame(); // the bots are still inactive and never set up
    a.gm->timer = 0.01f;
    a.frames(2);
    for (player* p : a.roster)
        EXPECT_FALSE(p->active);
    // All scores are 0, so the tie goes to the human and bot 1 counts among the losers although it
    // is inactive. Its NavAgent must be off as well.
    EXPECT_TRUE(a.bot(1).node().get<AnimationController>()->getBool("lost"));
    EXPECT_FALSE(a.bot(1).node().get<NavAgent>()->enabled());
}

} // namespace
