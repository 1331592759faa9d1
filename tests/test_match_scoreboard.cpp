// The live scoreboard: stable order by score, card texts and sibling order, the crown.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::TestArena;

namespace {

// Reads the order as displayed: it walks the board's children from first to last and turns each
// card back into its roster index. Children that are no fighter's card are skipped. A result
// starting with 3 means that the card of roster entry 3 is on top.
std::vector<int> cardOrder(TestArena& a) {
    std::vector<int> order;
    for (SceneNode* c : a.board->children())
        for (std::size_t i = 0; i < a.roster.size(); ++i)
            if (a.roster[i]->scoreCard == c) order.push_back(static_cast<int>(i));
    return order;
}

struct BoardCase {
    std::vector<int> scores; // by roster index
    std::vector<int> order;  // roster indices, top card first
};

class Scoreboard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(Scoreboard, SortsByScoreKeepingRosterOrderOnTies) {
    const BoardCase c = GetParam();
    TestArena a;
    a.startMatch();
    for (std::size_t i = 0; i < c.scores.size(); ++i)
        a.roster[i]->score = c.scores[i];
    a.frames(1);
    // Stops here on a mismatch, since the checks below take c.order as the real order.
    ASSERT_EQ(cardOrder(a), c.order);
    for (std::size_t k = 0; k < c.order.size(); ++k) {
        const player& p = *a.roster[c.order[k]];
        EXPECT_EQ(TestArena::text(*p.scoreCard, 0), std::to_string(k + 1) + ".");
        EXPECT_EQ(TestArena::text(*p.scoreCard, 2), "- " + std::to_string(p.score));
        EXPECT_EQ(p.crown->active(), k == 0);
        EXPECT_EQ(a.gm->scoreboard()[k], &p) << k;
        // Ranks count from 1. In the case with scores 0, 0, 2, 5, 2, 0, 5 the human stands at k =
        // 4 and so has rank 5, although three fighters share the score 0.
        EXPECT_EQ(a.gm->rankOf(p), static_cast<int>(k) + 1) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Board, Scoreboard,
    ::testing::Values(BoardCase{{0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}},
                      BoardCase{{3, 3, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}}, // a bot level with the human
                      BoardCase{{3, 4, 0, 0, 0, 0, 0}, {1, 0, 2, 3, 4, 5, 6}}, // strictly higher moves up
                      BoardCase{{0, 0, 2, 5, 2, 0, 5}, {3, 6, 2, 4, 0, 1, 5}},
                      BoardCase{{1, 2, 3, 4, 5, 6, 7}, {6, 5, 4, 3, 2, 1, 0}}));

TEST(Scoreboard, TiedBotsKeepRosterOrderWhateverCameBefore) {
    TestArena a;
    a.startMatch();
    // Puts bot 4 on top first. Sorting the previous standings stably would then leave 4 ahead of 2
    // once they are level, so each sort has to start from roster order.
    a.bot(4).score = 5;
    a.frames(1);
    a.bot(2).score = 5; // now level: roster order again puts 2 ahead of 4
    a.frames(1);
    const std::vector<int> order = cardOrder(a);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 4);
}

TEST(Scoreboard, ADeadLeaderKeepsItsPlaceAndCrown) {
    TestArena a;
    a.startMatch();
    a.bot(3).score = 9;
    // Switching the node off stands in for a death. The standings must go by score alone and not
    // drop inactive fighters.
    a.bot(3).node().setActive(false);
    a.frames(2);
    EXPECT_EQ(cardOrder(a)[0], 3);
    EXPECT_TRUE(a.bot(3).crown->active());
    EXPECT_EQ(TestArena::text(*a.bot(3).scoreCard, 2), "- 9");
}

TEST(Scoreboard, CardsStayInSetUpOrderBeforeTheMatch) {
    TestArena a;
    // Brings the fighters in without starting the match, so the score of 7 below must move neither
    // the card nor the rank: bot 5 keeps rank 6, its roster index plus one.
    a.bringIn();
    a.bot(5).score = 7;
    a.frames(3);
    EXPECT_EQ(cardOrder(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(TestArena::text(*a.bot(5).scoreCard, 2), "- 0");
    EXPECT_EQ(a.gm->scoreboard(), a.gm->players) << "the standings follow the cards";
    EXPECT_EQ(a.gm->rankOf(a.bot(5)), 6);
}

} // namespace
