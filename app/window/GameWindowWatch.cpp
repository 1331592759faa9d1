// The window watching a replay: the recorded frames drive the engine, with
// the same scene, camera, sound and feedback as when it was played; the
// window's hands work only the controls. Nothing of the player's is touched:
// the recorder and the record stand aside, and the settings are set aside
// for an empty store the replay's saved name goes into.
#include "app/sim/MatchView.h"
#include "app/sim/Replayer.h"
#include "app/window/GameWindow.h"
#include "fighters/player.h"
#include "match/gameManager.h"

#include <iostream>

namespace {
double seconds(GameWindow::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}
} // namespace

bool GameWindow::watch(const std::filesystem::path& file) {
    Replay replay;
    try {
        replay = readReplayFile(file, replayBuild_);
        if (replay.arena >= runtime_->sceneCount())
            throw ReplayError("it plays arena " + std::to_string(replay.arena) + ", which this build lacks");
    } catch (const ReplayError& e) {
        // On screen, the file's own name and what is wrong with it.
        replayProblem_ = e.what();
        if (const std::size_t at = replayProblem_.find(file.string()); at != std::string::npos)
            replayProblem_ = file.filename().string() + replayProblem_.substr(at + file.string().size());
        std::cerr << "ringout: " << e.what() << "\n";
        return false;
    }
    // A match under way is kept as far as it went.
    if (engine_->hasScene()) recorder_->close(*engine_);
    paused_ = settingsOpen_ = houseAd_ = recordOpen_ = menuButtons_ = rematch_ = false;
    ui_.cancel();
    if (sound_) sound_->setPaused(false);
    watchedSettings_.emplace(std::move(*settings_));
    *settings_ = Settings({});
    watch_ = std::make_unique<ReplayWatch>(std::move(replay), file);
    try {
        loadWatched();
    } catch (const SceneError& e) {
        replayProblem_ = e.what();
        std::cerr << "ringout: " << e.what() << "\n";
        stopWatching();
        loadScene(engine_->hasScene() ? engine_->sceneIndex() : options_.arenaIndex);
        return false;
    }
    updateOverlay();
    return true;
}

// The watched match from its start, its frames counted (and traced) afresh.
void GameWindow::loadWatched() {
    loadReplayScene(*engine_, watch_->replay());
    watchDriver_.emplace(*engine_);
    watchDriver_->trace = trace_.get();
}

void GameWindow::stopWatching() {
    resultsReplay_ = watch_->file();
    watch_.reset();
    watchDriver_.reset();
    leavingWatch_ = false;
    *settings_ = std::move(*watchedSettings_);
    watchedSettings_.reset();
    useProfileLevel(false);
    updateOverlay();
}

// Space pauses, the right arrow switches between 1x and 2x, the left arrow
// goes back 5 s, Escape (or Back) leaves for the match's results.
void GameWindow::watchKey(SDL_Keycode key) {
    if (key == SDLK_SPACE || key == SDLK_k) watch_->setPaused(!watch_->paused());
    if (key == SDLK_RIGHT) watch_->toggleSpeed();
    if (key == SDLK_LEFT) watch_->seekBy(-5);
    if (key == SDLK_ESCAPE || key == SDLK_BACKSPACE || key == SDLK_AC_BACK) {
        // What is left plays unseen, so the results show as they did.
        if (watch_->ended()) return stopWatching();
        leavingWatch_ = true;
        watch_->seek(watch_->replay().frames.size());
    }
}

void GameWindow::watchFrame(float dt) {
    const Clock::time_point began = Clock::now();
    try {
        // Back in the match: it plays again from its start.
        if (const auto target = watch_->seeking(); target && *target < watch_->next()) {
            loadWatched();
            watch_->restarted();
        }
        // A seek plays unseen and unheard, as much as fits in a frame's time;
        // otherwise the frames due at the watching pace.
        const bool seeking = watch_->seeking().has_value();
        const std::size_t due =
            seeking ? watch_->replay().frames.size() : watch_->due(fixedSteps_ ? 1.0 / 60 : dt);
        Sound& sound = runtime_->sound();
        auto heard = seeking ? std::exchange(sound.onPlay, nullptr) : nullptr;
        auto music = seeking ? std::exchange(sound.onMusic, nullptr) : nullptr;
        for (std::size_t n = 0; n < due && !watch_->ended(); ++n) {
            if (seeking && (!watch_->seeking() || seconds(Clock::now() - began) > 0.03)) break;
            listen();
            const std::size_t index = watch_->next();
            const std::uint64_t digest = playReplayFrame(*watchDriver_, watch_->replay(), index);
            watch_->played(replayFrameAgrees(watch_->replay(), index, digest));
            const float step = watch_->replay().frames[index].step;
            if (seeking) continue;
            if (sound_)
                sound_->advance(step);
            else
                unheard_ += step;
            feedback_.update(step);
        }
        if (seeking) {
            sound.onPlay = std::move(heard);
            sound.onMusic = std::move(music);
            if (sound.onMusic) sound.onMusic(sound.music());
            feedback_.sceneChanged();
        }
    } catch (const SceneError& e) {
        replayProblem_ = e.what();
        std::cerr << "ringout: " << e.what() << "\n";
        stopWatching();
        return loadScene(engine_->sceneIndex());
    }
    if (trace_) trace_->flush();
    if (const auto departed = watch_->takeDeparture())
        replayProblem_ = "it departs from the recorded match at frame " + std::to_string(*departed);
    if (leavingWatch_ && !watch_->seeking()) stopWatching();
}

// The file goes on as ringout-<arena>-<seed>.ringout-replay.
void GameWindow::shareReplay(const std::filesystem::path& file) {
    try {
        const Replay replay = readReplayFile(file, replayBuild_);
        share_(file, "ringout-" + std::to_string(replay.arena) + "-" + std::to_string(replay.seed) +
                         ".ringout-replay");
    } catch (const ReplayError& e) {
        replayProblem_ = e.what();
    }
}

ReplayWatch::Controls GameWindow::watchControls() const {
    std::optional<ReplayWatch::Box> cards;
    const auto keepClear = [&](const SceneNode* node) {
        const UiBox* b = layout_.find(node);
        if (!b || b->alpha <= 0) return;
        if (!cards) cards = ReplayWatch::Box{b->x, b->y, b->width, b->height};
        const float x1 = std::max(cards->x + cards->width, b->x + b->width);
        const float y1 = std::max(cards->y + cards->height, b->y + b->height);
        cards->x = std::min(cards->x, b->x);
        cards->y = std::min(cards->y, b->y);
        cards->width = x1 - cards->x;
        cards->height = y1 - cards->y;
    };
    if (const gameManager* gm = findManager(engine_->scene())) {
        for (const player* p : gm->players)
            keepClear(p->scoreCard);
        for (const SceneNode* card : gm->gameOverScoreCard)
            keepClear(card);
    }
    return ReplayWatch::controls(canvasWidth_, canvasHeight_, insets_, cards, static_cast<bool>(share_));
}

ResultsButtons GameWindow::resultsButtons() const {
    if (watch_ || resultsReplay_.empty() || !engine_->hasScene()) return {};
    return ::resultsButtons(engine_->scene(), layout_, insets_, static_cast<bool>(share_));
}
