#pragma once
// The flags of `ringout stats`.
#include <string>
#include <vector>

struct StatsOptions {
    std::vector<int> arenas; // empty: every arena of the build list
    unsigned long long firstSeed = 1, lastSeed = 50;
    int jobs = 0;                    // 0: one per core
    std::string player = "autoplay"; // autoplay, passive, or a script file
    std::string json;
    std::string difficulty = "normal";
};

// Parses the flags; throws std::invalid_argument with the problem.
StatsOptions parseStatsOptions(const std::vector<std::string>& args);
extern const char* const kStatsUsage;
