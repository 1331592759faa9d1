#pragma once
// The balance report's figures per arena, from the matches' records.
#include "app/stats/MatchRecorder.h"

#include <nlohmann/json.hpp>

#include <vector>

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

void to_json(nlohmann::json& j, const ArenaReport& r);
