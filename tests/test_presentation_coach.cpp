// The coach: when each hint shows and goes, how it fades, what it keeps in
// the settings across launches, the tip after a match, and the same from
// traces of scripted matches in the simulator.
#include "app/sim/TraceWriter.h"
#include "fighters/player.h"
#include "platform/Settings.h"
#include "platform/Trace.h"
#include "presentation/Coach.h"
#include "support/BinaryRun.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr float kFrame = 1.0f / 60;

// Your fighter running in the match at `position`, heading `forward`.
CoachView running(Vec3 position, Vec3 forward, bool steering = false, bool inZone = false) {
    // Fields not set here keep their defaults. Tests that need a dead fighter or a stopped match
    // clear that one flag afterwards.
    CoachView v;
    v.running = v.alive = true;
    v.position = position;
    v.forward = forward;
    v.steering = steering;
    v.inZone = inZone;
    return v;
}

// The hints' events as a coach sends them to the trace.
struct Events {
    Trace trace;
    std::vector<std::pair<std::string, bool>> seen;
    Events() {
        // The sink holds a pointer to this object, so an Events must stay where it was built while
        // a coach writes to its trace. Any event other than a coach hint fails the test.
        trace.setSink([this](TraceEvent event, const json& fields) {
            EXPECT_EQ(event, TraceEvent::CoachHint);
            seen.emplace_back(fields["hint"].get<std::string>(), fields["shown"].get<bool>());
        });
    }
};

TEST(CoachTip, PicksWhatCostTheMostPointsWithItsFigures) {
    // The last case shows the weights: 4 falls tie with a gap of 30 - 18 = 12 s in the zone, so at
    // a point a second a fall weighs 3 points. On a tie, falls come first.
    const struct {
        const char* name;
        MatchFigures m; // place, score, falls, knock-outs, zone s; the winner's knock-outs, zone s, score
        CoachTipKind kind;
        // Null where only the kind of tip matters.
        const char* text;
    } cases[] = {
        {"falls outweigh the rest",
         {5, 24, 9, 1, 20, 3, 30, 60},
         CoachTipKind::Falls,
         "You fell off 9 times: keep your finger down and steer away from the edge"},
        {"too little time in the zone",
         {4, 18, 1, 2, 10.4f, 2, 59.6f, 68},
         CoachTipKind::Zone,
         "You spent 10 s in the zone: the winner spent 60. Stand in it for a point a second"},
        {"no knock-outs",
         {3, 40, 0, 0, 40, 6, 45, 69},
         CoachTipKind::KnockOuts,
         "You knocked out nobody: the winner knocked out 6. Run into rivals near the edge: 4 points each"},
        {"one knock-out",
         {2, 44, 0, 1, 40, 5, 41, 61},
         CoachTipKind::KnockOuts,
         "You knocked out one rival: the winner knocked out 5. Run into rivals near the edge: 4 points each"},
        {"a win with a fall",
         {1, 42, 1, 4, 26, 4, 26, 42},
         CoachTipKind::Won,
         "You won with 42 points: well played!"},
        {"a win with many falls",
         {1, 42, 4, 4, 26, 4, 26, 42},
         CoachTipKind::Falls,
         "You fell off 4 times: keep your finger down and steer away from the edge"},
        {"two falls are worth a tip", {2, 40, 2, 3, 30, 3, 32, 43}, CoachTipKind::Falls, nullptr},
        {"a close second",
         {2, 40, 1, 3, 28, 3, 31, 43},
         CoachTipKind::Close,
         "You finished 2nd, 3 points behind the winner: so close!"},
        {"a point behind",
         {3, 40, 0, 3, 28, 3, 29, 41},
         CoachTipKind::Close,
         "You finished 3rd, one point behind the winner: so close!"},
        {"falls win a tie with the zone", {6, 10, 4, 0, 18, 0, 30, 30}, CoachTipKind::Falls, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CoachTip tip = coachTip(c.m);
        EXPECT_EQ(coachTipName(tip.kind), std::string(coachTipName(c.kind)));
        if (c.text) {
            EXPECT_EQ(tip.text, c.text);
        }
    }
}

TEST(Coach, GhostFingerShowsUntilTheFirstSteeringEachMatchUntilLearned) {
    Events events;
    // Without settings the counts live only in this coach, so the test starts with nothing
    // learned.
    Coach coach(nullptr, &events.trace);
    CoachView menu;
    coach.update(menu, kFrame);
    EXPECT_FALSE(coach.showing(CoachHint::Finger)) << "not before the match runs";
    const CoachView run = running({0, 0, -7}, {0, 0, 1});
    for (int match = 0; match < Coach::kLearnedAfter; ++match) {
        SCOPED_TRACE(match);
        // Brings the finger back for a new match. Without this call it would stay away after the
        // steering of the match before.
        coach.matchLoaded();
        coach.update(run, kFrame);
        EXPECT_TRUE(coach.showing(CoachHint::Finger));
        coach.update(running({0, 0, -7}, {0, 0, 1}, true), kFrame);
        EXPECT_FALSE(coach.showing(CoachHint::Finger)) << "the first steering sends it away";
        coach.update(run, kFrame);
        EXPECT_FALSE(coach.showing(CoachHint::Finger)) << "and it stays away this match";
    }
    coach.matchLoaded();
    coach.update(run, kFrame);
    EXPECT_FALSE(coach.showing(CoachHint::Finger)) << "learned after " << Coach::kLearnedAfter << " matches";
    EXPECT_EQ(coach.learned(CoachHint::Finger), Coach::kLearnedAfter);
    // Written out for three matches, so a change to kLearnedAfter needs this list changed too.
    const std::vector<std::pair<std::string, bool>> fingerEvents{{"finger", true}, {"finger", false},
                                                                 {"finger", true}, {"finger", false},
                                                                 {"finger", true}, {"finger", false}};
    std::vector<std::pair<std::string, bool>> finger;
    // The fighter stands outside the zone throughout, so the zone hint reports to the same sink
    // and has to be filtered out.
    for (const auto& e : events.seen)
        if (e.first == "finger") finger.push_back(e);
    EXPECT_EQ(finger, fingerEvents);
}

TEST(Coach, ZoneArrowShowsOutsideTheZoneAndHidesInside) {
    Coach coach(nullptr, nullptr);
    const struct {
        bool running, alive, inZone, shown;
    } steps[] = {
        {true, true, false, true},   {true, true, true, false},
        {true, true, false, true},   {true, false, false, false}, // dead: nothing to steer
        {false, true, false, false},                              // the clock has run out
    };
    // One coach goes through all the steps, so each row is a change from the row before and their
    // order matters.
    for (const auto& s : steps) {
        CoachView v = running({0, 0, -6}, {0, 0, 1}, true, s.inZone);
        v.running = s.running;
        v.alive = s.alive;
        coach.update(v, kFrame);
        EXPECT_EQ(coach.showing(CoachHint::Zone), s.shown) << s.running << s.alive << s.inZone;
    }
    // The arrow went away three times, but only walking into the zone counts; death and the end of
    // the clock teach nothing.
    EXPECT_EQ(coach.learned(CoachHint::Zone), 1);
    // Two more entries and it never shows again.
    for (int k = 0; k < 2; ++k) {
        // The first of these entries follows a step where the arrow was already hidden because the
        // clock had run out. It still has to count, or 1 + 2 would not reach the three that make a
        // hint learned.
        coach.update(running({0, 0, 0}, {0, 0, 1}, true, true), kFrame);
        coach.update(running({0, 0, -6}, {0, 0, 1}, true, false), kFrame);
    }
    EXPECT_FALSE(coach.showing(CoachHint::Zone));
}

TEST(Coach, RimWarningWhenRunningAtTheEdgeNotInward) {
    const struct {
        const char* name;
        // Distance from the centre and the outward part of the heading decide together. At x = 6.5
        // the edge at 8 is 1.5 away. On the slant, z = 6 leaves 2 and the heading's outward part
        // is 0.8; along the rim that part is 0, so nothing shows even at 7.5.
        Vec3 position, forward;
        bool shown;
    } cases[] = {
        {"straight at the edge, 1.5 away", {6.5f, 0, 0}, {1, 0, 0}, true},
        {"at the edge on a slant", {0, 0, 6}, {0.6f, 0, 0.8f}, true},
        {"inward from the rim", {6.5f, 0, 0}, {-1, 0, 0}, false},
        {"along the rim", {0, 0, 7.5f}, {1, 0, 0}, false},
        {"outward, far from the edge", {2, 0, 0}, {1, 0, 0}, false},
        {"past the rim: already falling", {8.2f, 0, 0}, {1, 0, 0}, false},
    };
    for (const auto& c : cases) {
        // A new coach for each case, so that a warning raised by one case cannot carry over into
        // the next.
        Coach coach(nullptr, nullptr);
        coach.update(running(c.position, c.forward, true), kFrame);
        EXPECT_EQ(coach.showing(CoachHint::Rim), c.shown) << c.name;
    }
}

TEST(Coach, TurningBackFromTheRimIsLearnedFallingIsNot) {
    Coach coach(nullptr, nullptr);
    const Vec3 out{1, 0, 0};
    coach.update(running({6, 0, 0}, out), kFrame);
    ASSERT_TRUE(coach.showing(CoachHint::Rim));
    coach.update(running({7, 0, 0}, out), kFrame);
    coach.update(running({8.1f, 0, 0}, out), kFrame); // over the edge
    EXPECT_FALSE(coach.showing(CoachHint::Rim));
    EXPECT_EQ(coach.learned(CoachHint::Rim), 0);
    // Back at 6 and heading out, the warning is raised afresh so that the death below happens
    // while it shows.
    coach.update(running({6, 0, 0}, out), kFrame);
    CoachView dead = running({7, 0, 0}, out);
    dead.alive = false;
    coach.update(dead, kFrame);
    EXPECT_EQ(coach.learned(CoachHint::Rim), 0) << "knocked out at the edge";
    for (int k = 1; k <= Coach::kLearnedAfter; ++k) {
        coach.update(running({6, 0, 0}, out), kFrame);
        // Holds in the last round too, since the count is still one short of kLearnedAfter until
        // the fighter turns back.
        EXPECT_TRUE(coach.showing(CoachHint::Rim));
        coach.update(running({6.4f, 0, 0}, {0, 0, 1}), kFrame);  // turned along the rim
        // The count is checked only after this inward step; what the step along the rim does on
        // its own is left open.
        coach.update(running({6.4f, 0, 0}, {-1, 0, 0}), kFrame); // and back in
        EXPECT_FALSE(coach.showing(CoachHint::Rim));
        EXPECT_EQ(coach.learned(CoachHint::Rim), k);
    }
    coach.update(running({6, 0, 0}, out), kFrame);
    EXPECT_FALSE(coach.showing(CoachHint::Rim)) << "learned";
}

TEST(Coach, HintsFadeInAndOutSmoothly) {
    Coach coach(nullptr, nullptr);
    // Both views steer, and they differ only in position and in being inside the zone, so entering
    // and leaving is what drives the fade.
    const CoachView out = running({0, 0, -6}, {0, 0, 1}, true),
                    in = running({0, 0, 0}, {0, 0, 1}, true, true);
    std::vector<float> seen;
    // 30 frames at 1/60 are half a second, which has to be enough for a whole fade.
    for (int k = 0; k < 30; ++k) {
        coach.update(out, kFrame);
        seen.push_back(coach.strength(CoachHint::Zone));
    }
    EXPECT_GT(seen[0], 0);
    // Together with the check above, this says the first frame starts the fade but covers less
    // than a fifth of it.
    EXPECT_LT(seen[0], 0.2f);
    EXPECT_FLOAT_EQ(seen.back(), 1);
    for (std::size_t k = 1; k < seen.size(); ++k)
        EXPECT_GE(seen[k], seen[k - 1]);
    coach.update(in, kFrame);
    EXPECT_FALSE(coach.showing(CoachHint::Zone));
    EXPECT_GT(coach.strength(CoachHint::Zone), 0.8f) << "fading, not gone at once";
    for (int k = 0; k < 30; ++k)
        coach.update(in, kFrame);
    // Exactly zero, not merely close: the fade has to stop at its end and not creep towards it.
    EXPECT_EQ(coach.strength(CoachHint::Zone), 0);
}

struct CoachSettings : BinaryTest {
    CoachSettings() : BinaryTest("ringout-coach-") {}
    fs::path file() const { return dir / "settings.json"; }
    // The stream is a temporary, so the file is closed and complete before a test opens it as
    // settings.
    void write(const json& doc) { std::ofstream(file()) << doc.dump(); }
};

TEST_F(CoachSettings, WhatWasShownIsKeptAcrossLaunches) {
    {
        Settings settings(file());
        Coach coach(&settings, nullptr);
        // This first update already steers, which counts for the finger though no frame without
        // steering came before. The next one enters the zone, so the counts to be kept are finger
        // 1, zone 1 and rim 0.
        coach.update(running({0, 0, -6}, {0, 0, 1}, true), kFrame);
        coach.update(running({0, 0, 0}, {0, 0, 1}, true, true), kFrame);
        // A separate Settings reads the file itself, so this looks at what is on disk and not at
        // what the coach's own settings hold in memory.
        EXPECT_FALSE(Settings(file()).hasKey(Coach::kLearnedKey)) << "play itself writes nothing";
        coach.saveLearned();
    }
    // The first settings and coach are gone by now, so these counts can only have come from the
    // file.
    Settings settings(file());
    Coach coach(&settings, nullptr);
    EXPECT_EQ(coach.learned(CoachHint::Finger), 1);
    EXPECT_EQ(coach.learned(CoachHint::Zone), 1);
    EXPECT_EQ(coach.learned(CoachHint::Rim), 0);
    EXPECT_TRUE(coach.on());
}

TEST_F(CoachSettings, SwitchedOffItShowsNothingAndOnAgainItStartsOver) {
    // The counts are kept as JSON text inside a string value. Finger and zone start out learned,
    // so if they show after switching on again, the counts must have been reset.
    write({{"coachLearned", R"({"finger":3,"zone":3,"rim":2})"}});
    Settings settings(file());
    Coach coach(&settings, nullptr);
    coach.setOn(false);
    // The first view would raise the finger and the zone arrow, the second the rim warning, so
    // between them each hint has a reason to show.
    for (const CoachView& v : {running({0, 0, -6}, {0, 0, 1}), running({6.5f, 0, 0}, {1, 0, 0})}) {
        coach.update(v, kFrame);
        for (CoachHint h : {CoachHint::Finger, CoachHint::Zone, CoachHint::Rim})
            EXPECT_FALSE(coach.showing(h)) << coachHintName(h);
    }
    // Read from the file through a new Settings, so switching must store the choice at once,
    // without a call to saveLearned.
    EXPECT_EQ(Settings(file()).getString(Coach::kOnKey), "off");
    EXPECT_FALSE(Coach(&settings, nullptr).on());
    coach.setOn(true);
    coach.matchLoaded();
    coach.update(running({0, 0, -6}, {0, 0, 1}), kFrame);
    EXPECT_TRUE(coach.showing(CoachHint::Finger)) << "learned again from the start";
    EXPECT_TRUE(coach.showing(CoachHint::Zone));
    const Settings again(file());
    EXPECT_EQ(again.getString(Coach::kOnKey), "on");
    // Compared as parsed JSON, so the order of the keys and the spacing in the stored text do not
    // matter.
    EXPECT_EQ(json::parse(again.getString(Coach::kLearnedKey)),
              json::parse(R"({"finger":0,"zone":0,"rim":0})"));
}

TEST_F(CoachSettings, BrokenValuesAreReportedOnceAndTakenAsTheDefault) {
    const struct {
        const char* name;
        json doc;
        const char* report; // a piece of the message
        // The counts expected after loading. A broken count falls back to 0 while its sound
        // neighbour is kept: finger -1 with zone 2 gives 0 and 2.
        int finger, zone;
    } cases[] = {
        {"a switch neither on nor off",
         {{"coach", "maybe"}},
         "\"coach\" is \"maybe\", not on or off; taken as on",
         0,
         0},
        {"a switch that is not text", {{"coach", 1}}, "\"coach\" is not text; taken as on", 0, 0},
        {"not JSON", {{"coachLearned", "{finger"}}, "the whole entry could not be read", 0, 0},
        {"one count broken",
         {{"coachLearned", R"({"finger":-1,"zone":2})"}},
         "finger could not be read",
         0,
         2},
        {"a count as text", {{"coachLearned", R"({"finger":2,"zone":"3"})"}}, "zone could not be read", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.doc);
        // Capturing starts before the settings are opened, so messages from reading the file are
        // caught along with the coach's own.
        testing::internal::CaptureStderr();
        {
            Settings settings(file());
            const Coach coach(&settings, nullptr);
            EXPECT_TRUE(coach.on());
            EXPECT_EQ(coach.learned(CoachHint::Finger), c.finger);
            EXPECT_EQ(coach.learned(CoachHint::Zone), c.zone);
            // A second coach on the same settings meets the same broken value and must not report
            // it again.
            const Coach again(&settings, nullptr);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.report), std::string::npos) << err;
        // The first and the last place where the text is found are the same only if it occurs
        // once.
        EXPECT_EQ(err.find(c.report), err.rfind(c.report)) << "reported once: " << err;
    }
}

// From traces of scripted matches.
struct CoachTraces : BinaryTest {
    CoachTraces() : BinaryTest("ringout-coach-sim-") {}

    struct Run {
        BinaryOutcome outcome;
        std::vector<json> frames, hints, tips;
    };
    // The name picks the script and trace files, so a test with several runs gives each its own
    // name to keep them from overwriting one another.
    Run sim(const std::string& script, const std::string& flags, const std::string& name = "trace") {
        const fs::path s = dir / (name + ".txt"), trace = dir / (name + ".jsonl");
        std::ofstream(s) << script;
        Run r;
        // Arena and seed are fixed, so the times and positions the tests rely on come out the same
        // in each run.
        r.outcome = run("sim", "--arena 0 --seed 3 --script " + s.string() + " --trace " + trace.string() +
                                   " " + flags);
        std::istringstream in(slurp(trace));
        json last;
        for (std::string line; std::getline(in, line);) {
            json j = json::parse(line);
            // Works with the line before through `last`, so lines must be passed in file order and
            // none may be skipped, even those of a type that is not kept.
            fillIn(j, last);
            if (j["type"] == "frame")
                r.frames.push_back(std::move(j));
            else if (j["type"] == "event" && j["name"] == "coachHint")
                r.hints.push_back(std::move(j));
            else if (j["type"] == "event" && j["name"] == "coachTip")
                r.tips.push_back(std::move(j));
        }
        return r;
    }
    static std::vector<json> of(const Run& r, const std::string& hint) {
        std::vector<json> out;
        for (const json& e : r.hints)
            if (e["hint"] == hint) out.push_back(e);
        return out;
    }
    // Your fighter in the frame snapshot of `frame`.
    static const json& you(const Run& r, int frame) {
        // The frame number serves as the index, which relies on the trace holding each frame from
        // 0 on; at() throws on a number beyond the end. The result refers into r, so r must
        // outlive it.
        return r.frames.at(static_cast<std::size_t>(frame))["fighters"][0];
    }
};

// Each script line is a time in seconds and a command. The match starts at 7 s, so the lines that
// tests add carry later times.
const std::string kStart = "0 searchMatch\n7 startGame\n";

TEST_F(CoachTraces, InTheTraceOnlyWithTheCoachFlag) {
    const std::string script = kStart + "9 touch 1 0\n";
    const std::string settings = "--settings " + (dir / "s.json").string();
    EXPECT_TRUE(sim(script, "--seconds 12", "plain").hints.empty())
        << "the simulator's default stays as it was";
    // A player's settings keep what was shown, as the window does, and the trace stays as it was.
    const Run kept = sim(script, "--seconds 12 " + settings, "settings");
    EXPECT_TRUE(kept.hints.empty());
    const Settings stored(dir / "s.json");
    // The coach worked and learned from the one steering even though none of its hints reached the
    // trace.
    EXPECT_EQ(json::parse(stored.getString(Coach::kLearnedKey))["finger"], 1);
    EXPECT_FALSE(sim(script, "--seconds 12 --coach", "flag").hints.empty());
    // Uses the settings file left by the run above, so it starts with the finger counted once and
    // the zone still short of three.
    const Run both = sim(script, "--seconds 12 --coach " + settings, "both");
    EXPECT_FALSE(of(both, "zone").empty()) << "the zone is not learned yet";
}

TEST_F(CoachTraces, GhostFingerShowsFromTheStartUntilTheFirstSteering) {
    const Run r =
        sim(kStart + "9 touch 0 0.1\n9.5 touch 1 0\n10 release\n11 touch -1 0\n", "--seconds 13 --coach");
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    const std::vector<json> finger = of(r, "finger");
    // One show and one hide, although the finger lifts at 10 s and steers again at 11 s: letting
    // go must not bring the hint back in the same match.
    ASSERT_EQ(finger.size(), 2u) << "shown once, hidden once";
    EXPECT_TRUE(finger[0]["shown"].get<bool>());
    EXPECT_FALSE(finger[1]["shown"].get<bool>());
    EXPECT_GE(finger[0]["t"].get<double>(), 7);
    EXPECT_LT(finger[0]["t"].get<double>(), 7.2);
    // Looks up the frame in which the hint appeared, to make sure the fighter was already in play
    // then.
    EXPECT_TRUE(you(r, finger[0]["frame"].get<int>())["active"].get<bool>());
    // A finger barely leaning does not count; the first real lean does.
    EXPECT_NEAR(finger[1]["t"].get<double>(), 9.5, 0.02);
}

TEST_F(CoachTraces, ZoneArrowFollowsYourFighterInAndOutOfTheZone) {
    // Straight through the zone from the spawn, then out again.
    const Run r = sim(kStart, "--seconds 12 --coach");
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    const std::vector<json> zone = of(r, "zone");
    ASSERT_GE(zone.size(), 3u) << "out, in, out again";
    for (const json& e : zone) {
        const json& f = you(r, e["frame"].get<int>());
        SCOPED_TRACE(e.dump());
        // In play: not fallen below the platform, not dead.
        const bool inPlay =
            f["active"].get<bool>() && f["nodeActive"].get<bool>() && f["pos"][1].get<double>() > -1;
        if (e["shown"].get<bool>()) {
            EXPECT_FALSE(f["isInZone"].get<bool>());
            EXPECT_TRUE(inPlay);
        } else {
            // The arrow may go for two reasons, being inside the zone or being out of play, and a
            // hide event has to match at least one of them.
            EXPECT_TRUE(f["isInZone"].get<bool>() || !inPlay);
        }
    }
    EXPECT_TRUE(zone[0]["shown"].get<bool>());
    EXPECT_FALSE(zone[1]["shown"].get<bool>());
}

TEST_F(CoachTraces, RimWarningFiresRunningAtTheEdgeNeverRunningInward) {
    // No finger: the fighter runs through the zone and on off the far side.
    const Run r = sim(kStart, "--seconds 16 --coach");
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    const std::vector<json> rim = of(r, "rim");
    ASSERT_FALSE(rim.empty());
    for (const json& e : rim) {
        // Hide events are skipped, since the warning may go anywhere: after a turn, a fall or a
        // knock-out.
        if (!e["shown"].get<bool>()) continue;
        const int frame = e["frame"].get<int>();
        // The direction is worked out from the positions in this frame and the one before, so it
        // is the real movement that is checked and not the heading the fighter reports.
        const json &now = you(r, frame)["pos"], &before = you(r, frame - 1)["pos"];
        const double x = now[0], z = now[2], dx = x - before[0].get<double>(),
                     dz = z - before[2].get<double>();
        const double radius = std::hypot(x, z);
        SCOPED_TRACE(e.dump());
        EXPECT_GT(radius, kKnockOutLine - Coach::kRimWarning);
        // The step times the position, both measured from the centre, is positive when the fighter
        // moves away from it. At (6.5, 0) a step of (0.1, 0) gives 0.65, and a step back gives
        // -0.65.
        EXPECT_GT(dx * x + dz * z, 0) << "moving outward";
    }
    // Turning inward at the edge sends the warning away while you stay on.
    const Run back = sim(kStart + "10.3 touch 0 -1\n", "--seconds 13 --coach", "back");
    const std::vector<json> turned = of(back, "rim");
    ASSERT_GE(turned.size(), 2u);
    EXPECT_TRUE(turned[0]["shown"].get<bool>());
    EXPECT_FALSE(turned[1]["shown"].get<bool>());
    // Still active when the warning goes, so it was the turn that ended it and not a knock-out.
    EXPECT_TRUE(you(back, turned[1]["frame"].get<int>())["active"].get<bool>());
}

TEST_F(CoachTraces, LearnedHintsStayGoneAfterARelaunch) {
    const std::string settings = "--coach --settings " + (dir / "s.json").string();
    // Three steerings in the first run.
    const std::string script =
        kStart + "9 touch 1 0\n9.5 release\n10 touch -1 0\n10.5 release\n11 touch 0 1\n";
    const Run first = sim(script, "--seconds 12 " + settings, "first");
    ASSERT_EQ(first.outcome.status, 0) << first.outcome.err;
    // Three steerings give only one show and one hide. The later two happen with the hint already
    // gone and still count, or the second run would show the finger again.
    EXPECT_EQ(of(first, "finger").size(), 2u);
    const Run second = sim(script, "--seconds 12 " + settings, "second");
    EXPECT_TRUE(of(second, "finger").empty()) << "learned in the first run";
    EXPECT_FALSE(of(second, "zone").empty()) << "the zone is not learned yet";
    // Everything learned: nothing shows.
    std::ofstream(dir / "s.json") << json{{"coachLearned", R"({"finger":3,"zone":3,"rim":3})"}}.dump();
    // The same 16 s without steering raise a rim warning in an earlier test, so an empty list here
    // is down to the stored counts.
    EXPECT_TRUE(sim(kStart, "--seconds 16 " + settings, "third").hints.empty());
}

TEST_F(CoachTraces, SwitchedOffInTheSettingsShowsNothing) {
    std::ofstream(dir / "s.json") << json{{"coach", "off"}}.dump();
    // The setting has to win over the flag. With no time limit given the match runs to its end,
    // where a tip would otherwise appear.
    const Run r = sim(kStart, "--coach --settings " + (dir / "s.json").string());
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    EXPECT_TRUE(r.hints.empty());
    EXPECT_TRUE(r.tips.empty());
}

TEST_F(CoachTraces, AWholeMatchEndsWithOneTip) {
    // The finger is never released, so the fighter is steered the same way for the rest of the
    // match.
    const Run r = sim(kStart + "8 touch 1 0\n", "--coach");
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    ASSERT_EQ(r.tips.size(), 1u);
    // Never steered back from the edge after 8 s: it fell off again and again.
    EXPECT_EQ(r.tips[0]["tip"], "falls");
    EXPECT_NE(r.tips[0]["text"].get<std::string>().find("You fell off "), std::string::npos);
    // The tip comes when the match is over, so the frame it belongs to no longer counts as a
    // running game.
    EXPECT_FALSE(r.frames.at(r.tips[0]["frame"].get<std::size_t>())["gameStarted"].get<bool>());
}

} // namespace
