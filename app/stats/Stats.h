#pragma once
// `ringout stats`: many headless matches on all cores and a balance report
// per arena, for the arena designer.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

int runStats(const std::vector<std::string>& args);

struct StatsOptions {
    std::vector<int> arenas; // empty: every arena of the build list
    unsigned long long firstSeed = 1, lastSeed = 50;
    int jobs = 0;                    // 0: one per core
    std::string player = "autoplay"; // autoplay, passive, or a script file
    std::string json;
};

// Parses the flags; throws std::invalid_argument with the problem.
StatsOptions parseStatsOptions(const std::vector<std::string>& args);
extern const char* const kStatsUsage;

// What one match left for the report.
struct MatchRecord {
    struct Fighter {
        int place = 0; // 1 is the winner
        int score = 0;
        bool human = false;
        bool bomber = false;
    };
    struct Spawn {
        int tries = 1;
        float nearest = -1; // horizontal distance to the nearest fighter in play, -1 if none
    };
    struct Frozen {
        int bot = 0;     // roster index
        double from = 0; // seconds into the match
        double seconds = 0;
    };
    int arena = 0;
    unsigned long long seed = 0;
    bool ended = false;
    std::vector<Fighter> fighters; // roster order
    int credited = 0;              // knock-outs that scored for a puncher
    int uncredited = 0;            // knock-outs with no puncher to credit
    int falls = 0;                 // falls off the floor outside a stun
    int byBlast = 0;               // of all those, the ones a blast threw last
    std::vector<Spawn> spawns;
    std::vector<double> bomberLives; // seconds, for every life of a bomber that ended
    std::vector<Frozen> frozen;
    double seconds = 0;     // the match's running time
    double zoneSeconds = 0; // fighter-seconds in the zone
    double emptyZoneSeconds = 0;
    int leadChanges = 0;
    double lastLeadChange = -1; // seconds into the match
};

// The figures of one arena over its matches.
struct ArenaReport {
    int arena = 0;
    int matches = 0;
    double credited = 0, uncredited = 0, falls = 0, byBlast = 0; // a match
    std::vector<int> humanPlaces;                                // count by place - 1
    double humanWinRate = 0, humanMeanPlace = 0;
    std::vector<double> botMeanPlace; // by roster index (0, the human, unused)
    std::vector<bool> botIsBomber;
    double botSpread = 0; // between the best and worst roster position of the plain bots
    double bomberMeanPlace = 0, bomberLife = 0;
    int spawns = 0;
    double allTriesShare = 0;                                       // of spawns
    double nearestMedian = -1, nearestWithin2 = 0, nearestMin = -1; // at spawns that used all tries
    int frozen = 0;
    double frozenLongest = 0;
    double zoneMean = 0, zoneEmptyShare = 0;
    double leadChanges = 0, lastLeadChange = -1;
};

// Groups the matches by arena, in arena order.
std::vector<ArenaReport> tally(const std::vector<MatchRecord>& matches);
std::string formatReport(const std::vector<ArenaReport>& report);

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MatchRecord::Fighter, place, score, human, bomber)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MatchRecord::Spawn, tries, nearest)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MatchRecord::Frozen, bot, from, seconds)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MatchRecord, arena, seed, ended, fighters, credited, uncredited, falls,
                                   byBlast, spawns, bomberLives, frozen, seconds, zoneSeconds,
                                   emptyZoneSeconds, leadChanges, lastLeadChange)
void to_json(nlohmann::json& j, const ArenaReport& r);
