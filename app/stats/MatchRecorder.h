#pragma once
// One headless match of the balance report, and what it left for the report.
#include "app/sim/Autoplay.h"
#include "app/sim/SimScript.h"
#include "platform/Difficulty.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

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

// Plays arena `arena` at `level` with `seed` from scene load until its results
// show; the human plays in `style`, with `actions` on top (a passive player's script).
MatchRecord playMatch(const std::vector<std::filesystem::path>& buildList, const Difficulty& level, int arena,
                      unsigned long long seed, Autoplay::Style style,
                      const std::vector<ScriptAction>& actions);

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MatchRecord::Fighter, place, score, human, bomber)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MatchRecord::Spawn, tries, nearest)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MatchRecord::Frozen, bot, from, seconds)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(MatchRecord, arena, seed, ended, fighters, credited, uncredited, falls,
                                   byBlast, spawns, bomberLives, frozen, seconds, zoneSeconds,
                                   emptyZoneSeconds, leadChanges, lastLeadChange)
