/*
 * Keeps the human's running totals and turns them into points, a level and an Auto difficulty
 * step. A finished match goes through add, which updates the counters, then the points, and
 * compares the level before and after. read and write share one table of keys and members, so a
 * number added there is both loaded and saved. Reading is forgiving: a bad value falls back to its
 * default and is named in one message, while the rest of the record is kept.
 */
#include "match/PlayerRecord.h"

#include "platform/Difficulty.h"
#include "platform/Settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>

using Json = nlohmann::json;

// The record saves a colour as an index into this list, so reordering it would recolour saved
// fighters.
const std::vector<FighterColour> kFighterColours{
    {"Blue", {0.16f, 0.5f, 1, 1}},     {"Red", {0.93f, 0.26f, 0.26f, 1}},   {"Green", {0.25f, 0.8f, 0.3f, 1}},
    {"Orange", {1, 0.6f, 0.1f, 1}},    {"Purple", {0.65f, 0.3f, 0.95f, 1}}, {"Teal", {0.1f, 0.8f, 0.8f, 1}},
    {"Pink", {0.95f, 0.4f, 0.75f, 1}}, {"Gold", {1, 0.8f, 0.1f, 1}},
};

// Clamped at both ends: level 0 still gives 1 colour, and level 12 gives all 8.
int unlockedColours(int level) {
    return std::clamp(level, 1, static_cast<int>(kFighterColours.size()));
}

// A negative score counts as 0 but the place bonus stays: -3 points in second place earns 10.
int PlayerRecord::pointsFor(const MatchResult& m) {
    static constexpr int kBonus[] = {20, 10, 5};
    return std::max(0, m.score) + (m.place >= 1 && m.place <= 3 ? kBonus[m.place - 1] : 0);
}

// Each turn asks whether the points reach the next level. With 299 points, 100 is enough for level
// 2 but 300 is missed, so the answer is 2. The cap at 1000 ends the loop and keeps the product, at
// most 49,950,000, within an int.
int PlayerRecord::levelFor(int points) {
    int level = 1;
    while (level < 1000 && points >= 50 * (level + 1) * level)
        ++level;
    return level;
}

// With 7 fighters, places 6 and 7 count as low. A place in between clears both runs. A step also
// clears its run, so the next step takes two more matches, even where the level was already at its
// limit.
void autoStep(int& level, int& wins, int& lows, int place, int fighters) {
    const int last = static_cast<int>(kDifficultyNames.size()) - 1;
    wins = place == 1 ? wins + 1 : 0;
    lows = place >= fighters - 1 ? lows + 1 : 0;
    if (wins >= 2) {
        level = std::min(level + 1, last);
        wins = 0;
    } else if (lows >= 2) {
        level = std::max(level - 1, 0);
        lows = 0;
    }
}

RecordNews PlayerRecord::add(const MatchResult& m, bool autoDifficulty) {
    RecordNews news;
    // Taken before the points change, for the levelUp test below.
    const int before = level();
    ++matches;
    if (m.place == 1) ++wins;
    if (m.place <= 3) ++podiums;
    // Must come before bestScore is raised and after matches is counted: the first match ever sets
    // a best without announcing one.
    news.newBest = m.score > bestScore && matches > 1;
    bestScore = std::max(bestScore, m.score);
    knockOuts += m.knockOuts;
    falls += m.falls;
    streak = m.place == 1 ? streak + 1 : 0;
    bestStreak = std::max(bestStreak, streak);
    if (m.arena >= 0 && m.arena < 1000) {
        // Grown on demand, with -1 for arenas not played: a first match in arena 3 makes four
        // entries. That -1 also keeps a first result there from being announced as a best.
        if (static_cast<int>(arenaBest.size()) <= m.arena)
            arenaBest.resize(static_cast<std::size_t>(m.arena) + 1, -1);
        int& best = arenaBest[static_cast<std::size_t>(m.arena)];
        news.arenaBest = best >= 0 && m.score > best;
        best = std::max(best, m.score);
    }
    // Added as long long and capped, so a huge total stops at the int limit instead of
    // overflowing.
    points = static_cast<int>(
        std::min<long long>(std::numeric_limits<int>::max(), static_cast<long long>(points) + pointsFor(m)));
    news.level = level();
    news.levelUp = news.level > before;
    if (autoDifficulty) autoStep(autoLevel, autoWins, autoLows, m.place, m.fighters);
    return news;
}

namespace {
// One saved number: its JSON key, the member it fills and the least value accepted.
struct Entry {
    const char* key;
    int PlayerRecord::*value;
    int min;
};
const Entry kEntries[] = {
    {"matches", &PlayerRecord::matches, 0},     {"wins", &PlayerRecord::wins, 0},
    {"podiums", &PlayerRecord::podiums, 0},     {"bestScore", &PlayerRecord::bestScore, 0},
    {"knockOuts", &PlayerRecord::knockOuts, 0}, {"falls", &PlayerRecord::falls, 0},
    {"streak", &PlayerRecord::streak, 0},       {"bestStreak", &PlayerRecord::bestStreak, 0},
    {"points", &PlayerRecord::points, 0},       {"colour", &PlayerRecord::colour, 0},
    {"autoLevel", &PlayerRecord::autoLevel, 0}, {"autoWins", &PlayerRecord::autoWins, 0},
    {"autoLows", &PlayerRecord::autoLows, 0},
};

// Leaves out untouched on failure, so the member keeps its default. The range is tested in long
// long, before the value is narrowed.
bool readInt(const Json& j, int min, int& out) {
    if (!j.is_number_integer()) return false;
    const auto v = j.get<long long>();
    if (v < min || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
}
} // namespace

PlayerRecord PlayerRecord::read(const Settings& settings, std::string* report) {
    PlayerRecord r;
    if (!settings.hasKey(kKey)) return r;
    std::vector<std::string> broken;
    // With exceptions off, text that isn't JSON gives a discarded value, which fails the object
    // test like any other wrong type.
    const Json j = Json::parse(settings.getString(kKey), nullptr, false);
    if (!j.is_object()) {
        broken.push_back("the whole record");
    } else {
        // An absent key is no error: the member just keeps its default.
        for (const Entry& e : kEntries)
            if (j.contains(e.key) && !readInt(j[e.key], e.min, r.*e.value)) broken.push_back(e.key);
        if (j.contains("arenaBest")) {
            const Json& a = j["arenaBest"];
            // Positions are arena indexes, so one bad entry drops the whole list rather than
            // shifting the later ones. The limit of 1000 matches the arenas add accepts.
            bool ok = a.is_array() && a.size() <= 1000;
            for (std::size_t i = 0; ok && i < a.size(); ++i) {
                int v = 0;
                ok = readInt(a[i], -1, v);
                if (ok) r.arenaBest.push_back(v);
            }
            if (!ok) {
                r.arenaBest.clear();
                broken.push_back("arenaBest");
            }
        }
        // Negative values were refused by the table's minimum, so only the upper end is left to
        // test.
        if (r.colour >= static_cast<int>(kFighterColours.size())) {
            r.colour = 0;
            broken.push_back("colour");
        }
        if (r.autoLevel >= static_cast<int>(kDifficultyNames.size())) {
            r.autoLevel = 0;
            broken.push_back("autoLevel");
        }
    }
    if (!broken.empty()) {
        std::string text = "settings: the record's ";
        for (std::size_t i = 0; i < broken.size(); ++i)
            text += (i ? ", " : "") + broken[i];
        text += " could not be read; taken as the default";
        static std::set<std::string> reported; // each problem once a run, however often it is read
        // A caller that passes report gets the text on each read; the once-a-run rule holds for
        // stderr only.
        if (report)
            *report = text;
        else if (reported.insert(text).second)
            std::cerr << text << "\n";
    }
    return r;
}

void PlayerRecord::write(Settings& settings) const {
    Json j = Json::object();
    for (const Entry& e : kEntries)
        j[e.key] = this->*e.value;
    j["arenaBest"] = arenaBest;
    settings.setString(kKey, j.dump());
}

std::string PlayerRecord::summary() const {
    std::ostringstream out;
    out << "record: " << matches << " matches, " << wins << " wins, " << podiums << " podiums, best score "
        << bestScore << ", knock-outs " << knockOuts << ", falls " << falls << ", streak " << streak
        << " (best " << bestStreak << "), level " << level() << " (" << points << " points)";
    return out.str();
}
