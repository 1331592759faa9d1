// Set-up of the match: the player name, the roster's cards, colours and names, the hint, the spinner.
#include "support/TestArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using arena_test::Options;
using arena_test::TestArena;

namespace {

TEST(Roster, WithoutASavedNameShowsPlayerAndWritesNothing) {
    TestArena a;
    a.frames(1);
    EXPECT_EQ(a.gm->nameField->text, "Player");
    EXPECT_EQ(a.human().playerName->text, "Player");
    EXPECT_EQ(TestArena::text(*a.human().scoreCard, 1), "Player");
    // "Player" is just a fallback for display. Showing it must not create the key, or a later run
    // could not tell it from a name the user saved.
    EXPECT_FALSE(a.settings().hasKey("username"));
    EXPECT_EQ(a.count(TraceEvent::SettingsWrite), 0);
}

TEST(Roster, ASavedEmptyNameStaysEmpty) {
    Options o;
    // This flag tells a stored empty name from no stored name at all, which storedName alone could
    // not express.
    o.storeName = true;
    o.storedName = "";
    TestArena a(o);
    a.frames(1);
    EXPECT_EQ(a.gm->nameField->text, "");
    EXPECT_EQ(a.human().playerName->text, "");
    EXPECT_EQ(TestArena::text(*a.human().scoreCard, 1), "");
}

TEST(Roster, CardsAreNumberedInRosterOrderWithNicknamesAndZeroScores) {
    Options o;
    o.storeName = true;
    o.storedName = "Zed";
    TestArena a(o);
    a.frames(1);
    const std::vector<std::string>& table = a.gm->nameManagerScript->names;
    for (std::size_t i = 0; i < a.roster.size(); ++i) {
        const player& p = *a.roster[i];
        EXPECT_EQ(TestArena::text(*p.scoreCard, 0), std::to_string(i + 1) + ".");
        EXPECT_EQ(TestArena::text(*p.scoreCard, 2), "- 0");
        // Checks that card and label agree, whichever nickname was picked. Index 0 is the human
        // and takes the saved name, while the others must take an entry from the table.
        EXPECT_EQ(TestArena::text(*p.scoreCard, 1), p.playerName->text);
        if (i == 0) {
            EXPECT_EQ(p.playerName->text, "Zed");
        } else {
            EXPECT_NE(std::find(table.begin(), table.end(), p.playerName->text), table.end())
                << p.playerName->text << " is not a nickname";
        }
    }
}

TEST(Roster, EachFighterTakesItsColourOnCardLabelAndItsOwnMaterial) {
    TestArena a;
    // Two fighters sharing one material in the scene are still tinted apart.
    auto shared = std::make_shared<Material>();
    // Has to happen before the first frame, because set-up applies the colours there. Each fighter
    // must then end up with a material of its own.
    for (player* p : a.roster)
        p->node().child(0)->get<MeshRenderer>()->setSharedMaterial(shared);
    a.frames(1);
    for (std::size_t i = 0; i < a.roster.size(); ++i) {
        const player& p = *a.roster[i];
        const Rgba c = a.gm->playerColors[i];
        EXPECT_EQ(p.scoreCard->get<Image>()->color, c);
        EXPECT_EQ(p.playerName->color, c);
        EXPECT_EQ(p.node().child(0)->get<MeshRenderer>()->sharedMaterial().color, c);
    }
    // The original must stay untouched. If set-up wrote to the shared material, the fighters would
    // all show whichever colour was written last.
    EXPECT_EQ(shared->color, Rgba::white());
}

TEST(Roster, SetUpInitialisesAdsOnceShowsAHintAndSpinsTheLoader) {
    TestArena a;
    a.frames(1);
    // Checked on the service's own counter and again in the trace, so neither a second call nor a
    // missing trace event goes unnoticed.
    EXPECT_EQ(a.runtime().ads().initializeCount(), 1);
    EXPECT_EQ(a.count(TraceEvent::AdInit), 1);
    const auto& hints = a.gm->hints;
    EXPECT_NE(std::find(hints.begin(), hints.end(), a.gm->hintLabel->text), hints.end());

    // 200 degrees a second about z, linear, for good.
    a.run(0.5);
    // Half a second at 200 degrees a second gives 100. The later reading, after 1.5 s in total,
    // gives 300, still below 360, so neither angle has wrapped.
    const float z = a.gm->loadingImg->eulerAngles().z;
    EXPECT_NEAR(z, 100, 2);
    a.run(1.0);
    EXPECT_NEAR(a.gm->loadingImg->eulerAngles().z, 300, 2);
}

TEST(Roster, DrawsEveryHintOverManyScenes) {
    std::set<std::string> seen;
    // The hint is read after a scene's first frame, so each seed needs a new arena and has to be
    // set before that frame. The loop stops at two different hints, which makes 40 an upper limit.
    for (int seed = 1; seed <= 40 && seen.size() < 2; ++seed) {
        TestArena a;
        a.runtime().random().setSeed(seed);
        a.frames(1);
        seen.insert(a.gm->hintLabel->text);
    }
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
