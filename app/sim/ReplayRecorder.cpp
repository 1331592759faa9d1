/*
 * Builds up a Replay while a match is played and hands it to saveReplay(). For a scene the order
 * is sceneLoading(), then step() and stepped() around an engine step, with press() filling a queue
 * that the next step() takes. Recording stops at the save, whether the results, a new scene or a
 * closing window brought it, so a match is not saved twice.
 */
#include "app/sim/ReplayRecorder.h"

#include "app/sim/MatchView.h"
#include "match/gameManager.h"
#include "platform/Engine.h"
#include "platform/Input.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/Settings.h"
#include "platform/Ui.h"

// Call it before the engine loads the new scene: the old match's digests are read from the scene
// still there, and the generator's state must be the one the load starts from.
void ReplayRecorder::sceneLoading(Engine& engine, int arena, std::uint64_t seed) {
    if (engine.hasScene()) close(engine);
    Runtime& runtime = engine.runtime();
    replay_ = Replay{};
    replay_.build = build_;
    replay_.arena = arena;
    replay_.seed = seed;
    replay_.random = runtime.random().state();
    replay_.name = runtime.settings().getString("username");
    replay_.difficulty = difficultyIndex(runtime.difficulty().name) + 1;
    recording_ = true;
    started_ = false;
    nameSeen_ = false;
    pending_.clear();
}

void ReplayRecorder::press(const std::string& action, const std::string& text, bool afterSetups) {
    if (recording_) pending_.push_back({action, text, afterSetups});
}

void ReplayRecorder::step(const Engine& engine, float dt) {
    if (!recording_) return;
    const Input& input = engine.runtime().input();
    ReplayFrame f;
    f.step = dt;
    f.held = input.pointerHeld();
    f.horizontal = input.axis("Horizontal");
    f.vertical = input.axis("Vertical");
    f.presses = std::move(pending_);
    pending_.clear();
    // Keys type into the name field over many frames; each change is kept as it shows.
    if (const gameManager* gm = findManager(engine.scene()); gm && gm->nameField) {
        if (nameSeen_ && gm->nameField->text != name_)
            f.presses.push_back({kEditName, gm->nameField->text, true});
        nameSeen_ = true;
        name_ = gm->nameField->text;
    }
    replay_.frames.push_back(std::move(f));
}

// Needs the frame step() just appended, whose check byte it fills in. started_ latches, so the
// save does not depend on gameStarted still being set when the results show.
void ReplayRecorder::stepped(const Engine& engine) {
    if (!recording_ || replay_.frames.empty()) return;
    const auto frame = static_cast<std::uint32_t>(replay_.frames.size() - 1);
    const std::uint64_t digest = matchDigest(engine);
    replay_.frames.back().check = static_cast<std::uint8_t>(digest);
    if (frame % Replay::kCheckpointEvery == 0) replay_.checkpoints.push_back({frame, digest});
    const gameManager* gm = findManager(engine.scene());
    if (!gm) return;
    started_ = started_ || gm->gameStarted;
    if (started_ && gm->gameOverPanel && gm->gameOverPanel->activeInScene()) save(engine);
}

void ReplayRecorder::close(const Engine& engine) {
    if (recording_ && started_) save(engine);
    recording_ = false;
}

void ReplayRecorder::save(const Engine& engine) {
    recording_ = false;
    if (replay_.frames.empty()) return;
    const auto last = static_cast<std::uint32_t>(replay_.frames.size() - 1);
    // The last frame gets a full digest, unless it has one already, as frame 600 does when 601
    // frames were recorded.
    if (replay_.checkpoints.empty() || replay_.checkpoints.back().frame != last)
        replay_.checkpoints.push_back({last, matchDigest(engine)});
    replay_.standings = standingsDigest(engine);
    const std::filesystem::path saved = saveReplay(replay_, folder_);
    if (!saved.empty()) lastSaved_ = saved;
}
