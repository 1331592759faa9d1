/*
 * Runs the whole stats command: it checks the input, plays every chosen arena with every seed on a
 * pool of workers, tallies the records and prints the report. Options, script, scenes, arena
 * numbers and the output file are all dealt with before the first match, so a mistake shows at
 * once and not after a long run. Each match comes back from the pool as JSON and is turned into a
 * MatchRecord again for the tally.
 */
#include "app/stats/Stats.h"

#include "app/cli/Paths.h"
#include "app/sim/Autoplay.h"
#include "app/sim/SimScript.h"
#include "app/stats/MatchRecorder.h"
#include "app/stats/Report.h"
#include "app/stats/StatsOptions.h"
#include "app/stats/Tally.h"
#include "app/stats/WorkerPool.h"
#include "platform/SceneFile.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <thread>
#include <utility>

using json = nlohmann::json;

// Returns 0 on success or for help, 2 for arguments that cannot be used, including a script that
// cannot be read or a JSON file that cannot be opened, and 1 when scenes, matches or the final
// write fail.
int runStats(const std::vector<std::string>& args) {
    StatsOptions o;
    try {
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            std::cout << kStatsUsage;
            return 0;
        }
        o = parseStatsOptions(args);
    } catch (const std::invalid_argument& e) {
        std::cerr << "ringout stats: " << e.what() << "\n" << kStatsUsage;
        return 2;
    }
    // hardware_concurrency() may return 0 when the count is unknown, so at least one job is asked
    // for.
    if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<ScriptAction> actions;
    // A name that is no known style is taken as the path of a script.
    if (!playerStyle(o.player)) {
        try {
            actions = readScriptFile(o.player);
        } catch (const std::runtime_error& e) {
            std::cerr << "ringout stats: --player is autoplay, passive or a script; " << e.what() << "\n";
            return 2;
        }
    }
    std::vector<std::filesystem::path> buildList;
    Difficulty level;
    try {
        buildList = loadBuildList(sceneDirectory());
        for (const auto& scene : buildList)
            checkSceneFile(scene);
        level = readDifficulty(sceneDirectory(), o.difficulty);
    } catch (const SceneError& e) {
        std::cerr << "ringout stats: " << e.what() << "\n";
        return 1;
    }
    // No arenas given means all of them: a build list of four scenes gives 0 to 3.
    if (o.arenas.empty())
        for (int a = 0; a < static_cast<int>(buildList.size()); ++a)
            o.arenas.push_back(a);
    // The option parser sorts the arenas, so the last one is the highest and the only one to
    // check.
    if (o.arenas.back() >= static_cast<int>(buildList.size())) {
        std::cerr << "ringout stats: --arenas runs from 0 to " << buildList.size() - 1 << "\n" << kStatsUsage;
        return 2;
    }
    std::ofstream jsonFile;
    if (!o.json.empty()) {
        // Opening truncates, so an earlier report at this path is gone even if a match fails
        // later.
        jsonFile.open(o.json, std::ios::binary | std::ios::trunc);
        if (!jsonFile) {
            std::cerr << "ringout stats: cannot write " << o.json << "\n";
            return 2;
        }
    }

    // One job for each pair, arena by arena: arenas 0 and 2 with seeds 1-3 give six jobs, from (0,
    // 1) to (2, 3).
    std::vector<std::pair<int, unsigned long long>> jobs; // arena, seed
    for (const int arena : o.arenas)
        for (auto seed = o.firstSeed;; ++seed) {
            jobs.emplace_back(arena, seed);
            // Leaves after the last seed instead of testing seed <= lastSeed, which would never
            // turn false if lastSeed were the largest value the type holds.
            if (seed == o.lastSeed) break;
        }
    // A script has no style of its own, so its actions run on top of a passive player.
    const Autoplay::Style style = playerStyle(o.player).value_or(Autoplay::Style::Passive);
    std::vector<MatchRecord> records;
    try {
        for (const json& record : runInWorkers(jobs.size(), o.jobs, [&](std::size_t k) {
                 return json(playMatch(buildList, level, jobs[k].first, jobs[k].second, style, actions));
             }))
            records.push_back(record.get<MatchRecord>());
    } catch (const JobFailed& e) {
        std::cerr << "ringout stats: " << SceneError("ringout stats", "", e.what()).what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "ringout stats: " << e.what() << "\n";
        return 1;
    }
    const std::vector<ArenaReport> report = tally(records);
    std::cout << "player: " << o.player << "; seeds " << o.firstSeed << "-" << o.lastSeed
              << (o.difficulty == "normal" ? "" : "; difficulty " + o.difficulty) << "\n"
              << formatReport(report);
    if (!o.json.empty()) {
        json doc{{"player", o.player},
                 {"seeds", {o.firstSeed, o.lastSeed}},
                 {"arenas", report},
                 {"matches", records}};
        // Written only when it is not the default, just as in the printed heading.
        if (o.difficulty != "normal") doc["difficulty"] = o.difficulty;
        jsonFile << doc.dump(1) << "\n";
        // Output is buffered, so a full disk may show only here; flushing brings the error out
        // while it can still be reported.
        if (!jsonFile.flush()) {
            std::cerr << "ringout stats: cannot write " << o.json << "\n";
            return 1;
        }
    }
    return 0;
}
