// The player name that outlives scenes, and restarting into a random arena.
#include "support/TestArena.h"

#include <gtest/gtest.h>

#include <set>

using arena_test::Options;
using arena_test::TestArena;

namespace {

TEST(PlayerName, SavingStoresItAndRenamesTheHumanAtOnce) {
    TestArena a;
    a.startMatch();
    a.human().score = 3;
    // Lets the scoreboard write the score of 3 to the card before the rank is read for comparison.
    a.frames(1);
    const std::string rank = TestArena::text(*a.human().scoreCard, 0);
    a.gm->nameField->text = "  Kim ";
    // No frame runs between this call and the checks, so the save itself must rename the label and
    // the card. On a card, text 0 is the rank, 1 the name and 2 the score, and just the name may
    // change.
    a.gm->saveUserName();
    EXPECT_EQ(a.settings().getString("username"), "  Kim ") << "saved untrimmed";
    EXPECT_EQ(a.human().playerName->text, "  Kim ");
    EXPECT_EQ(TestArena::text(*a.human().scoreCard, 1), "  Kim ");
    EXPECT_EQ(TestArena::text(*a.human().scoreCard, 0), rank);
    EXPECT_EQ(TestArena::text(*a.human().scoreCard, 2), "- 3");
    EXPECT_EQ(a.named(TraceEvent::SettingsWrite).at(0).fields,
              (Json{{"key", "username"}, {"value", "  Kim "}}));
    EXPECT_EQ(a.bot(1).playerName->text, TestArena::text(*a.bot(1).scoreCard, 1)) << "bots keep their names";
}

TEST(PlayerName, ASavedNameReachesTheResults) {
    TestArena a;
    a.startMatch();
    a.gm->nameField->text = "Kim";
    a.gm->saveUserName();
    // The match runs out in the next frame. Nobody has scored, and ties keep roster order, so the
    // human is expected at index 0 of the results.
    a.gm->timer = 0.01f;
    a.frames(2);
    EXPECT_EQ(TestArena::text(*a.gm->gameOverScoreCard[0], 1), "Kim");
}

TEST(PlayerName, SurvivesARelaunchAndAnEmptyNameStaysEmpty) {
    // The empty name is a case of its own: once saved it must come back as empty, not as the
    // "Player" shown when nothing is stored.
    for (const std::string name : {"Kim", ""}) {
        const std::filesystem::path file = arena_test::freshDir() / "settings.json";
        Options o;
        o.settingsFile = file;
        {
            // The inner scope destroys this arena before the next one is built, so the name can
            // reach the second arena only through the file.
            TestArena a(o);
            a.frames(1);
            a.gm->nameField->text = name;
            a.gm->saveUserName();
        }
        TestArena b(o); // a new store reading the same file, as after a relaunch
        b.frames(1);
        EXPECT_EQ(b.human().playerName->text, name);
        EXPECT_EQ(b.gm->nameField->text, name);
        std::filesystem::remove_all(file.parent_path());
    }
}

TEST(Restart, RequestsAnInterstitialAndLoadsADrawnArenaAtOnce) {
    TestArena a;
    a.frames(1);
    std::set<int> drawn;
    for (int i = 0; i < 200; ++i) {
        a.gm->restartGame();
        // Taken without running a frame, so restartGame must have posted the load itself.
        const std::optional<int> load = a.runtime().takePendingLoad();
        ASSERT_TRUE(load.has_value());
        ASSERT_GE(*load, 0);
        ASSERT_LE(*load, 3);
        drawn.insert(*load);
    }
    // With even draws, the chance that 200 tries miss a given one of four arenas is 0.75 to the
    // power 200, about 1e-25.
    EXPECT_EQ(drawn, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(a.runtime().ads().interstitialCount(), 200);
    EXPECT_EQ(a.count(TraceEvent::AdInterstitial), 200);
    const auto loads = a.named(TraceEvent::SceneLoad);
    ASSERT_EQ(loads.size(), 200u);
    EXPECT_TRUE(loads[0].fields["index"].is_number_integer());
}

TEST(Restart, DrawsFromTheWholeBuildListWhateverItsLength) {
    // Indices run from 0 to the length less one. With a single arena each draw must be 0, so a
    // restart may load the same arena again.
    for (const int arenas : {1, 2, 6}) {
        Options o;
        o.arenas = arenas;
        TestArena a(o);
        a.frames(1);
        std::set<int> drawn;
        for (int i = 0; i < 200; ++i) {
            a.gm->restartGame();
            // value() throws when no load is pending, so a restart that requests nothing fails the
            // test here.
            drawn.insert(a.runtime().takePendingLoad().value());
        }
        std::set<int> all;
        for (int i = 0; i < arenas; ++i)
            all.insert(i);
        EXPECT_EQ(drawn, all) << arenas << " arenas";
    }
}

} // namespace
