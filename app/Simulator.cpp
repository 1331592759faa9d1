/*
 * Runs the game without a window, from command line flags to a printed summary. The flags are
 * parsed first, then the script and the build list are read, and only then are the runtime and
 * engine built and the arena loaded. The loop advances the engine by a fixed step, feeding it
 * script actions and autoplay and, on request, a trace. Exit status 2 stands for a bad argument,
 * script or trace file, and 1 for a scene or build list that fails.
 */
#include "app/Simulator.h"

#include "app/Autoplay.h"
#include "app/MatchView.h"
#include "app/Paths.h"
#include "app/SimScript.h"
#include "app/TraceWriter.h"
#include "match/gameManager.h"
#include "platform/Engine.h"
#include "platform/SceneFile.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

const char* const kSimUsage =
    "usage: ringout sim [--arena N] [--seed S] [--seconds T] [--fps F] [--script FILE] [--autoplay]\n"
    "                   [--trace FILE] [--trace-every K] [--settings FILE]\n";

namespace {
constexpr double kLongestRun = 300;
constexpr double kAfterResults = 1;

// Converts the whole text or throws: "12abc" stops after 2 of 5 characters and is refused. Failed
// conversions are folded into the same error by setting used to 0.
template <class T> T number(const std::string& flag, const std::string& value) {
    std::size_t used = 0;
    T v{};
    try {
        if constexpr (std::is_same_v<T, double>)
            v = std::stod(value, &used);
        else if constexpr (std::is_same_v<T, unsigned long long>)
            v = value.starts_with('-') ? throw std::invalid_argument("") : std::stoull(value, &used);
        else
            v = std::stoi(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != value.size())
        throw std::invalid_argument(flag + " expects a number, got \"" + value + "\"");
    return v;
}
} // namespace

SimOptions parseSimOptions(const std::vector<std::string>& args) {
    SimOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i onto the value, so the loop's own increment then passes it; a still refers to
        // the flag for messages.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (a == "--arena") {
            o.arena = number<int>(a, value());
        } else if (a == "--seed") {
            o.seed = number<unsigned long long>(a, value());
        } else if (a == "--seconds") {
            o.seconds = number<double>(a, value());
            // Written as a negated comparison so that NaN fails too. A negative value is kept for
            // the default, which means no time was given.
            if (!(o.seconds >= 0) || !std::isfinite(o.seconds))
                throw std::invalid_argument("--seconds must be 0 or more");
        } else if (a == "--fps") {
            o.fps = number<int>(a, value());
            if (o.fps < 1 || o.fps > 1000) throw std::invalid_argument("--fps runs from 1 to 1000");
        } else if (a == "--script") {
            o.script = value();
        } else if (a == "--autoplay") {
            o.autoplay = true;
        } else if (a == "--trace") {
            o.trace = value();
        } else if (a == "--trace-every") {
            o.traceEvery = number<int>(a, value());
            if (o.traceEvery < 1) throw std::invalid_argument("--trace-every must be 1 or more");
        } else if (a == "--settings") {
            o.settings = value();
        } else {
            throw std::invalid_argument("unknown argument \"" + a + "\"");
        }
    }
    return o;
}

int runSimulator(const std::vector<std::string>& args) {
    SimOptions o;
    try {
        o = parseSimOptions(args);
    } catch (const std::invalid_argument& e) {
        std::cerr << "ringout sim: " << e.what() << "\n" << kSimUsage;
        return 2;
    }
    std::vector<ScriptAction> actions;
    if (!o.script.empty()) {
        std::ifstream in(o.script);
        if (!in) {
            std::cerr << "ringout sim: cannot read script " << o.script << "\n";
            return 2;
        }
        try {
            actions = parseScript(in);
        } catch (const std::runtime_error& e) {
            std::cerr << "ringout sim: " << o.script << ": " << e.what() << "\n";
            return 2;
        }
    }
    std::vector<std::filesystem::path> buildList;
    try {
        buildList = loadBuildList(sceneDirectory());
    } catch (const SceneError& e) {
        std::cerr << "ringout sim: " << e.what() << "\n";
        return 1;
    }
    // The list holds at least one arena, since loadBuildList throws otherwise, so size() - 1
    // cannot wrap.
    if (o.arena < 0 || o.arena >= static_cast<int>(buildList.size())) {
        std::cerr << "ringout sim: --arena runs from 0 to " << buildList.size() - 1 << "\n" << kSimUsage;
        return 2;
    }

    Settings settings(Settings::defaultPath(o.settings.empty() ? nullptr : o.settings.c_str()));
    Runtime runtime(settings, buildList);
    // Seeded before the scene loads, so random draws made from then on follow the given seed.
    runtime.random().setSeed(o.seed);
    Engine engine(runtime);

    std::ofstream traceFile;
    // Declared after the engine and the file, hence destroyed before them: the writer's destructor
    // still reaches into the engine.
    std::unique_ptr<TraceWriter> trace;
    if (!o.trace.empty()) {
        traceFile.open(o.trace, std::ios::binary | std::ios::trunc);
        if (!traceFile) {
            std::cerr << "ringout sim: cannot write trace " << o.trace << "\n";
            return 2;
        }
        trace = std::make_unique<TraceWriter>(traceFile, engine, o.traceEvery);
    }
    try {
        engine.loadScene(o.arena);
    } catch (const SceneError& e) {
        std::cerr << "ringout sim: " << e.what() << "\n";
        return 1;
    }
    // Needs the loaded scene, from which the fixed step is taken.
    if (trace) trace->header(o.arena, o.seed, o.fps, engine.scene().fixedDeltaTime());

    ScriptRunner script(std::move(actions));
    Autoplay autoplay;
    const float dt = 1.0f / static_cast<float>(o.fps);
    // With --seconds 1 at 60 fps the loop runs 60 frames; with --seconds 0 it runs none.
    const double limit = o.seconds >= 0 ? o.seconds : kLongestRun;
    double played = 0;       // game time over every scene of the run
    double resultsSeen = -1; // game time of the run when the results showed
    bool matchEnded = false;
    unsigned long long frame = 0;
    const Scene* managerScene = nullptr; // the scene `gm` was found in
    const gameManager* gm = nullptr;
    try {
        while (played < limit - 1e-9) {
            Scene& scene = engine.scene();
            // Comes before setups, script and autoplay, so events they raise carry this frame's
            // number and time.
            if (trace) trace->beginFrame(frame, scene.time());
            scene.runSetups();
            // Script times are measured on the current scene's clock, not on the total in played.
            script.runDue(engine, scene.time());
            if (o.autoplay) autoplay.step(engine);
            engine.frame(dt);
            if (trace) trace->endFrame();
            ++frame;
            played += dt;
            // The frame may have put another scene in place, so the scene is asked for again here
            // instead of using the reference taken above.
            if (&engine.scene() != managerScene) {
                managerScene = &engine.scene();
                gm = findManager(engine.scene());
            }
            const bool results = gm && gm->gameOverPanel && gm->gameOverPanel->activeInHierarchy();
            matchEnded = matchEnded || results;
            if (results && resultsSeen < 0) resultsSeen = played;
            // Results that disappear restart the wait when they next show.
            if (!results) resultsSeen = -1;
            // Applies only without --seconds: results first seen at 95 s end the run at about 96
            // s.
            if (o.seconds < 0 && resultsSeen >= 0 && played >= resultsSeen + kAfterResults - 1e-9) break;
        }
    } catch (const SceneError& e) {
        std::cerr << "ringout sim: " << e.what() << "\n";
        return 1;
    }
    std::cout << "arena: " << engine.sceneIndex() << "\nseed: " << o.seed << "\n"
              << matchSummary(engine.scene());
    return 0;
}
