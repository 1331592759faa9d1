/*
 * Takes one arena from the menu to the rematch, a step per frame, then starts over when the engine
 * holds a different scene. The flags searched_, started_ and restarted_ let each press happen once
 * per scene, and steering runs only while the match does and the results are hidden. Steering ends
 * in the engine's input as a held pointer and two axes. Expert and Person share one aim, which
 * Person takes late and bent, while Swiper draws from the dice without looking at the arena.
 */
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

constexpr double kReaction = 0.2;  // a person sees the arena this late
constexpr double kReaim = 0.4;     // and moves the finger this often
constexpr float kAimError = 10.0f; // degrees either way
constexpr float kLiftShare = 0.3f; // the swiper's finger is up this share of its moves

void press(Engine& engine, gameManager& gm, const char* operation, void (gameManager::*fallback)(),
           const std::function<void(const char*)>& observer) {
    if (observer) observer(operation);
    // With no control bound to the operation, the manager's method is called directly, so the
    // match still moves on.
    if (!pressBoundControl(engine.scene(), operation)) (gm.*fallback)();
}
} // namespace

std::optional<Autoplay::Style> playerStyle(const std::string& name) {
    if (name == "autoplay") return Autoplay::Style::Expert;
    if (name == "passive") return Autoplay::Style::Passive;
    if (name == "swiper") return Autoplay::Style::Swiper;
    if (name == "person") return Autoplay::Style::Person;
    return std::nullopt;
}

Autoplay::Autoplay(Style style, std::uint64_t seed) : style_(style), seed_(seed), random_(seed ^ 0x5eed) {}

void Autoplay::step(Engine& engine) {
    Scene& scene = engine.scene();
    if (scene_ != &scene) {
        // A new arena: the menu's state starts again; the player's own dice
        // roll on, and whoever watches its presses keeps watching.
        const Random random = random_;
        // Taken out first, because the assignment below replaces every field, the observer and the
        // dice included.
        auto observer = std::move(onPress);
        *this = Autoplay{style_, seed_};
        random_ = random;
        onPress = std::move(observer);
        scene_ = &scene;
        gm_ = findManager(scene);
    }
    gameManager* gm = gm_;
    if (!gm) return;
    if (!searched_) {
        searched_ = true;
        // The window's quick rematch may have pressed Play already.
        if (gm->menuPanel && gm->menuPanel->activeInScene())
            press(engine, *gm, "searchMatch", &gameManager::searchMatch, onPress);
        // Ends the frame even when nothing was pressed, so startGame comes on a later step at the
        // earliest.
        return;
    }
    if (!started_ && gm->gamePanel && gm->gamePanel->activeInScene()) {
        started_ = true;
        press(engine, *gm, "startGame", &gameManager::startGame, onPress);
    }
    const bool steers = style_ != Style::Passive;
    if (gm->gameOverPanel && gm->gameOverPanel->activeInScene()) {
        // Negative until the results first show, then fixed: results seen at 60.0 s bring the
        // restart on the first frame from 62.0 s, less a millionth for rounding in the summed
        // time.
        if (resultsAt_ < 0) resultsAt_ = scene.time();
        if (steers) engine.runtime().input().setPointerHeld(false);
        if (!restarted_ && scene.time() >= resultsAt_ + kRestartAfterResults - 1e-6) {
            restarted_ = true;
            press(engine, *gm, "restartGame", &gameManager::restartGame, onPress);
        }
        return;
    }
    if (gm->gameStarted && steers) steer(engine, *gm);
}

void Autoplay::steer(Engine& engine, gameManager& gm) {
    if (gm.players.empty() || !gm.zone) return;
    const double now = engine.scene().time();
    if (style_ == Style::Swiper) return swipe(engine, now);
    if (style_ == Style::Person) return aimLikeAPerson(engine, gm, now);
    Input& input = engine.runtime().input();
    // Dead, it lets go and leaves the stick where it was.
    if (!gm.players[0]->node().activeInScene()) return input.setPointerHeld(false);
    const std::optional<Vec3> aim = expertAim(gm);
    input.setPointerHeld(aim.has_value());
    input.setAxes(aim ? aim->x : 0, aim ? aim->z : 0);
}

// Starts from the zone's centre, lets the nearest active opponent in the zone replace it, and
// gives a flat unit direction. No aim comes back when the fighter is inactive or within 0.3 of the
// goal.
std::optional<Vec3> Autoplay::expertAim(const gameManager& gm) const {
    const SceneNode& me = gm.players[0]->node();
    if (!me.activeInScene()) return std::nullopt;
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
    // Overrides the opponent chosen above: at x 5, z 4 the fighter is about 6.4 from the origin,
    // past 6, so it heads for the zone.
    if (horizontalDistance(p, Vec3::zero()) > kSafeRadius) goal = gm.zone->position();
    const Vec3 d{goal.x - p.x, 0, goal.z - p.z};
    if (d.length() < 0.3f) return std::nullopt;
    return d.normalized();
}

void Autoplay::swipe(Engine& engine, double now) {
    if (now < nextChange_) return;
    // Until this time the input is left alone, so the last swipe or lift holds.
    nextChange_ = now + random_.range(0.3f, 1.5f);
    Input& input = engine.runtime().input();
    if (random_.value() < kLiftShare) {
        input.setPointerHeld(false);
        input.setAxes(0, 0);
        return;
    }
    const float angle = random_.range(0.0f, 360.0f) * kDegToRad;
    input.setPointerHeld(true);
    // Angle 0 points along +z and 90 degrees along +x, always at full lean.
    input.setAxes(std::sin(angle), std::cos(angle));
}

void Autoplay::aimLikeAPerson(Engine& engine, gameManager& gm, double now) {
    // Recorded on every frame, before the early return, so that the delayed look below has samples
    // to choose from.
    seen_.push_back({now, expertAim(gm)});
    if (now < nextChange_) return;
    nextChange_ = now + kReaim;
    // What was there to see kReaction ago.
    while (seen_.size() > 1 && seen_[1].t <= now - kReaction + 1e-9)
        seen_.pop_front();
    // The newest sample at least 0.2 s old, or the oldest there is. With samples at 0.7, 0.8, 0.9
    // and 1.0 and now at 1.0, 0.7 is dropped and 0.8 used.
    const std::optional<Vec3> aim = seen_.front().aim;
    Input& input = engine.runtime().input();
    if (!aim) {
        input.setPointerHeld(false);
        input.setAxes(0, 0);
        return;
    }
    const float miss = random_.range(-kAimError, kAimError) * kDegToRad;
    const float c = std::cos(miss), s = std::sin(miss);
    input.setPointerHeld(true);
    // Turns the aim without changing its length: straight along +z with a miss of 10 degrees
    // becomes about 0.17, 0.98.
    input.setAxes(aim->x * c + aim->z * s, aim->z * c - aim->x * s);
}
