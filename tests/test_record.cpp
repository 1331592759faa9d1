// The player's record: its arithmetic, its level, what it unlocks, and how it
// is kept through the settings store across launches, broken values and all.
#include "app/sim/PlayerProfile.h"
#include "fighters/player.h"
#include "match/PlayerRecord.h"
#include "match/gameManager.h"
#include "platform/Settings.h"
#include "support/TestArena.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using arena_test::TestArena;

namespace {

// The rows are matches fed to one record, so each expects the totals left by those before it and
// their order matters. Points grow by the score plus a bonus for the place: 20 for first, 10 for
// second (210 to 220 with a score of 0) and 5 for third (160 to 210 with 45).
TEST(Record, AddsEachMatchAndSaysWhatIsNew) {
    PlayerRecord r;
    const struct {
        MatchResult m;
        int wins, podiums, best, streak, bestStreak, points;
        bool newBest, arenaBest;
    } steps[] = {
        // arena, place, fighters, score, knock-outs, falls
        {{0, 5, 7, 30, 1, 9}, 0, 0, 30, 0, 0, 30, false, false}, // the first match sets bests quietly
        {{0, 1, 7, 50, 2, 3}, 1, 1, 50, 1, 1, 100, true, true},  // +50 and 20 for the win
        {{2, 1, 7, 40, 0, 1}, 2, 2, 50, 2, 2, 160, false, false},
        {{2, 3, 7, 45, 0, 0}, 2, 3, 50, 0, 2, 210, false, true}, // 45 beats arena 2's 40
        {{1, 2, 7, 0, 0, 14}, 2, 4, 50, 0, 2, 220, false, false},
    };
    // The table gives these two per match, while the record keeps running totals, so the expected
    // sums are built up here.
    int knockOuts = 0, falls = 0;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        const auto& s = steps[k];
        const RecordNews news = r.add(s.m, false);
        knockOuts += s.m.knockOuts;
        falls += s.m.falls;
        SCOPED_TRACE(k);
        EXPECT_EQ(r.matches, static_cast<int>(k) + 1);
        EXPECT_EQ(r.wins, s.wins);
        EXPECT_EQ(r.podiums, s.podiums);
        EXPECT_EQ(r.bestScore, s.best);
        EXPECT_EQ(r.streak, s.streak);
        EXPECT_EQ(r.bestStreak, s.bestStreak);
        EXPECT_EQ(r.points, s.points);
        EXPECT_EQ(r.knockOuts, knockOuts);
        EXPECT_EQ(r.falls, falls);
        EXPECT_EQ(news.newBest, s.newBest);
        EXPECT_EQ(news.arenaBest, s.arenaBest);
    }
    // Indexed by arena. Arena 1 holds 0 because its only match scored 0; an arena skipped over
    // would hold -1, as in SurvivesARelaunch.
    EXPECT_EQ(r.arenaBest, (std::vector<int>{50, 0, 45}));
}

// In these cases level L starts at 50 * L * (L - 1) points: 100 for level 2, 300 for level 3, 4500
// for level 10. Levels stop at 1000 and colours at 8, which the largest int and level 10 show.
TEST(Record, LevelsFromPointsAndTheColoursTheyUnlock) {
    const struct {
        int points, level, colours;
    } cases[] = {{0, 1, 1},   {99, 1, 1},   {100, 2, 2},   {299, 2, 2},          {300, 3, 3},
                 {600, 4, 4}, {2800, 8, 8}, {4500, 10, 8}, {2147483647, 1000, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(PlayerRecord::levelFor(c.points), c.level) << c.points;
        EXPECT_EQ(unlockedColours(c.level), c.colours) << c.points;
    }
    PlayerRecord r;
    // Sixth place earns no bonus, so a score of 5 makes exactly 100 points and reaches level 2.
    // The second match ends at 105, still level 2, and must not announce a level again.
    r.points = 95;
    const RecordNews news = r.add({0, 6, 7, 5, 0, 0}, false);
    EXPECT_TRUE(news.levelUp);
    EXPECT_EQ(news.level, 2);
    EXPECT_FALSE(r.add({0, 6, 7, 5, 0, 0}, false).levelUp);
}

struct RecordStore : ::testing::Test {
    // Must be declared before file, whose initialiser uses it. SetUp and TearDown give each test
    // an empty directory, so no record leaks from one test into the next.
    fs::path dir = fs::temp_directory_path() / ("ringout-record-" + std::to_string(::getpid()));
    fs::path file = dir / "settings.json";
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(RecordStore, SurvivesARelaunch) {
    {
        // The inner block destroys this store before the next one opens the same file, so what is
        // read back has to come from disk.
        Settings s(file);
        PlayerRecord r = PlayerRecord::read(s);
        EXPECT_EQ(r.matches, 0);
        r.add({3, 1, 7, 61, 4, 2}, true);
        r.add({1, 7, 7, 3, 0, 11}, true);
        r.colour = 1;
        r.write(s);
    }
    Settings again(file);
    std::string report;
    const PlayerRecord r = PlayerRecord::read(again, &report);
    EXPECT_EQ(report, "");
    EXPECT_EQ(r.matches, 2);
    EXPECT_EQ(r.wins, 1);
    EXPECT_EQ(r.bestScore, 61);
    EXPECT_EQ(r.knockOuts, 4);
    EXPECT_EQ(r.falls, 13);
    EXPECT_EQ(r.points, 84); // 61 and 20 for the win, then 3
    // 84 points is still level 1, with one colour unlocked, yet read keeps colour 1: it does not
    // hold the colour against the level. PlayerProfile does that, as the colour test below shows.
    EXPECT_EQ(r.colour, 1);
    // The list reaches up to the highest arena played, here 3, with -1 for those without a match.
    EXPECT_EQ(r.arenaBest, (std::vector<int>{-1, 3, -1, 61}));
}

// A bad field falls back alone and its neighbours survive: "four" resets matches but leaves wins
// at 2. Negative, fractional and too large numbers count as broken too. Text that does not parse
// as JSON loses the whole record.
TEST_F(RecordStore, ABrokenValueIsReportedAndTakenAsItsDefault) {
    const struct {
        std::string stored;
        std::string reported; // empty: nothing to report
        int matches, wins, colour;
    } cases[] = {
        {R"({"matches": 4, "wins": 2})", "", 4, 2, 0},
        {R"({"matches": "four", "wins": 2})", "the record's matches could not be read", 0, 2, 0},
        {R"({"matches": -3, "wins": 2.5})", "the record's matches, wins could not be read", 0, 0, 0},
        {R"({"matches": 4, "colour": 99})", "the record's colour could not be read", 4, 0, 0},
        {R"({"matches": 4, "arenaBest": [3, "x"]})", "the record's arenaBest could not be read", 4, 0, 0},
        {R"({"matches": 1e30})", "the record's matches could not be read", 0, 0, 0},
        {R"([1, 2)", "the record's the whole record could not be read", 0, 0, 0},
        {"", "the record's the whole record could not be read", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            Settings s(file);
            // Stores the raw text under the record's own key, going round PlayerRecord::write,
            // which could not produce these values.
            s.setString(PlayerRecord::kKey, c.stored);
        }
        Settings s(file);
        std::string report;
        const PlayerRecord r = PlayerRecord::read(s, &report);
        // The empty case needs its own check, since a search for an empty string succeeds in any
        // report.
        if (c.reported.empty())
            EXPECT_EQ(report, "");
        else
            EXPECT_NE(report.find(c.reported), std::string::npos) << report;
        EXPECT_EQ(r.matches, c.matches);
        EXPECT_EQ(r.wins, c.wins);
        EXPECT_EQ(r.colour, c.colour);
    }
}

TEST(FighterColour, YouWearTheChosenColourAndTheBotThatHadItTakesYours) {
    Settings settings(fs::path{});
    PlayerRecord r;
    r.points = 300; // level 3: blue, red and green
    r.colour = 2;
    // Written before the profile is built on the same settings, so the profile can find it.
    r.write(settings);
    PlayerProfile profile(settings);
    TestArena a;
    const std::size_t bot = 3;
    a.gm->playerColors[bot] = kFighterColours[2].color; // bot 3 is green
    // Copied after bot 3 is given the chosen colour and before the scene is loaded, so colours[0]
    // is the one the human gives up in the swap.
    const std::vector<Rgba> colours = a.gm->playerColors;
    profile.sceneLoaded(a.scene(), 0);
    EXPECT_EQ(a.gm->playerColors[0], kFighterColours[2].color);
    EXPECT_EQ(a.gm->playerColors[bot], colours[0]);
    // Everyone outside the swap keeps their colour.
    for (std::size_t i = 1; i < colours.size(); ++i)
        if (i != bot) {
            EXPECT_EQ(a.gm->playerColors[i], colours[i]) << i;
        }

    // A colour beyond the level is not worn.
    PlayerRecord beyond;
    // With no points the level is 1 and only colour 0 is unlocked, so the profile falls back to 0.
    beyond.colour = 5;
    beyond.write(settings);
    EXPECT_EQ(PlayerProfile(settings).record().colour, 0);
}

// Returns all the simulator printed, errors included, by way of a temporary file, as std::system
// hands back only a status. A failed run is reported with EXPECT because ASSERT cannot be used in
// a function that returns a value.
std::string runSim(const std::string& args) {
    const fs::path out = fs::temp_directory_path() / ("ringout-record-sim-" + std::to_string(::getpid()));
    const int raw =
        std::system((std::string(RINGOUT_BINARY) + " sim " + args + " > " + out.string() + " 2>&1").c_str());
    std::ifstream in(out);
    // Stream buffer iterators keep whitespace, which the searches for newlines depend on.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    fs::remove(out);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << text;
    return text;
}

TEST_F(RecordStore, TheSimulatorKeepsTheRecordWithItsOwnSettings) {
    const std::string first = runSim("--autoplay --seed 2 --settings " + file.string());
    const auto last = first.rfind("\nrecord: 1 matches, ");
    EXPECT_NE(last, std::string::npos) << first;
    // The search starts past the newline that opens the match, so the next one found is the end of
    // the record line and must be the last character of the output.
    EXPECT_EQ(first.find('\n', last + 1), first.size() - 1) << "the record is the summary's last line";
    // The same settings file carries over from the first run, so the count has to reach 2.
    const std::string second = runSim("--autoplay --seed 2 --settings " + file.string());
    EXPECT_NE(second.find("\nrecord: 2 matches, "), std::string::npos) << second;
    EXPECT_EQ(runSim("--autoplay --seed 2 --seconds 1").find("record:"), std::string::npos)
        << "without a settings file of its own the run keeps no record";
}

} // namespace
