/*
 * Lays out the tallied arenas as plain text, one indented block for each, in the order given. The
 * figures arrive already computed; the code here only rounds them and picks the parts to show. A
 * negative median or last lead change stands for no value, and its part of the line is left out.
 */
#include "app/stats/Report.h"

#include "match/gameManager.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace {

// Writes a number with a set count of decimals: 2.5 becomes "2.50", and 33.333 with one decimal
// "33.3".
std::string fixed(double v, int decimals = 2) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(decimals) << v;
    return s.str();
}
} // namespace

std::string formatReport(const std::vector<ArenaReport>& report) {
    std::ostringstream out;
    for (const ArenaReport& r : report) {
        out << "arena " << r.arena << ": " << r.matches << " matches\n";
        out << "  knock-outs a match  credited " << fixed(r.credited) << ", uncredited "
            << fixed(r.uncredited) << ", falls " << fixed(r.falls) << "; by blast " << fixed(r.byBlast)
            << "\n";
        out << "  you                 win " << fixed(r.humanWinRate, 1) << " %, mean place "
            << fixed(r.humanMeanPlace) << ", places";
        // Entry k counts the finishes in place k + 1, so counts of 12, 5 and 3 print as "1:12 2:5
        // 3:3".
        for (std::size_t k = 0; k < r.humanPlaces.size(); ++k)
            out << " " << k + 1 << ":" << r.humanPlaces[k];
        out << "\n  bots' mean place   ";
        // Starts at 1, leaving roster entry 0 out of the bots. A bomber at index 3 with a mean
        // place of 2.5 prints as "3b:2.50". botIsBomber is read with the same index, so it must be
        // at least as long as botMeanPlace.
        for (std::size_t i = 1; i < r.botMeanPlace.size(); ++i)
            out << " " << i << (r.botIsBomber[i] ? "b" : "") << ":" << fixed(r.botMeanPlace[i]);
        out << "; spread " << fixed(r.botSpread) << " (bombers, b, apart)\n";
        // An arena without bombers has no mean place or life to show for them, so the line is
        // dropped.
        if (std::find(r.botIsBomber.begin(), r.botIsBomber.end(), true) != r.botIsBomber.end())
            out << "  bombers             mean place " << fixed(r.bomberMeanPlace) << ", life "
                << fixed(r.bomberLife, 1) << " s\n";
        out << "  spawns              " << r.spawns << ", all " << kSpawnTries << " tries "
            << fixed(r.allTriesShare, 1) << " %";
        if (r.nearestMedian >= 0)
            out << "; nearest fighter then: median " << fixed(r.nearestMedian) << ", within 2 "
                << fixed(r.nearestWithin2, 1) << " %, closest " << fixed(r.nearestMin);
        out << "\n  frozen bots         " << r.frozen;
        if (r.frozen) out << ", longest " << fixed(r.frozenLongest, 1) << " s";
        out << "\n  zone                " << fixed(r.zoneMean) << " fighters on average, empty "
            << fixed(r.zoneEmptyShare, 1) << " % of the time\n";
        out << "  lead changes        " << fixed(r.leadChanges, 1) << " a match";
        if (r.lastLeadChange >= 0) out << ", the last " << fixed(r.lastLeadChange, 1) << " s in on average";
        out << "\n";
    }
    return out.str();
}
