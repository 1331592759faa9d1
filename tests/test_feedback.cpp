// The window's hit feedback, fed by the game's events: flash, shake and
// rumble only for the human's fights, the kill feed for 2 s.
#include "app/window/MatchFeedback.h"
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::TestArena;

namespace {

struct Feedback : ::testing::Test {
    TestArena a;
    MatchFeedback feedback;
    // The arena is already built when the hook is set, so events traced while building it do not
    // reach the feedback. From here on each traced event is passed on as it happens.
    void SetUp() override {
        a.runtime().trace().onEvent = [this](TraceEvent event, const Json& fields) {
            feedback.event(a.scene(), event, fields);
        };
    }
    // `by` faces +x from (-4, 0, 0) at `victim` standing at the origin.
    void fight(player& by, player& victim) {
        // Both fighters are placed after the others are out of the way, so a test's punch involves
        // just these two.
        a.isolate({&by, &victim});
        by.node().setPosition({-4, 0, 0});
        by.node().setRotation(Quat::angleAxis(90, Vec3::up()));
        victim.node().setPosition({0, 0, 0});
    }
};

TEST_F(Feedback, AKnockoutBetweenBotsFlashesTheVictimAndNamesBothForTwoSeconds) {
    player& A = a.bot(1);
    player& B = a.bot(2);
    fight(A, B);
    A.punch(&B.node());
    EXPECT_GT(feedback.flash(&B.node()), 0.9f);
    EXPECT_EQ(feedback.flash(&A.node()), 0);
    // Holds the punched bot 8 units out until its stun ends within the next 0.3 s. That distance
    // already counts as out, so the punch becomes a knock-out credited to A.
    a.pin(B.node(), {8, 0, 0});
    a.run(0.3);
    ASSERT_EQ(feedback.feed().size(), 1u);
    const MatchFeedback::FeedLine& line = feedback.feed()[0];
    EXPECT_EQ(line.text(), A.playerName->text + " knocked out " + B.playerName->text);
    EXPECT_EQ(line.runs.front().color, A.playerName->color);
    EXPECT_EQ(line.runs.back().color, B.playerName->color);
    EXPECT_EQ(feedback.shakeStrength(), 0) << "the human was not in it";
    EXPECT_EQ(feedback.takeRumble().milliseconds, 0);

    // Only these calls move the feedback's clock; running the arena does not. The line's age is
    // kFlashSeconds + 1.7 s at the first check and 0.2 s more at the second, so the two fall on
    // either side of 2 s only while kFlashSeconds is between 0.1 and 0.3.
    feedback.update(MatchFeedback::kFlashSeconds);
    EXPECT_EQ(feedback.flash(&B.node()), 0);
    feedback.update(1.7f);
    EXPECT_EQ(feedback.feed().size(), 1u);
    feedback.update(0.2f);
    EXPECT_TRUE(feedback.feed().empty());
}

TEST(FeedbackOfTheHuman, HitsGivenOrTakenRumbleOnceAndTheHitsTakenShakeTheView) {
    // Each round builds its own arena and feedback, so no shake or rumble from the first round can
    // leak into the second.
    for (const bool humanPunches : {true, false}) {
        SCOPED_TRACE(humanPunches ? "the human punches" : "the human is punched");
        TestArena a;
        MatchFeedback feedback;
        a.runtime().trace().onEvent = [&](TraceEvent event, const Json& fields) {
            feedback.event(a.scene(), event, fields);
        };
        player& by = humanPunches ? a.human() : a.bot(3);
        player& victim = humanPunches ? a.bot(3) : a.human();
        a.isolate({&by, &victim});
        by.node().setPosition({-4, 0, 0});
        by.node().setRotation(Quat::angleAxis(90, Vec3::up()));
        victim.node().setPosition({0, 0, 0});
        by.punch(&victim.node());
        EXPECT_GT(feedback.flash(&victim.node()), 0.9f);
        // Both sides are booleans: a shake is required when the human is the victim and forbidden
        // when the human punches.
        EXPECT_EQ(feedback.shakeStrength() > 0, !humanPunches) << "your own punches do not shake the view";
        // A short step into the shake, so the camera offset is read while the shake still runs.
        feedback.update(0.01f);
        EXPECT_EQ(feedback.shake(*a.camera) != Vec3::zero(), !humanPunches);
        // Taking the rumble also clears it. The first call returns the pending one, and the second
        // must find nothing, or a caller asking each frame would restart it.
        EXPECT_GT(feedback.takeRumble().milliseconds, 0);
        EXPECT_EQ(feedback.takeRumble().milliseconds, 0) << "asked once";
        feedback.update(1);
        EXPECT_EQ(feedback.shakeStrength(), 0) << "a shake is short";
    }
}

// Events are written straight to the trace, without real punches, so their timing is exact.
// Fighter 0 is the human and 4 the bot.
TEST_F(Feedback, YourKnockOutsAndTheHitsThatShoveYouShakeAtMostTwiceASecond) {
    player& you = a.human();
    player& bot = a.bot(4);
    fight(bot, you);
    int shakes = 0;
    float was = 0;
    for (int k = 0; k < 40; ++k) { // a shove every 0.05 s for 2 s
        a.scene().runtime().trace().event(TraceEvent::Punch, {{"by", 4}, {"victim", 0}, {"i", 4}});
        // Strength only falls between shakes, so a rise above the value left by the last update
        // marks a new one. The small margin keeps rounding from being counted.
        if (feedback.shakeStrength() > was + 1e-4f) ++shakes;
        feedback.update(0.05f);
        was = feedback.shakeStrength();
    }
    // At two a second, shakes start near 0, 0.5, 1 and 1.5 s. The last shove comes at 1.95 s, too
    // early for a fifth.
    EXPECT_EQ(shakes, 4);
    // A quiet second lets the last shake die and the limit on new ones run out, so the knock-out
    // below is judged alone.
    feedback.update(1);
    a.scene().runtime().trace().event(TraceEvent::Knockout, {{"victim", 4}, {"credited", 0}, {"i", 4}});
    EXPECT_GT(feedback.shakeStrength(), 0.3f) << "your knock-out";
    feedback.update(1);
    a.scene().runtime().trace().event(TraceEvent::Knockout, {{"victim", 0}, {"credited", 4}, {"i", 0}});
    EXPECT_EQ(feedback.shakeStrength(), 0) << "being knocked out shook with the shove before it";
}

TEST_F(Feedback, AFallCreditingNobodySaysWhoFell) {
    player& B = a.bot(2);
    a.isolate({&B});
    // Below the fall height with no punch before it, so the death has nobody to credit.
    a.pin(B.node(), {0, -2, 0});
    a.run(0.1);
    ASSERT_EQ(feedback.feed().size(), 1u);
    EXPECT_EQ(feedback.feed()[0].text(), B.playerName->text + " fell off");
}

} // namespace
