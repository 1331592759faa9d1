// The balance report: the tally over a hand-written table of matches, and
// `ringout stats` through the binary, checked against the simulator's trace.
#include "app/sim/TraceWriter.h"
#include "app/stats/Report.h"
#include "app/stats/Tally.h"
#include "support/BinaryRun.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Checks the balance report in two ways: tally() and formatReport() on matches whose figures are
// worked out by hand, and the stats command against the traces of the simulator. The table is
// built with match(), which makes an ended match where fighter 0 is the human and places[i] is the
// place of fighter i; fighters beyond the end of `bombers` are not bombers. For the command,
// readTrace() counts knockouts, falls, spawns and places from the events of a sim run with the
// same arena and seed, and each match in the JSON report must show the same numbers.
MatchRecord match(int arena, std::vector<int> places, std::vector<bool> bombers = {}) {
    MatchRecord m;
    m.arena = arena;
    m.ended = true;
    for (std::size_t i = 0; i < places.size(); ++i)
        m.fighters.push_back({places[i], 0, i == 0, i < bombers.size() && bombers[i]});
    return m;
}

TEST(StatsTally, FiguresFromATableOfMatches) {
    std::vector<MatchRecord> table;
    // Arena 1: you win one of two; bot 3 is a bomber.
    MatchRecord a = match(1, {1, 2, 3, 4}, {false, false, false, true});
    a.credited = 10;
    a.falls = 1;
    a.byBlast = 2;
    // Each entry is the number of tries and the distance to the nearest fighter. Eleven means
    // every try was used. The entry with one try must stay out of the distances: its 9 would move
    // the median from 1.5 to 2.25.
    a.spawns = {{11, 1.5f}, {1, 9}, {11, 3}, {11, 0.5f}};
    // The lives of all matches go into one mean: (2 + 4 + 6) / 3 = 4. Averaging each match first
    // would give 4.5.
    a.bomberLives = {2, 4};
    a.frozen = {{2, 10, 3.5}, {1, 40, 6}};
    a.seconds = 90;
    // Together with b's 90 seconds and empty zone this gives 180 / 180 = 1 fighter in the zone on
    // average, and 9 / 180 = 5 % for the empty share.
    a.zoneSeconds = 180;
    a.emptyZoneSeconds = 9;
    a.leadChanges = 4;
    a.lastLeadChange = 80;
    // With a's places, the human gets 1 and 3, bot 1 gets 2 and 1, bot 2 gets 3 and 4, and bot 3
    // gets 4 and 2.
    MatchRecord b = match(1, {3, 1, 4, 2}, {false, false, false, true});
    b.credited = 20;
    b.uncredited = 2;
    b.bomberLives = {6};
    b.seconds = 90;
    b.leadChanges = 2;
    // A match left unfinished counts for nothing.
    MatchRecord unfinished = match(1, {1, 2, 3, 4});
    unfinished.ended = false;
    // Large enough to show if it were counted: the mean of 15 would become 43.
    unfinished.credited = 99;
    // Arena 0, listed first, reported first.
    MatchRecord c = match(0, {2, 1, 3});
    // Arena 1 comes first and its matches are not side by side, so the tally has to group and
    // order by arena itself.
    table = {a, unfinished, c, b};

    const std::vector<ArenaReport> r = tally(table);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].arena, 0);
    EXPECT_EQ(r[0].matches, 1);
    // Entry k counts the matches in which the human came in place k + 1, here second of three.
    EXPECT_EQ(r[0].humanPlaces, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(r[0].allTriesShare, 0);
    // A negative distance stands for "none", as 0 would be a possible distance.
    EXPECT_LT(r[0].nearestMedian, 0) << "no spawn used every try";

    const ArenaReport& one = r[1];
    EXPECT_EQ(one.matches, 2);
    EXPECT_DOUBLE_EQ(one.credited, 15);
    EXPECT_DOUBLE_EQ(one.uncredited, 1);
    EXPECT_DOUBLE_EQ(one.falls, 0.5);
    EXPECT_DOUBLE_EQ(one.byBlast, 1);
    EXPECT_DOUBLE_EQ(one.humanWinRate, 50);
    EXPECT_DOUBLE_EQ(one.humanMeanPlace, 2);
    EXPECT_EQ(one.humanPlaces, (std::vector<int>{1, 0, 1, 0}));
    // Bots 1 and 2 average 1.5 and 3.5; the bomber, 3rd, is left out of the spread.
    EXPECT_DOUBLE_EQ(one.botMeanPlace[1], 1.5);
    EXPECT_DOUBLE_EQ(one.botMeanPlace[2], 3.5);
    EXPECT_DOUBLE_EQ(one.botMeanPlace[3], 3);
    EXPECT_DOUBLE_EQ(one.botSpread, 2);
    EXPECT_DOUBLE_EQ(one.bomberMeanPlace, 3);
    EXPECT_DOUBLE_EQ(one.bomberLife, 4);
    // Three of four spawns used every try; the nearest fighter then was 0.5, 1.5 and 3 away.
    EXPECT_EQ(one.spawns, 4);
    EXPECT_DOUBLE_EQ(one.allTriesShare, 75);
    EXPECT_FLOAT_EQ(static_cast<float>(one.nearestMedian), 1.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(one.nearestMin), 0.5f);
    // Of the distances 0.5, 1.5 and 3, two are within 2.
    EXPECT_NEAR(one.nearestWithin2, 200.0 / 3, 1e-9);
    EXPECT_EQ(one.frozen, 2);
    EXPECT_DOUBLE_EQ(one.frozenLongest, 6);
    EXPECT_DOUBLE_EQ(one.zoneMean, 1);
    EXPECT_DOUBLE_EQ(one.zoneEmptyShare, 5);
    EXPECT_DOUBLE_EQ(one.leadChanges, 3);
    EXPECT_DOUBLE_EQ(one.lastLeadChange, 80) << "only matches with a lead change count";

    const std::string text = formatReport(r);
    EXPECT_NE(text.find("arena 1: 2 matches"), std::string::npos) << text;
    EXPECT_NE(text.find("win 50.0 %"), std::string::npos) << text;
    EXPECT_NE(text.find("3b:3.00"), std::string::npos) << text;
}

TEST(StatsTally, RecordsSurviveTheirJsonLine) {
    MatchRecord m = match(2, {2, 1}, {false, true});
    // Too large for 32 bits, so a seed cut short on its way through JSON would be noticed.
    m.seed = 12345678901234ull;
    m.spawns = {{7, 2.25f}};
    m.frozen = {{1, 3.5, 4.25}};
    m.bomberLives = {1.5};
    m.lastLeadChange = 12.5;
    const MatchRecord back = json::parse(json(m).dump()).get<MatchRecord>();
    EXPECT_EQ(json(back), json(m));
}

using Outcome = BinaryOutcome;

struct StatsBinary : BinaryTest {
    StatsBinary() : BinaryTest("ringout-stats-") {}
};

// What the report should say of one match, worked out from its trace.
struct FromTrace {
    int credited = 0, uncredited = 0, falls = 0, spawns = 0, allTries = 0;
    std::map<int, int> places; // roster index -> place
};

// Replays the trace in order. Events count only from the first frame with the game started until
// gameOver, and `out` makes sure that a fighter is counted once for each time it goes out, until
// its next spawn.
FromTrace readTrace(const std::string& text) {
    std::vector<json> records;
    std::istringstream in(text);
    json last;
    for (std::string l; std::getline(in, l);) {
        // All records are read before any is judged, because a death has to look at the record
        // after it.
        records.push_back(json::parse(l));
        fillIn(records.back(), last);
    }
    FromTrace t;
    bool running = false, over = false;
    std::map<int, bool> out; // knocked out or dead, not yet back
    json lastFrame;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const json& r = records[k];
        if (r["type"] == "frame") {
            lastFrame = r;
            // `over` keeps later frames, which may still say the game is started, from switching
            // the count on again.
            running = running || (r["gameStarted"] == true && !over);
            continue;
        }
        if (r["type"] != "event") continue;
        const std::string name = r["name"];
        // Handled before the check of `running`, so events after gameOver are dropped even within
        // the same frame.
        if (name == "gameOver") {
            over = true;
            running = false;
        }
        if (!running) continue;
        const int i = r["i"].is_number() ? r["i"].get<int>() : -1;
        if (name == "knockout" && !out[i]) {
            out[i] = true;
            (r["credited"].is_null() ? t.uncredited : t.credited) += 1;
        } else if (name == "death" && !out[i]) {
            out[i] = true;
            // A bomber's own blast follows its death at once.
            const bool blast = k + 1 < records.size() && records[k + 1]["name"] == "explode" &&
                               records[k + 1]["i"] == i && records[k + 1]["frame"] == r["frame"];
            // A bomber that blew itself up is out but did not fall.
            if (!blast) ++t.falls;
        } else if (name == "spawn") {
            out[i] = false;
            ++t.spawns;
            if (r["tries"] == 11) ++t.allTries;
        }
    }
    // The results' rows in order, matched to the fighters by name.
    for (std::size_t k = 0; k < lastFrame["results"].size(); ++k)
        for (const json& f : lastFrame["fighters"])
            if (f["name"] == lastFrame["results"][k]["name"])
                t.places[f["i"].get<int>()] = static_cast<int>(k) + 1;
    return t;
}

TEST_F(StatsBinary, EachMatchAgreesWithItsTraceAndTheReportIsTheSameForAnyJobs) {
    const Outcome one =
        run("stats", "--arenas 1,3 --seeds 4-5 --jobs 1 --json " + (dir / "one.json").string());
    // Stops here on failure, since the files and text compared below would not exist.
    ASSERT_EQ(one.status, 0) << one.err;
    const Outcome three =
        run("stats", "--arenas 1,3 --seeds 4-5 --jobs 3 --json " + (dir / "three.json").string());
    ASSERT_EQ(three.status, 0) << three.err;
    // Matches may finish in another order with three jobs, but neither the text nor the JSON may
    // show it.
    EXPECT_EQ(one.out, three.out);
    const Outcome plain = run("stats", "--arenas 1,3 --seeds 4-5 --jobs 2");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, one.out) << "without --json";
    EXPECT_EQ(slurp(dir / "one.json"), slurp(dir / "three.json"));
    EXPECT_NE(one.out.find("arena 3: 2 matches"), std::string::npos) << one.out;

    const json report = json::parse(slurp(dir / "one.json"));
    // Two arenas times two seeds.
    ASSERT_EQ(report["matches"].size(), 4u);
    for (const json& m : report["matches"]) {
        const int arena = m["arena"], seed = m["seed"];
        SCOPED_TRACE("arena " + std::to_string(arena) + ", seed " + std::to_string(seed));
        const fs::path trace = dir / "trace.jsonl";
        // The same arena and seed must play out the same match in both commands; all the
        // comparisons below rest on that.
        const Outcome sim = run("sim", "--autoplay --arena " + std::to_string(arena) + " --seed " +
                                           std::to_string(seed) + " --trace " + trace.string());
        ASSERT_EQ(sim.status, 0) << sim.err;
        const FromTrace t = readTrace(slurp(trace));
        EXPECT_TRUE(m["ended"].get<bool>());
        EXPECT_EQ(m["credited"], t.credited);
        EXPECT_EQ(m["uncredited"], t.uncredited);
        EXPECT_EQ(m["falls"], t.falls);
        EXPECT_EQ(m["spawns"].size(), static_cast<std::size_t>(t.spawns));
        int allTries = 0;
        for (const json& s : m["spawns"])
            allTries += s["tries"] == 11;
        EXPECT_EQ(allTries, t.allTries);
        // Makes sure that every fighter was found in the results before its place is looked up by
        // roster index.
        ASSERT_EQ(t.places.size(), m["fighters"].size());
        for (const auto& [i, place] : t.places)
            EXPECT_EQ(m["fighters"][static_cast<std::size_t>(i)]["place"], place) << "fighter " << i;
    }
}

TEST_F(StatsBinary, BadFlagsStopWithStatusTwo) {
    // The first line holds an action that does not exist, which the error must name with its line
    // number.
    std::ofstream(dir / "bad.txt") << "0 jump\n";
    const std::array<std::pair<std::string, std::string>, 8> cases{{
        {"--arenas 7", "--arenas runs from 0 to 3"},
        {"--arenas 2-1", "runs from low to high"},
        {"--seeds one-two", "expects a number"},
        {"--jobs 0", "--jobs runs from 1 to 256"},
        {"--player " + (dir / "missing.txt").string(), "cannot read"},
        {"--player " + (dir / "bad.txt").string(), "line 1: unknown action"},
        {"--player " + dir.string(), "it is a folder"},
        {"--frobnicate", "unknown argument"},
    }};
    for (const auto& [args, message] : cases) {
        const Outcome r = run("stats", args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
    }
}

} // namespace
