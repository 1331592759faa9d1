#pragma once
// Owns the current scene and replaces it when a load is requested.
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <functional>
#include <memory>

class Engine {
  public:
    explicit Engine(Runtime& runtime) : runtime_(runtime) {}

    // Loads at once; throws SceneError and keeps the current scene on failure.
    void loadScene(int buildIndex);
    Scene& scene() const { return *scene_; }
    int sceneIndex() const { return sceneIndex_; }
    bool hasScene() const { return static_cast<bool>(scene_); }
    // How many scenes have loaded: tells a new scene from the one before at the same index.
    unsigned long long loads() const { return loads_; }
    Runtime& runtime() const { return runtime_; }

    // One frame, then a requested scene load.
    void frame(float dt);

    // Called as a load starts, the old scene still there (none before the first).
    std::function<void(int buildIndex)> onSceneLoading;
    // Called after every successful load, before the first frame.
    std::function<void(Scene&, int buildIndex)> onSceneLoaded;

  private:
    Runtime& runtime_;
    std::unique_ptr<Scene> scene_;
    int sceneIndex_ = -1;
    unsigned long long loads_ = 0;
};
