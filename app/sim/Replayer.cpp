/*
 * Plays a recorded match through the frame driver and compares the state after each frame with the
 * recording. runReplay() is the command: it reads the file against this build's digest, sets up an
 * engine, calls loadReplayScene() to restore what was recorded at the scene's load, and lets
 * playReplay() go through the frames. playReplayFrame() and replayFrameAgrees() do one frame's
 * work and its comparison. A faithful result depends on presses, hands and steps arriving in the
 * recorded order.
 */
#include "app/sim/Replayer.h"

#include "app/cli/Paths.h"
#include "app/sim/FrameDriver.h"
#include "app/sim/MatchView.h"
#include "app/sim/SimScript.h"
#include "app/sim/TraceWriter.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/OutputFile.h"
#include "platform/Scene.h"
#include "platform/SceneFile.h"
#include "platform/Settings.h"
#include "platform/Ui.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

const char* const kReplayUsage = "usage: ringout replay FILE [--trace OUT] [--verify]\n";

namespace {
// Field edits are put back as the finished text, with no keys replayed; other presses run as a
// script's game action.
void press(Engine& engine, const ReplayPress& p) {
    if (p.action == kEditName) {
        if (gameManager* gm = findManager(engine.scene()); gm && gm->nameField) gm->nameField->text = p.text;
        return;
    }
    ScriptAction a;
    a.name = p.action;
    a.text = p.text;
    runGameAction(engine, a);
}
} // namespace

// Name, generator state and difficulty go in before loadScene(), as the recorder takes them before
// the load. An empty name, or a difficulty outside 1 to the number of names, leaves the runtime's
// own in place.
void loadReplayScene(Engine& engine, const Replay& replay) {
    Runtime& runtime = engine.runtime();
    if (!replay.name.empty()) runtime.settings().setString("username", replay.name);
    runtime.random().setState(replay.random);
    if (replay.difficulty >= 1 && replay.difficulty <= static_cast<int>(kDifficultyNames.size()))
        runtime.setDifficulty(readDifficulty(
            sceneDirectory(), kDifficultyNames[static_cast<std::size_t>(replay.difficulty - 1)]));
    engine.loadScene(replay.arena);
}

std::uint64_t playReplayFrame(FrameDriver& driver, const Replay& replay, std::size_t index) {
    Engine& engine = driver.engine();
    const ReplayFrame& f = replay.frames[index];
    // Taps land between frames, ahead of the frame's setups.
    for (const ReplayPress& p : f.presses)
        if (!p.afterSetups) press(engine, p);
    // The later presses and the recorded hands go in from the driver's callback. It refers to this
    // frame's data and replaces the one from the frame before, so it must be set anew ahead of
    // driver.frame().
    driver.beforeStep = [&](float) {
        for (const ReplayPress& p : f.presses)
            if (p.afterSetups) press(engine, p);
        Input& input = engine.runtime().input();
        input.setPointerHeld(f.held);
        input.setAxes(f.horizontal, f.vertical);
    };
    driver.frame(f.step);
    return matchDigest(engine);
}

// The low byte is tested for each frame, the full digest where a checkpoint exists. lower_bound
// needs the checkpoints in ascending frame order: with 0 and 600, index 5 lands on 600, which is
// another frame, so the byte decides alone.
bool replayFrameAgrees(const Replay& replay, std::size_t index, std::uint64_t digest) {
    if (static_cast<std::uint8_t>(digest) != replay.frames[index].check) return false;
    const auto at =
        std::lower_bound(replay.checkpoints.begin(), replay.checkpoints.end(), index,
                         [](const ReplayCheckpoint& c, std::size_t frame) { return c.frame < frame; });
    return at == replay.checkpoints.end() || at->frame != index || at->digest == digest;
}

ReplayResult playReplay(Engine& engine, const Replay& replay, TraceWriter* trace) {
    ReplayResult result;
    FrameDriver driver(engine);
    driver.trace = trace;
    for (std::size_t i = 0; i < replay.frames.size(); ++i) {
        const std::uint64_t digest = playReplayFrame(driver, replay, i);
        // Playback goes on after a mismatch, keeping the first index, so the trace and the
        // standings still cover the full match.
        if (result.firstDifference < 0 && !replayFrameAgrees(replay, i, digest))
            result.firstDifference = static_cast<long long>(i);
    }
    result.standingsMatch = standingsDigest(engine) == replay.standings;
    return result;
}

// Returns 2 for bad arguments or a trace file that cannot be opened, 1 for a replay that cannot be
// played or fails --verify, or a trace that cannot be finished, and passes on a nonzero status
// from loadArenas(). Without --verify a difference goes unmentioned.
int runReplay(const std::vector<std::string>& args) {
    std::string file, tracePath;
    bool verify = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--verify") {
            verify = true;
        } else if (args[i] == "--trace" && i + 1 < args.size()) {
            tracePath = args[++i];
        } else if (file.empty() && !args[i].starts_with("--")) {
            file = args[i];
        } else {
            std::cerr << "ringout replay: unexpected argument \"" << args[i] << "\"\n" << kReplayUsage;
            return 2;
        }
    }
    if (file.empty()) {
        std::cerr << "ringout replay: which replay file?\n" << kReplayUsage;
        return 2;
    }
    std::vector<std::filesystem::path> buildList;
    if (const int status = loadArenas("ringout replay", 0, kReplayUsage, buildList)) return status;
    Replay replay;
    try {
        replay = readReplayFile(file, simulationDigest(buildList));
    } catch (const ReplayError& e) {
        std::cerr << "ringout replay: " << e.what() << "\n";
        return 1;
    }
    if (replay.arena >= static_cast<int>(buildList.size())) {
        std::cerr << "ringout replay: " << file << " plays arena " << replay.arena
                  << ", which this build lacks\n";
        return 1;
    }

    // The name as it was saved then; nothing is written anywhere.
    Settings settings({});
    Runtime runtime(settings, buildList);
    runtime.setSeen(false);
    Engine engine(runtime);

    std::optional<OutputFile> traceFile;
    std::unique_ptr<TraceWriter> trace;
    if (!tracePath.empty()) {
        traceFile.emplace(tracePath, "trace");
        if (!traceFile->ok()) {
            std::cerr << "ringout replay: " << traceFile->problem() << "\n";
            return 2;
        }
        trace = std::make_unique<TraceWriter>(*traceFile, engine, 1);
    }
    ReplayResult result;
    try {
        loadReplayScene(engine, replay);
        // Steps follow the recording, as the window's follow its display: fps 0.
        if (trace) trace->header(replay.arena, replay.seed, 0, engine.scene().fixedStep());
        result = playReplay(engine, replay, trace.get());
    } catch (const SceneError& e) {
        std::cerr << "ringout replay: " << e.what() << "\n";
        return 1;
    }
    if (trace) {
        // The writer goes first, while the file it was given is still open; a failed close() then
        // turns into exit status 1.
        trace.reset();
        if (!traceFile->close()) {
            std::cerr << "ringout replay: " << traceFile->problem() << "\n";
            return 1;
        }
    }
    std::cout << "arena: " << replay.arena << "\nframes: " << replay.frames.size() << "\n";
    if (const gameManager* gm = findManager(engine.scene()))
        for (const player* p : gm->players)
            std::cout << "  " << (p->playerName ? p->playerName->text : "?") << " - " << p->score
                      << (p->isAi ? "" : "  (you)") << "\n";
    if (!verify) return 0;
    // The frame comes before the standings because it tells where the match departed.
    if (result.firstDifference >= 0) {
        std::cout << "verify: frame " << result.firstDifference << " differs from the recording\n";
        return 1;
    }
    if (!result.standingsMatch) {
        std::cout << "verify: the final standings differ from the recording\n";
        return 1;
    }
    std::cout << "verify: the match plays as recorded\n";
    return 0;
}
