#include "app/sim/Autoplay.h"

#include "app/sim/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Engine.h"

#include <cmath>
#include <limits>

namespace {
// Keeps clear of the rim, where one punch ends the run.
constexpr float kSafeRadius = 6.0f;
constexpr double kRestartAfterResults = 2.0;

void press(Engine& engine, gameManager& gm, const char* operation, void (gameManager::*fallback)(),
           const std::function<void(const char*)>& observer) {
    if (observer) observer(operation);
    if (!pressBoundControl(engine.scene(), operation)) (gm.*fallback)();
}
} // namespace

void Autoplay::step(Engine& engine) {
    Scene& scene = engine.scene();
    if (scene_ != &scene) {
        *this = Autoplay{steers_};
        scene_ = &scene;
        gm_ = findManager(scene);
    }
    gameManager* gm = gm_;
    if (!gm) return;
    if (!searched_) {
        searched_ = true;
        press(engine, *gm, "searchMatch", &gameManager::searchMatch, onPress);
        return;
    }
    if (!started_ && gm->gamePanel && gm->gamePanel->activeInScene()) {
        started_ = true;
        press(engine, *gm, "startGame", &gameManager::startGame, onPress);
    }
    if (gm->gameOverPanel && gm->gameOverPanel->activeInScene()) {
        if (resultsAt_ < 0) resultsAt_ = scene.time();
        if (steers_) engine.runtime().input().setPointerHeld(false);
        if (!restarted_ && scene.time() >= resultsAt_ + kRestartAfterResults - 1e-6) {
            restarted_ = true;
            press(engine, *gm, "restartGame", &gameManager::restartGame, onPress);
        }
        return;
    }
    if (gm->gameStarted && steers_) steer(engine, *gm);
}

void Autoplay::steer(Engine& engine, gameManager& gm) {
    if (gm.players.empty() || !gm.zone) return;
    const SceneNode& me = gm.players[0]->node();
    Input& input = engine.runtime().input();
    if (!me.activeInScene()) {
        input.setPointerHeld(false);
        return;
    }
    const Vec3 p = me.position();
    Vec3 goal = gm.zone->position();
    // Go for the nearest opponent standing in the zone, if any.
    float best = std::numeric_limits<float>::max();
    for (const SceneNode* n : gm.playersInZone) {
        if (n == &me || !n->activeInScene()) continue;
        const float d = (n->position() - p).sqrLength();
        if (d < best) {
            best = d;
            goal = n->position();
        }
    }
    if (horizontalDistance(p, Vec3::zero()) > kSafeRadius) goal = gm.zone->position();
    const Vec3 d{goal.x - p.x, 0, goal.z - p.z};
    input.setPointerHeld(true);
    if (d.length() < 0.3f) {
        input.setAxes(0, 0);
        input.setPointerHeld(false);
        return;
    }
    const Vec3 j = d.normalized();
    input.setAxes(j.x, j.z);
}
