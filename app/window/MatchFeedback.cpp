/*
 * Turns trace events of the running match into short-lived effects: white flashes, a view shake, a
 * gamepad rumble and kill feed lines. event() reads the JSON fields and passes them to hit() and
 * addLine(), which store the effects; update() ages them by the time drawn; flash(), shake() and
 * takeRumble() hand them to whoever draws or vibrates. Fighters come as roster indices, with -1
 * standing for nobody. Flashes are keyed by node address, so sceneChanged() has to run when the
 * scene is replaced.
 */
#include "app/window/MatchFeedback.h"

#include "app/sim/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/FloatMath.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cmath>

namespace {

// A missing or non-integer field reads as -1, which fighter() turns into null and which never
// equals the human's index 0.
int index(const nlohmann::json& fields, const char* key) {
    const auto it = fields.find(key);
    return it != fields.end() && it->is_number_integer() ? it->get<int>() : -1;
}

const player* fighter(const gameManager& gm, int i) {
    return i >= 0 && i < static_cast<int>(gm.players.size()) ? gm.players[i] : nullptr;
}

MatchFeedback::Run nameOf(const player& p) {
    return {p.playerName->text, p.playerName->color};
}

} // namespace

std::string MatchFeedback::FeedLine::text() const {
    std::string all;
    for (const Run& r : runs)
        all += (all.empty() ? "" : " ") + r.text;
    return all;
}

void MatchFeedback::event(const Scene& scene, TraceEvent event, const nlohmann::json& fields) {
    const gameManager* gm = findManager(scene);
    if (!gm) return;
    const Rgba white = Rgba::white();
    if (event == TraceEvent::Punch) {
        hit(*gm, index(fields, "victim"), index(fields, "by"), false);
    } else if (event == TraceEvent::Explode) {
        // One explosion can hit several fighters; each is handled as a separate hit by the fighter
        // in "i".
        if (const auto it = fields.find("hit"); it != fields.end() && it->is_array())
            for (const auto& v : *it)
                if (v.is_number_integer()) hit(*gm, v.get<int>(), index(fields, "i"), false);
    } else if (event == TraceEvent::Knockout) {
        const int victim = index(fields, "victim"), by = index(fields, "credited");
        const player* v = fighter(*gm, victim);
        if (!v) return;
        // Remembered so that a Death event for the same fighter adds no second line, "fell off",
        // after its knock-out line.
        lastKnockedOut_ = victim;
        if (const player* b = fighter(*gm, by))
            addLine({nameOf(*b), {"knocked out", white}, nameOf(*v)});
        else
            addLine({nameOf(*v), {"was knocked out", white}});
        hit(*gm, victim, by, true);
    } else if (event == TraceEvent::Death) {
        const int i = index(fields, "i");
        if (i == lastKnockedOut_) {
            // The match is used up once: a later death of this fighter without a knock-out gets
            // its own line.
            lastKnockedOut_ = -1;
        } else if (const player* p = fighter(*gm, i)) {
            addLine({nameOf(*p), {"fell off", white}});
        }
    }
}

// A new hit restarts the victim's flash at full length, whoever threw it; rumble and shake follow
// only when the human is involved. When another fighter knocks the human out there is a strong
// rumble but no shake.
void MatchFeedback::hit(const gameManager& gm, int victim, int by, bool knockout) {
    if (const player* v = fighter(gm, victim)) flashes_[&v->node()] = kFlashSeconds;
    // Roster index 0 is the human.
    if (victim != 0 && by != 0) return;
    // The view shakes on your knock-outs and the hits that shove you, at most twice a second.
    const bool shakes = knockout ? by == 0 : victim == 0;
    // A negative lastShake_ means no shake yet in this scene. The 1e-6 lets a gap of exactly
    // kShakeGap pass although time_ is a sum of rounded steps.
    if (shakes && (lastShake_ < 0 || time_ - lastShake_ >= kShakeGap - 1e-6)) {
        // The larger value stays, so a light hit can't cut short a stronger shake still fading.
        shake_ = std::max(shake_, knockout ? 0.35f : 0.16f);
        lastShake_ = time_;
    }
    const Rumble r = knockout ? Rumble{0.8f, 260} : Rumble{0.35f, 110};
    // Several hits may land before takeRumble() is called; the strongest wins, and among equals
    // the first.
    if (r.strength > rumble_.strength) rumble_ = r;
}

void MatchFeedback::addLine(std::vector<Run> runs) {
    feed_.push_back({std::move(runs), 0});
    // The oldest line is at the front, so a fourth line pushes out the first.
    if (feed_.size() > kFeedLines) feed_.erase(feed_.begin());
}

void MatchFeedback::update(float dt) {
    time_ += dt;
    for (auto it = flashes_.begin(); it != flashes_.end();) {
        it->second -= dt;
        it = it->second <= 0 ? flashes_.erase(it) : std::next(it);
    }
    for (FeedLine& line : feed_)
        line.age += dt;
    std::erase_if(feed_, [](const FeedLine& l) { return l.age >= kFeedSeconds; });
    // Linear decay: a knock-out's 0.35 is gone after about 0.22 s, a hit's 0.16 after 0.1 s.
    shake_ = std::max(0.0f, shake_ - dt * 1.6f);
}

void MatchFeedback::sceneChanged() {
    flashes_.clear();
    feed_.clear();
    shake_ = 0;
    lastShake_ = -1;
    lastKnockedOut_ = -1;
    rumble_ = {};
}

float MatchFeedback::flash(const SceneNode* fighter) const {
    const auto it = flashes_.find(fighter);
    // With 0.09 s of the 0.18 s left, the fighter is drawn half white.
    return it == flashes_.end() ? 0.0f : std::clamp(it->second / kFlashSeconds, 0.0f, 1.0f);
}

Vec3 MatchFeedback::shake(const SceneNode& camera) const {
    if (shake_ <= 0) return Vec3::zero();
    const Quat q = camera.rotation();
    const float t = static_cast<float>(time_);
    // The two axes swing at different rates, so the view wanders instead of sliding along one
    // line. Each axis moves by at most shake_ world units.
    return q * Vec3::right() * (shake_ * sine(t * 71.0f)) + q * Vec3::up() * (shake_ * cosine(t * 53.0f));
}

MatchFeedback::Rumble MatchFeedback::takeRumble() {
    return std::exchange(rumble_, Rumble{});
}
