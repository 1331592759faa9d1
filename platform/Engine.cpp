/*
 * Builds the next scene completely before it replaces the current one, so a throwing load leaves
 * scene, index and count as they were.
 */
#include "platform/Engine.h"

#include "platform/SceneFile.h"

#include <string>

void Engine::loadScene(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= runtime_.sceneCount())
        throw SceneError("build list", "/" + std::to_string(buildIndex), "no arena with this build index");
    if (onSceneLoading) onSceneLoading(buildIndex);
    auto next = std::make_unique<Scene>(runtime_);
    loadSceneFile(*next, runtime_.buildList()[static_cast<std::size_t>(buildIndex)]);
    // The old scene's tweens, routines and nodes end here.
    scene_ = std::move(next);
    sceneIndex_ = buildIndex;
    ++loads_;
    if (onSceneLoaded) onSceneLoaded(*scene_, buildIndex);
}

void Engine::frame(float dt) {
    scene_->frame(dt);
    // Done after the step, because replacing the scene destroys the nodes being stepped.
    if (auto index = runtime_.takePendingLoad()) loadScene(*index);
}
