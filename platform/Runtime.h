#pragma once
// What outlives a scene: settings, input, ads, sound, the random generator,
// the trace, what scene loads remember and the list of arenas by build index.
#include "platform/Ads.h"
#include "platform/Difficulty.h"
#include "platform/Input.h"
#include "platform/Random.h"
#include "platform/SceneFile.h"
#include "platform/Settings.h"
#include "platform/Sound.h"
#include "platform/Trace.h"

#include <filesystem>
#include <optional>
#include <vector>

class Runtime {
  public:
    Runtime(Settings& settings, std::vector<std::filesystem::path> buildList)
        : settings_(settings), buildList_(std::move(buildList)) {}

    Settings& settings() { return settings_; }
    Input& input() { return input_; }
    Ads& ads() { return ads_; }
    Sound& sound() { return sound_; }
    Random& random() { return random_; }
    Trace& trace() { return trace_; }
    SceneFileMemory& sceneFiles() { return sceneFiles_; }
    // The level every scene loads with: the match reads it at load.
    const Difficulty& difficulty() const { return difficulty_; }
    void setDifficulty(Difficulty level) { difficulty_ = std::move(level); }
    // Whether anyone sees the scenes: the simulator, the balance report and
    // replays played headless draw nothing, so what only shows can wait.
    bool seen() const { return seen_; }
    void setSeen(bool seen) { seen_ = seen; }

    const std::vector<std::filesystem::path>& buildList() const { return buildList_; }
    int sceneCount() const { return static_cast<int>(buildList_.size()); }
    // The engine replaces the scene at the end of the current frame.
    void loadScene(int buildIndex) { pendingLoad_ = buildIndex; }
    std::optional<int> takePendingLoad() { return std::exchange(pendingLoad_, std::nullopt); }

  private:
    Settings& settings_;
    Input input_;
    Ads ads_;
    Sound sound_;
    Random random_;
    Trace trace_;
    SceneFileMemory sceneFiles_;
    Difficulty difficulty_;
    bool seen_ = true;
    std::vector<std::filesystem::path> buildList_;
    std::optional<int> pendingLoad_;
};
