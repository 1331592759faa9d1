/*
 * Turns the records of many matches into one set of balance figures per arena, and lays such a set
 * out as JSON. The tally first lists the distinct arenas, then walks the records once per arena,
 * adding totals into the report and collecting single values in local lists. After the walk
 * several report fields are turned from totals into means, so they hold a sum above that point and
 * a final figure below it. Matches that did not end are left out, and an arena without an ended
 * match gets no report.
 */
#include "app/stats/Tally.h"

#include "match/gameManager.h"

#include <algorithm>

using json = nlohmann::json;

namespace {

// An empty list gives 0 rather than 0/0. Places start at 1, so a mean place of 0 stands for no
// data and cannot be a real one.
double mean(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double s = 0;
    for (double x : v)
        s += x;
    return s / static_cast<double>(v.size());
}
} // namespace

std::vector<ArenaReport> tally(const std::vector<MatchRecord>& matches) {
    std::vector<ArenaReport> out;
    std::vector<int> arenas;
    for (const MatchRecord& m : matches)
        if (std::find(arenas.begin(), arenas.end(), m.arena) == arenas.end()) arenas.push_back(m.arena);
    std::sort(arenas.begin(), arenas.end());
    for (const int arena : arenas) {
        ArenaReport r;
        r.arena = arena;
        std::vector<double> botPlaces, bomberPlaces, bomberLives, nearest;
        std::vector<std::vector<double>> byRoster;
        double zone = 0, empty = 0, running = 0, lastLead = 0;
        int lastLeads = 0, allTries = 0;
        for (const MatchRecord& m : matches) {
            if (m.arena != arena || !m.ended) continue;
            ++r.matches;
            r.credited += m.credited;
            r.uncredited += m.uncredited;
            r.falls += m.falls;
            r.byBlast += m.byBlast;
            if (byRoster.size() < m.fighters.size()) {
                byRoster.resize(m.fighters.size());
                r.botIsBomber.resize(m.fighters.size(), false);
            }
            if (r.humanPlaces.size() < m.fighters.size()) r.humanPlaces.resize(m.fighters.size(), 0);
            for (std::size_t i = 0; i < m.fighters.size(); ++i) {
                const MatchRecord::Fighter& f = m.fighters[i];
                // A place below 1 counts as no place. The check also keeps place - 1 from going
                // below 0 as an index into the human's counts.
                if (f.place < 1) continue;
                if (f.human) {
                    ++r.humanPlaces[static_cast<std::size_t>(f.place - 1)];
                    continue;
                }
                byRoster[i].push_back(f.place);
                if (f.bomber) {
                    r.botIsBomber[i] = true;
                    bomberPlaces.push_back(f.place);
                }
            }
            bomberLives.insert(bomberLives.end(), m.bomberLives.begin(), m.bomberLives.end());
            for (const MatchRecord::Spawn& s : m.spawns) {
                ++r.spawns;
                // The nearest distance is collected only from spawns that used up their tries. A
                // negative one is left out, as it would pull the minimum and the median down.
                if (s.tries < kSpawnTries) continue;
                ++allTries;
                if (s.nearest >= 0) nearest.push_back(s.nearest);
            }
            for (const MatchRecord::Frozen& f : m.frozen) {
                ++r.frozen;
                r.frozenLongest = std::max(r.frozenLongest, f.seconds);
            }
            zone += m.zoneSeconds;
            empty += m.emptyZoneSeconds;
            running += m.seconds;
            r.leadChanges += m.leadChanges;
            if (m.lastLeadChange >= 0) {
                lastLead += m.lastLeadChange;
                ++lastLeads;
            }
        }
        if (r.matches == 0) continue;
        const double n = r.matches;
        r.credited /= n;
        r.uncredited /= n;
        r.falls /= n;
        r.byBlast /= n;
        r.leadChanges /= n;
        r.lastLeadChange = lastLeads ? lastLead / lastLeads : -1;
        int humanMatches = 0;
        double placeSum = 0;
        for (std::size_t k = 0; k < r.humanPlaces.size(); ++k) {
            humanMatches += r.humanPlaces[k];
            // Index k holds place k + 1. Counts of 2, 1 and 1 for places 1 to 3 give 4 matches and
            // a sum of 2 + 2 + 3 = 7: a mean place of 1.75 and a win rate of 50.
            placeSum += static_cast<double>(k + 1) * r.humanPlaces[k];
        }
        r.humanWinRate =
            humanMatches ? 100.0 * (r.humanPlaces.empty() ? 0 : r.humanPlaces[0]) / humanMatches : 0;
        r.humanMeanPlace = humanMatches ? placeSum / humanMatches : 0;
        r.botMeanPlace.assign(byRoster.size(), 0);
        // Without a plain bot these starting values stay, worst is below best, and the spread
        // comes out as 0.
        double best = std::numeric_limits<double>::max(), worst = 0;
        for (std::size_t i = 0; i < byRoster.size(); ++i) {
            if (byRoster[i].empty()) continue;
            r.botMeanPlace[i] = mean(byRoster[i]);
            if (r.botIsBomber[i]) continue;
            best = std::min(best, r.botMeanPlace[i]);
            worst = std::max(worst, r.botMeanPlace[i]);
        }
        r.botSpread = worst >= best ? worst - best : 0;
        r.bomberMeanPlace = mean(bomberPlaces);
        r.bomberLife = mean(bomberLives);
        r.allTriesShare = r.spawns ? 100.0 * allTries / r.spawns : 0;
        if (!nearest.empty()) {
            std::sort(nearest.begin(), nearest.end());
            const std::size_t h = nearest.size() / 2;
            // An odd count takes the middle value, an even one the mean of the two middle ones: 1,
            // 2, 4, 9 gives h = 2 and (2 + 4) / 2 = 3. This needs the sort above.
            r.nearestMedian = nearest.size() % 2 ? nearest[h] : (nearest[h - 1] + nearest[h]) / 2;
            r.nearestMin = nearest.front();
            r.nearestWithin2 = 100.0 *
                               static_cast<double>(std::count_if(nearest.begin(), nearest.end(),
                                                                 [](double d) { return d < 2; })) /
                               static_cast<double>(nearest.size());
        }
        // Total over total, so longer matches weigh more: 30 in 60 seconds and 10 in 40 give 40 /
        // 100 = 0.4, not the 0.375 of averaging the two ratios.
        r.zoneMean = running > 0 ? zone / running : 0;
        r.zoneEmptyShare = running > 0 ? 100.0 * empty / running : 0;
        out.push_back(std::move(r));
    }
    return out;
}

void to_json(json& j, const ArenaReport& r) {
    j = {{"arena", r.arena},
         {"matches", r.matches},
         {"knockouts",
          {{"credited", r.credited},
           {"uncredited", r.uncredited},
           {"falls", r.falls},
           {"byBlast", r.byBlast}}},
         {"human", {{"winRate", r.humanWinRate}, {"meanPlace", r.humanMeanPlace}, {"places", r.humanPlaces}}},
         {"bots", {{"meanPlace", r.botMeanPlace}, {"bomber", r.botIsBomber}, {"spread", r.botSpread}}},
         {"bombers", {{"meanPlace", r.bomberMeanPlace}, {"life", r.bomberLife}}},
         {"spawns",
          {{"count", r.spawns},
           {"allTriesShare", r.allTriesShare},
           {"nearestMedian", r.nearestMedian},
           {"nearestWithin2", r.nearestWithin2},
           {"nearestMin", r.nearestMin}}},
         {"frozen", {{"count", r.frozen}, {"longest", r.frozenLongest}}},
         {"zone", {{"mean", r.zoneMean}, {"emptyShare", r.zoneEmptyShare}}},
         {"leadChanges", {{"mean", r.leadChanges}, {"last", r.lastLeadChange}}}};
}
