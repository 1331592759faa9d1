// ringout: the game in a window, the headless simulator and the scene checker.
#include "app/cli/Args.h"
#include "app/cli/Paths.h"
#include "app/sim/Replayer.h"
#include "app/sim/Simulator.h"
#include "app/stats/Stats.h"
#include "app/window/Window.h"
#include "match/GameComponents.h"
#include "platform/Difficulty.h"
#include "platform/Navigation.h"
#include "platform/OutputFile.h"
#include "platform/SceneFile.h"
#include "platform/audio/SoundBank.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
const char* const kUsage =
    "usage: ringout [--arena N] [--seed S] [--settings FILE] [--size WxH] [--script FILE] [--trace FILE]\n"
    "               [--autoplay] [--difficulty easy|normal|hard] [--screenshot FILE [--after SECONDS]\n"
    "               [--texts FILE]] [--bench-frames N] [--watch REPLAY]\n"
    "       ringout sim ...     the game headless (ringout sim --help)\n"
    "       ringout stats ...   a balance report over many headless matches (ringout stats --help)\n"
    "       ringout replay FILE [--trace OUT] [--verify]   a recorded match played again headless\n"
    "       ringout check FILE...   validate scene files\n"
    "       ringout bake FILE...    write the arenas' baked navigation meshes\n";

// Fills the window's options from left to right, so a repeated flag keeps its last value. Bad
// arguments are caught here and end in status 2 with the usage text; otherwise the status is that
// of runWindow.
int runWindowFromArgs(const std::vector<std::string>& args) {
    WindowOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value as well. The reference a was bound before that, so messages still
        // name the flag.
        auto value = [&]() -> std::string { return flagValue(args, i); };
        auto integer = [&](const std::string& v) {
            const int n = number<int>(a, v);
            // number<int> accepts a minus sign, so negative values are turned away here with the
            // same wording.
            if (n < 0) throw std::invalid_argument(a + " expects a number, got \"" + v + "\"");
            return n;
        };
        try {
            if (a == "--arena")
                o.arenaIndex = integer(value());
            else if (a == "--seed")
                o.seed = number<std::uint64_t>(a, value());
            else if (a == "--settings")
                o.settingsPath = value();
            else if (a == "--screenshot")
                o.screenshotPath = value();
            else if (a == "--after")
                o.screenshotAfter = number<float>(a, value());
            else if (a == "--texts")
                o.textsPath = value();
            else if (a == "--script")
                o.scriptPath = value();
            else if (a == "--trace")
                o.tracePath = value();
            else if (a == "--autoplay")
                o.autoplay = true;
            else if (a == "--watch")
                o.watchPath = value();
            else if (a == "--difficulty")
                o.difficulty = difficultyName(value());
            else if (a == "--bench-frames")
                o.benchFrames = integer(value());
            else if (a == "--size") {
                // "1280x720" splits at index 4 into 1280 and 720. Only the first x counts, so
                // "1280x720x2" leaves "720x2", which number refuses.
                const std::string v = value();
                const auto x = v.find('x');
                if (x == std::string::npos)
                    throw std::invalid_argument("--size expects WxH, got \"" + v + "\"");
                o.width = integer(v.substr(0, x));
                o.height = integer(v.substr(x + 1));
                if (o.width < 200 || o.height < 200)
                    throw std::invalid_argument("--size is at least 200x200");
            } else if (a == "--help" || a == "-h") {
                // Takes effect as soon as it is reached: later arguments are not looked at, but a
                // mistake before it is reported first.
                std::cout << kUsage;
                return 0;
            } else
                throw std::invalid_argument("unknown argument \"" + a + "\"");
        } catch (const std::invalid_argument& e) {
            std::cerr << "ringout: " << e.what() << "\n" << kUsage;
            return 2;
        }
    }
    // The frames are counted from the match start, which only autoplay reaches by itself.
    if (o.benchFrames > 0 && !o.autoplay) {
        std::cerr << "ringout: --bench-frames needs --autoplay\n" << kUsage;
        return 2;
    }
    return runWindow(o);
}

// Runs `each` on every file in turn, stopping at the first SceneError.
template <class F> int eachFile(const char* command, const std::vector<std::string>& files, F each) {
    const std::string usage = std::string("usage: ringout ") + command + " FILE...\n";
    if (files.empty()) {
        std::cerr << usage;
        return 2;
    }
    // All names are looked over before the first file is handled, so "bake a.json --x" stops
    // without baking a.json. Whichever comes first, help or an unknown option, decides the
    // outcome.
    for (const auto& f : files) {
        if (f == "--help" || f == "-h") {
            std::cout << usage;
            return 0;
        }
        if (f.starts_with("-")) {
            std::cerr << "ringout " << command << ": unknown option \"" << f << "\"\n" << usage;
            return 2;
        }
    }
    for (const auto& f : files) {
        try {
            each(f);
        } catch (const SceneError& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    return 0;
}

// Picks the kind of file in a fixed order: build.json by name, a sound bank by content,
// difficulty.json by name, and a scene for the rest. Each branch signals a problem by throwing,
// which eachFile reports, so reaching the "ok" line means the checks passed.
int check(const std::vector<std::string>& files) {
    return eachFile("check", files, [](const std::string& f) {
        // The build list names the arenas; each of them is checked in turn.
        if (std::filesystem::path(f).filename() == "build.json") {
            // Passing ec makes a failed lookup count as "not a file" instead of throwing a
            // filesystem error. For the build list, only the presence of the arenas is tested;
            // their contents are checked when they are named themselves.
            std::error_code ec;
            for (const auto& arena : loadBuildList(std::filesystem::path(f).parent_path()))
                if (!std::filesystem::is_regular_file(arena, ec))
                    throw SceneError(f, "/scenes",
                                     "lists " + arena.filename().string() + ", which is not a file");
        } else if (const Json doc = readSceneJson(f); SoundBank::isBank(doc)) {
            SoundBank::parse(doc, f);
        } else if (std::filesystem::path(f).filename() == "difficulty.json") {
            // Each level is laid over every arena of the build list beside it.
            checkDifficultyFile(f, loadBuildList(std::filesystem::path(f).parent_path()));
            std::cout << f << ": ok (" << difficultySummary(f) << ")\n";
            // Has printed its own line with the summary, so it leaves before the plain one.
            return;
        } else {
            checkSceneFile(f);
        }
        std::cout << f << ": ok\n";
    });
}

// Writes each arena's baked navigation mesh beside it; the template file has
// none, and the build list and the sound bank are no scenes.
int bake(const std::vector<std::string>& files) {
    // The two names are compared first, so the file is read for the sound bank test only when
    // neither matches. Skipped files print nothing and do not count as errors, which lets a whole
    // folder be passed.
    return eachFile("bake", files, [](const std::string& f) {
        if (std::filesystem::path(f).filename() == "build.json" ||
            std::filesystem::path(f).filename() == "difficulty.json" || SoundBank::isBank(readSceneJson(f)))
            return;
        // The result tells three cases apart: no mesh for this scene, a mesh that already matches,
        // and otherwise one that was baked. The first is reported under the scene's name, the
        // others under the mesh's path.
        const BakedMesh was = bakeSceneFile(f);
        const std::string mesh = bakedMeshPath(f).string();
        if (was == BakedMesh::None)
            std::cout << f << ": no navigation mesh\n";
        else if (was == BakedMesh::Matches)
            std::cout << mesh << ": up to date\n";
        else
            std::cout << mesh << ": baked\n";
    });
}

// The first argument selects the command, which receives the rest without its own name. Anything
// else, including no arguments at all, goes to the window with the full list.
int run(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "check") return check({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "bake") return bake({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "sim") {
        // Help is answered here only when it is the sole argument after sim; in other positions it
        // is passed on to runSimulator.
        if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
            std::cout << kSimUsage;
            return 0;
        }
        return runSimulator({args.begin() + 1, args.end()});
    }
    if (!args.empty() && args[0] == "stats") return runStats({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "replay") return runReplay({args.begin() + 1, args.end()});
    return runWindowFromArgs(args);
}
} // namespace

int main(int argc, char** argv) {
    // Done before any command runs, so the game's components are registered by the time a scene is
    // read.
    registerGameComponents();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Lives on after main in the browser, whose page keeps running the game.
    static StandardOutput out;
    // The status is not returned directly: finish receives it together with the name to report
    // under, and its result is what the process exits with.
    const int status = run(args);
    // Decides that name: "ringout sim" for a command, plain "ringout" for the window. The
    // temporary string behind c_str() lives until the finish call has returned.
    const bool command = !args.empty() && (args[0] == "check" || args[0] == "bake" || args[0] == "sim" ||
                                           args[0] == "stats" || args[0] == "replay");
    // What a command printed must have reached its reader.
    return out.finish(command ? ("ringout " + args[0]).c_str() : "ringout", status);
}
