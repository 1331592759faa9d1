// Zone points sampled once a second, knockout points, and the human's pop-ups.
#include "support/TestArena.h"

#include <gtest/gtest.h>

using arena_test::TestArena;

namespace {

// Looks at root nodes alone, so a label nested under another node is not counted. The pointers
// hold just as long as the pop-ups exist; fetch the list again after running frames that may
// remove one.
std::vector<SceneNode*> popups(TestArena& a) {
    std::vector<SceneNode*> out;
    for (SceneNode* r : a.scene().roots())
        if (r->get<WorldTextLabel>()) out.push_back(r);
    return out;
}

// Everyone set up, the zone list written by the tests.
struct Awards : ::testing::Test {
    TestArena a;
    // Scene time from which the awards are counted: the first falls at setUpAt + 1, the next a
    // second later.
    double setUpAt = 0;
    void SetUp() override {
        a.bringIn();
        setUpAt = a.scene().time(); // the bots' and zone's set-ups run in the next frame
        a.frames(1);
        // With the zone node off, nothing there rewrites playersInZone, and the list written by a
        // test stands. The clear then drops whatever the first frame put in.
        a.zoneNode->setActive(false);
        a.gm->playersInZone.clear();
    }
    // Replaces the whole list, so an empty argument takes everybody out of the zone.
    void inZone(std::vector<player*> ps) {
        a.gm->playersInZone.clear();
        for (player* p : ps)
            a.gm->playersInZone.push_back(&p->node());
    }
};

TEST_F(Awards, ABotInTheZoneGainsAPointASecondWithoutPopUps) {
    inZone({&a.bot(2)});
    // Awards fall 1, 2 and 3 seconds after set-up. Stopping at about 3.5 keeps half a second clear
    // of the awards on both sides.
    a.run(3.5);
    EXPECT_EQ(a.bot(2).score, 3);
    EXPECT_EQ(a.bot(1).score, 0);
    EXPECT_EQ(a.count(TraceEvent::Popup), 0);
    EXPECT_FALSE(a.gm->gameStarted) << "awards do not look at the match state";
}

TEST_F(Awards, TheFirstPointComesASecondAfterSetUp) {
    inZone({&a.bot(4)});
    const auto first = [&] {
        while (a.bot(4).score == 0)
            a.scene().frame(0.01f);
        return a.named(TraceEvent::ZoneScore).at(0).t;
    }();
    // The award comes in the first frame to reach the full second, so it may be late by up to one
    // frame of 0.01.
    EXPECT_NEAR(first - setUpAt, 1.0, 0.011);
}

TEST_F(Awards, TheZoneIsSampledOnlyAtEachCall) {
    player& b = a.bot(2);
    // Align to just after an award.
    inZone({&b});
    while (b.score == 0)
        a.scene().frame(0.01f);
    // Later moments are measured from this award; the next samples are due at award + 1 and award
    // + 2.
    const double award = a.named(TraceEvent::ZoneScore).back().t;
    inZone({});
    // Inside for 0.9 s strictly between two calls: nothing.
    while (a.scene().time() < award + 0.05)
        a.scene().frame(0.01f);
    inZone({&b});
    while (a.scene().time() < award + 0.95)
        a.scene().frame(0.01f);
    // Out again 0.05 s before the sample at award + 1, so 0.9 s inside earns nothing and the score
    // is still 1 at award + 1.5.
    inZone({});
    while (a.scene().time() < award + 1.5)
        a.scene().frame(0.01f);
    EXPECT_EQ(b.score, 1);
    // Inside only for the frame of the next call: the full point.
    while (a.scene().time() < award + 1.99)
        a.scene().frame(0.01f);
    inZone({&b});
    // Two frames of 0.01 from award + 1.99 carry the clock over the sample at award + 2, which
    // pays a whole point for that brief stay.
    a.frames(2, 0.01f);
    inZone({});
    a.run(0.5, 0.01f);
    EXPECT_EQ(b.score, 2);
}

TEST_F(Awards, ADeadFighterStillScoresWhileListed) {
    inZone({&a.bot(3)});
    a.bot(3).node().setActive(false);
    a.run(2.05);
    EXPECT_EQ(a.bot(3).score, 2);
}

TEST_F(Awards, TheHumansZonePopUpRisesFadesAndGoes) {
    player& h = a.human();
    inZone({&h});
    while (a.count(TraceEvent::Popup) == 0)
        a.scene().frame(0.01f);
    const double made = a.named(TraceEvent::Popup)[0].t;
    const Vec3 at = h.node().position();
    std::vector<SceneNode*> ps = popups(a);
    ASSERT_EQ(ps.size(), 1u);
    SceneNode& p = *ps[0];
    WorldTextLabel& label = *p.get<WorldTextLabel>();
    EXPECT_EQ(label.text, "+1") << "the template's own text";
    EXPECT_EQ(a.named(TraceEvent::Popup)[0].fields["text"], "+1");
    // Takes the human off the list so that the award a second later does not add another pop-up
    // and upset the counts below.
    inZone({});
    while (a.scene().time() < made + 0.5)
        a.scene().frame(0.01f);
    // The life of a pop-up: opaque until 0.5 s, faded out by 1 s, and its node removed at about 2
    // s.
    EXPECT_NEAR(label.color.a, 1, 1e-3) << "fully visible for half a second";
    while (a.scene().time() < made + 1.01)
        a.scene().frame(0.01f);
    EXPECT_NEAR(label.color.a, 0, 1e-3);
    // One second on, the pop-up is 4 above the spot where the human stood when it was made.
    EXPECT_NEAR(p.position().y, at.y + 4, 0.02f);
    EXPECT_NEAR(p.position().x, at.x, 0.05f);
    while (a.scene().time() < made + 1.99)
        a.scene().frame(0.01f);
    EXPECT_EQ(popups(a).size(), 1u);
    a.frames(2, 0.01f);
    EXPECT_TRUE(popups(a).empty());
}

TEST_F(Awards, AKnockoutAddsFourWithAYellowPlusFourThatPunchesItsScale) {
    player& h = a.human();
    h.addKnockOutScore();
    EXPECT_EQ(h.score, 4);
    std::vector<SceneNode*> ps = popups(a);
    ASSERT_EQ(ps.size(), 1u);
    const WorldTextLabel& label = *ps[0]->get<WorldTextLabel>();
    EXPECT_EQ(label.text, "+4");
    EXPECT_EQ(label.color.g, Rgba::yellow().g);
    a.run(0.3, 0.01f);
    EXPECT_NE(ps[0]->localScale(), Vec3::one()) << "swinging";
    a.run(0.6, 0.01f);
    EXPECT_LT(distance(ps[0]->localScale(), Vec3::one()), 1e-3f) << "ends at the scale it started from";

    a.bot(1).addKnockOutScore();
    EXPECT_EQ(a.bot(1).score, 4);
    EXPECT_EQ(a.count(TraceEvent::Popup), 1) << "bots get no pop-up";
}

// Calls fn in the frame update of the first frame whose time reaches `at`.
class CallAt : public Component {
  public:
    double at = 0;
    std::function<void()> fn;
    void update() override {
        // exchange empties fn before the call, so the callback runs once. The 1e-6 keeps rounding
        // in the summed frame times from pushing the call a frame late.
        if (fn && scene().time() + 1e-6 >= at) std::exchange(fn, nullptr)();
    }
};

TEST_F(Awards, AKnockoutAndAZoneAwardInOneFrameMakeFiveAndTwoPopUps) {
    player& h = a.human();
    inZone({&h});
    CallAt& knockout = a.scene().createNode("knockout").add<CallAt>();
    knockout.at = setUpAt + 1; // the human's first zone award
    knockout.fn = [&h] { h.addKnockOutScore(); };
    a.run(1.0, 0.01f);
    ASSERT_EQ(a.count(TraceEvent::ZoneScore), 1);
    // Compared exactly: both events must carry the time of the same frame, or the test would not
    // cover the shared frame it is about.
    EXPECT_EQ(a.named(TraceEvent::ZoneScore)[0].t, a.named(TraceEvent::KnockoutScore)[0].t);
    // Four for the knockout and one for the zone.
    EXPECT_EQ(h.score, 5);
    EXPECT_EQ(popups(a).size(), 2u);
}

TEST_F(Awards, AKnockoutCreditedWhileParkedShowsItsPopUpOutOfSight) {
    player& h = a.human();
    h.node().setActive(false);
    h.node().setPosition({0, -100, 0});
    h.addKnockOutScore();
    EXPECT_EQ(h.score, 4);
    ASSERT_EQ(popups(a).size(), 1u);
    // The pop-up starts 2 above its fighter, even an inactive one: -100 + 2 = -98.
    EXPECT_NEAR(popups(a)[0]->position().y, -98, 1e-3);
}

} // namespace
