#include "app/sim/MatchCoach.h"

#include "app/sim/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Input.h"
#include "platform/Scene.h"
#include "platform/Trace.h"

#include <cmath>

namespace {
// How far the stick must lean to count as steering: a tap that starts the match does not.
constexpr float kSteeringLean = 0.3f;
} // namespace

void MatchCoach::sceneLoaded() {
    // A match left before its end keeps what was learned in it.
    coach_.saveLearned();
    coach_.matchLoaded();
    started_ = ended_ = false;
    humanActive_ = false;
    falls_ = 0;
    zoneSeconds_.clear();
    knockOuts_.clear();
    lastScores_.clear();
    tip_.reset();
}

void MatchCoach::afterFrame(const Scene& scene, const Input& input, float dt) {
    const gameManager* gm = findManager(scene);
    if (!gm || gm->players.empty()) return;
    const player& you = *gm->players[0];
    CoachView view;
    view.running = gm->gameStarted;
    // Fallen below the platform is out of play, as the fall check has it.
    view.alive = you.active && you.node().activeInScene() && you.node().position().y >= kFallHeight;
    const float h = input.axis("Horizontal"), v = input.axis("Vertical");
    view.steering = input.pointerHeld() && std::sqrt(h * h + v * v) > kSteeringLean;
    view.inZone = you.isInZone;
    view.position = you.node().position();
    view.forward = you.node().forward();
    if (gm->zone) view.zoneCentre = gm->zone->position();
    view.rim = kKnockOutLine;
    coach_.update(view, dt);

    if (ended_) return;
    const std::size_t n = gm->players.size();
    if (gm->gameStarted) {
        started_ = true;
        zoneSeconds_.resize(n);
        knockOuts_.resize(n);
        lastScores_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const player& p = *gm->players[i];
            if (p.isInZone && p.node().activeInScene()) zoneSeconds_[i] += dt;
            // A knock-out adds 4 at once, where the zone adds 1 a second.
            knockOuts_[i] += (p.score - lastScores_[i]) / 4;
            lastScores_[i] = p.score;
        }
        if (humanActive_ && !view.alive) ++falls_;
        humanActive_ = view.alive;
        return;
    }
    if (!started_) return;
    ended_ = true;
    coach_.saveLearned();
    if (!coach_.on() || zoneSeconds_.size() != n) return;
    MatchFigures m;
    m.place = gm->rankOf(you);
    m.score = you.score;
    m.falls = falls_;
    m.knockOuts = knockOuts_[0];
    m.zoneSeconds = zoneSeconds_[0];
    for (std::size_t i = 0; i < n; ++i)
        if (gm->rankOf(*gm->players[i]) == 1) {
            m.winnerScore = gm->players[i]->score;
            m.winnerKnockOuts = knockOuts_[i];
            m.winnerZoneSeconds = zoneSeconds_[i];
            break;
        }
    tip_ = coachTip(m);
    if (trace_)
        trace_->event(TraceEvent::CoachTip, {{"tip", coachTipName(tip_->kind)}, {"text", tip_->text}});
}
