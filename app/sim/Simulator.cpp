/*
 * Runs the game without a window at a fixed frame length and prints how its matches came out.
 * runSimulator() reads the flags, builds the runtime, the engine and the optional helpers in that
 * order, loads the arena and hands a FrameLoop to runFrames(), which steps a FrameDriver and keeps
 * one MatchOutcome per scene. The helpers hook in through callbacks that hold references to
 * locals, so those have to live until the run is over. Wrong flags, an unreadable script or a
 * trace that can't be opened return 2; a failure in a scene, the difficulty or the trace's closing
 * returns 1.
 */
#include "app/sim/Simulator.h"

#include "app/cli/Args.h"
#include "app/cli/Paths.h"
#include "app/sim/Autoplay.h"
#include "app/sim/FrameDriver.h"
#include "app/sim/MatchCoach.h"
#include "app/sim/MatchView.h"
#include "app/sim/PlayerProfile.h"
#include "app/sim/SimScript.h"
#include "app/sim/TraceWriter.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Engine.h"
#include "platform/SceneFile.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

const char* const kSimUsage =
    "usage: ringout sim [--arena N] [--seed S] [--seconds T] [--fps F] [--script FILE] [--autoplay]\n"
    "                   [--trace FILE] [--trace-every K] [--settings FILE] [--coach]\n"
    "                   [--difficulty easy|normal|hard]\n";

namespace {
constexpr double kLongestRun = 300;

void standing(const gameManager& gm, const player& p, int score, Standing& s) {
    s.roster = rosterIndex(gm, &p.node());
    if (p.playerName)
        s.name = p.playerName->text;
    else
        s.name = "?";
    s.score = score;
    s.human = !p.isAi;
}

// The scoreboard's standings with the scores as they stand, written over `out`
// (the simulator takes them every frame).
void liveStandings(const gameManager& gm, std::vector<Standing>& out) {
    const std::vector<player*>& board = gm.scoreboard();
    // Resizing rather than clearing keeps the entries and their name strings' storage from one
    // frame to the next.
    out.resize(board.size());
    for (std::size_t k = 0; k < board.size(); ++k)
        standing(gm, *board[k], board[k]->score, out[k]);
}

// Punches go on after the game over; the results keep the final scores.
void finalStandings(const gameManager& gm, std::vector<Standing>& out) {
    out.resize(gm.results().size());
    for (std::size_t k = 0; k < out.size(); ++k)
        standing(gm, *gm.results()[k].fighter, gm.results()[k].score, out[k]);
}

std::string describe(const MatchOutcome& m, unsigned long long seed) {
    std::ostringstream out;
    out << "arena: " << m.arena << "\nseed: " << seed << "\n";
    // Standings can exist without a start, when the scene has a manager but its clock never ran;
    // those are printed as "not started".
    if (!m.started && m.standings.empty()) return out.str() + "no match started\n";
    out << (m.ended     ? "standings:\n"
            : m.started ? "standings (unfinished):\n"
                        : "standings (not started):\n");
    for (std::size_t k = 0; k < m.standings.size(); ++k)
        out << "  " << k + 1 << ". " << m.standings[k].name << " - " << m.standings[k].score
            << (m.standings[k].human ? "  (you)" : "") << "\n";
    if (m.ended) out << "result: " << finishedText(m.place) << "\n";
    return out.str();
}
} // namespace

std::vector<MatchOutcome> runFrames(Engine& engine, const FrameLoop& loop) {
    std::vector<MatchOutcome> matches;
    const float dt = 1.0f / static_cast<float>(loop.fps);
    // Zero is a real limit: no frame runs and the loaded scene is reported as it stands. A
    // negative value falls back to kLongestRun as a ceiling.
    const double limit = loop.seconds >= 0 ? loop.seconds : kLongestRun;
    double played = 0;                   // game time over every scene of the run
    double resultsSeen = -1;             // game time of the run when the results showed
    const Scene* managerScene = nullptr; // the scene `gm` was found in
    const gameManager* gm = nullptr;
    MatchOutcome current;
    // The scene may have changed under the last frame: the match in it starts its own record.
    auto follow = [&] {
        if (&engine.scene() == managerScene) return;
        if (managerScene) matches.push_back(std::move(current));
        managerScene = &engine.scene();
        gm = findManager(engine.scene());
        current = MatchOutcome{};
        current.arena = engine.sceneIndex();
        // The wait for the results starts over too, or a restart during it could end the run
        // early.
        resultsSeen = -1;
    };
    FrameDriver driver(engine);
    driver.script = loop.script;
    driver.autoplay = loop.autoplay;
    driver.trace = loop.trace;
    driver.afterStep = loop.afterStep;
    // Runs while gm still points into a live scene. Once a frame has loaded another one, the old
    // scores are out of reach, so follow() files the copy taken here.
    driver.beforeStep = [&](float) {
        if (!gm || !gm->gameStarted) return;
        current.started = true;
        // What a restart in this frame leaves of the match.
        liveStandings(*gm, current.standings);
    };
    follow();
    // A sum within 1e-9 of the limit counts as reached. At 60 fps one second takes 60 frames:
    // after 59, played is about 0.983, after 60 about 1.
    while (played < limit - 1e-9) {
        driver.frame(dt);
        if (loop.afterFrame) loop.afterFrame();
        played += dt;
        // Has to come before gm is used: the frame may have replaced the scene it points into.
        follow();
        if (!gm) continue;
        // The end is the fall of gameStarted after it has been seen true, so a scene still waiting
        // in its menu does not count. The ended flag keeps the result from being taken again on
        // later frames.
        if (gm->gameStarted) {
            current.started = true;
        } else if (current.started && !current.ended) {
            current.ended = true;
            finalStandings(*gm, current.standings);
            current.place = gm->humanPlace();
        }
        const bool results = gm->gameOverPanel && gm->gameOverPanel->activeInScene();
        // Holds the first frame of an unbroken showing; hiding the panel clears it. With results
        // first seen at 90 s and afterResults 1, the loop stops at the first frame that reaches 91
        // s.
        if (results && resultsSeen < 0) resultsSeen = played;
        if (!results) resultsSeen = -1;
        if (loop.seconds < 0 && resultsSeen >= 0 && played >= resultsSeen + loop.afterResults - 1e-9) break;
    }
    // An ended match keeps its final scores; an open one gets the scores after the last frame,
    // newer than the copy from beforeStep.
    if (!current.ended && gm) liveStandings(*gm, current.standings);
    matches.push_back(std::move(current));
    return matches;
}

std::string difficultyName(const std::string& value) {
    if (difficultyIndex(value) < 0)
        throw std::invalid_argument("--difficulty is easy, normal or hard, got \"" + value + "\"");
    return value;
}

SimOptions parseSimOptions(const std::vector<std::string>& args) {
    SimOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Captures i by reference, so taking a value moves the loop past it and the next turn
        // starts at the following flag.
        auto value = [&]() -> const std::string& { return flagValue(args, i); };
        if (a == "--arena") {
            o.arena = number<int>(a, value());
        } else if (a == "--seed") {
            o.seed = number<unsigned long long>(a, value());
        } else if (a == "--seconds") {
            o.seconds = number<double>(a, value());
            // Infinity would leave runFrames() without an end, and a negative number would select
            // the until-results mode, which is what leaving the flag out means.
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
        } else if (a == "--coach") {
            o.coach = true;
        } else if (a == "--difficulty") {
            o.difficulty = difficultyName(value());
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
        try {
            actions = readScriptFile(o.script);
        } catch (const std::runtime_error& e) {
            std::cerr << "ringout sim: " << e.what() << "\n";
            return 2;
        }
    }
    std::vector<std::filesystem::path> buildList;
    if (const int status = loadArenas("ringout sim", o.arena, kSimUsage, buildList)) return status;

    Settings settings(Settings::defaultPath(o.settings.empty() ? nullptr : o.settings.c_str()));
    Runtime runtime(settings, buildList);
    runtime.setSeen(false);
    // Seeded before loadScene(), so that random draws made during loading repeat with the seed
    // too.
    runtime.random().setSeed(o.seed);
    try {
        runtime.setDifficulty(readDifficulty(sceneDirectory(), o.difficulty));
    } catch (const SceneError& e) {
        std::cerr << "ringout sim: " << e.what() << "\n";
        return 1;
    }
    Engine engine(runtime);
    // With a settings file of its own, the run keeps the record as the window does.
    std::optional<PlayerProfile> profile;
    if (!o.settings.empty()) {
        profile.emplace(settings);
        engine.onSceneLoaded = [&](Scene& scene, int index) { profile->sceneLoaded(scene, index); };
    }

    // With a settings file the coach keeps what the player has shown, as the
    // window does; its hints go into the trace only with --coach, which alone
    // is a newcomer's coach that keeps nothing.
    std::optional<MatchCoach> coach;
    if (!o.settings.empty() || o.coach) {
        coach.emplace(o.settings.empty() ? nullptr : &settings, o.coach ? &runtime.trace() : nullptr);
        // Replaces the handler set above, so it has to call the profile itself. Either one is set
        // before loadScene(), so that the first scene reaches it.
        engine.onSceneLoaded = [&](Scene& scene, int index) {
            if (profile) profile->sceneLoaded(scene, index);
            coach->sceneLoaded();
        };
    }

    std::optional<OutputFile> traceFile;
    // Declared after the engine and the file because its destructor uses both; locals are
    // destroyed in reverse order.
    std::unique_ptr<TraceWriter> trace;
    if (!o.trace.empty()) {
        traceFile.emplace(o.trace, "trace");
        if (!traceFile->ok()) {
            std::cerr << "ringout sim: " << traceFile->problem() << "\n";
            return 2;
        }
        trace = std::make_unique<TraceWriter>(*traceFile, engine, o.traceEvery);
    }
    try {
        engine.loadScene(o.arena);
    } catch (const SceneError& e) {
        std::cerr << "ringout sim: " << e.what() << "\n";
        return 1;
    }
    // Comes after loading because the fixed step is read from the scene.
    if (trace) trace->header(o.arena, o.seed, o.fps, engine.scene().fixedStep());

    ScriptRunner script(std::move(actions));
    Autoplay autoplay(Autoplay::Style::Expert, o.seed);
    FrameLoop loop;
    loop.fps = o.fps;
    loop.seconds = o.seconds;
    loop.script = &script;
    loop.autoplay = o.autoplay ? &autoplay : nullptr;
    loop.trace = trace.get();
    // The coach runs inside the frame, so that what it changes is in that frame's snapshot; the
    // profile waits until the frame is complete.
    if (coach) loop.afterStep = [&](float dt) { coach->afterFrame(engine.scene(), runtime.input(), dt); };
    if (profile) loop.afterFrame = [&] { profile->afterFrame(engine.scene()); };
    std::vector<MatchOutcome> matches;
    try {
        matches = runFrames(engine, loop);
    } catch (const SceneError& e) {
        std::cerr << "ringout sim: " << e.what() << "\n";
        return 1;
    }
    if (coach) coach->coach().saveLearned();
    // Matches that ended, then the one left running; a scene that never
    // started one is shown only when nothing else is.
    for (std::size_t k = 0; k < matches.size(); ++k) {
        const MatchOutcome& m = matches[k];
        if (!m.started && k > 0) {
            std::cout << "\narena: " << m.arena << "\nseed: " << o.seed << "\nno match started\n";
            continue;
        }
        if (k > 0) std::cout << "\n";
        std::cout << describe(m, o.seed);
    }
    if (profile) std::cout << "\n" << profile->record().summary() << "\n";
    if (trace) {
        // The writer's destructor flushes its last records, so it has to go before close(), which
        // then tells whether the file was written.
        trace.reset();
        if (!traceFile->close()) {
            std::cerr << "ringout sim: " << traceFile->problem() << "\n";
            return 1;
        }
    }
    return 0;
}
