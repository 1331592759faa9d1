/*
 * Turns the command line of the stats command into StatsOptions. Flags are read from left to
 * right, and a repeated flag replaces its earlier value. Malformed values and limits that need no
 * other data are refused here with std::invalid_argument; whether an arena exists or a script can
 * be read is left to runStats.
 */
#include "app/stats/StatsOptions.h"

#include "app/cli/Args.h"
#include "app/sim/Simulator.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <tuple>

const char* const kStatsUsage =
    "usage: ringout stats [--arenas LIST] [--seeds A-B] [--jobs N]\n"
    "                     [--player autoplay|passive|swiper|person|SCRIPT] [--difficulty easy|normal|hard]\n"
    "                     [--json FILE]\n"
    "  LIST: arena numbers and ranges, as 0-3 or 1,3 (default: every arena)\n";

namespace {

// Reads "4" as {4, 4} and "3-7" as {3, 7}, both ends included; "7-3" throws. The search for the
// dash starts at the second character, so a leading one is left in the number and not taken as a
// separator.
std::pair<unsigned long long, unsigned long long> range(const std::string& flag, const std::string& v) {
    const auto dash = v.find('-', 1);
    if (dash == std::string::npos) {
        const auto n = number<unsigned long long>(flag, v);
        return {n, n};
    }
    const auto a = number<unsigned long long>(flag, v.substr(0, dash));
    const auto b = number<unsigned long long>(flag, v.substr(dash + 1));
    if (b < a) throw std::invalid_argument(flag + " runs from low to high, got \"" + v + "\"");
    return {a, b};
}

} // namespace

StatsOptions parseStatsOptions(const std::vector<std::string>& args) {
    StatsOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& { return flagValue(args, i); };
        if (a == "--arenas") {
            // Drops the list of an earlier --arenas, so the two are not merged.
            o.arenas.clear();
            std::stringstream list(value());
            for (std::string part; std::getline(list, part, ',');) {
                const auto [lo, hi] = range(a, part);
                // Checked before the loop, so a huge range cannot fill the list and each number
                // fits an int.
                if (hi > 1000) throw std::invalid_argument("--arenas: no arena " + std::to_string(hi));
                // Skips numbers already listed: "0-2,1,5" gives 0, 1, 2 and 5, and no arena is
                // played twice.
                for (auto n = lo; n <= hi; ++n)
                    if (std::find(o.arenas.begin(), o.arenas.end(), static_cast<int>(n)) == o.arenas.end())
                        o.arenas.push_back(static_cast<int>(n));
            }
            // An empty list would otherwise reach runStats as a request for every arena.
            if (o.arenas.empty()) throw std::invalid_argument("--arenas needs at least one arena");
            // runStats relies on this order when it checks only the last arena.
            std::sort(o.arenas.begin(), o.arenas.end());
        } else if (a == "--seeds") {
            std::tie(o.firstSeed, o.lastSeed) = range(a, value());
            // range() guarantees that the last seed is not below the first, so the difference
            // cannot wrap. Seeds 1-100000 differ by 99999 and pass; 0-100000 is one seed too many.
            if (o.lastSeed - o.firstSeed >= 100000)
                throw std::invalid_argument("--seeds spans at most 100000 seeds");
        } else if (a == "--jobs") {
            o.jobs = number<int>(a, value());
            // 0 is refused because it is the default that means one job per core.
            if (o.jobs < 1 || o.jobs > 256) throw std::invalid_argument("--jobs runs from 1 to 256");
        } else if (a == "--player") {
            o.player = value();
            if (o.player.empty())
                throw std::invalid_argument("--player needs autoplay, passive or a script file");
        } else if (a == "--json") {
            o.json = value();
        } else if (a == "--difficulty") {
            o.difficulty = difficultyName(value());
        } else {
            throw std::invalid_argument("unknown argument \"" + a + "\"");
        }
    }
    return o;
}
