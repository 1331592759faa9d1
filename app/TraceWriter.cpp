/*
 * Writes a trace of the game as one JSON object per line: a header, events as they happen, and
 * snapshots of the match. The constructor hooks the writer into the runtime's trace, and the
 * destructor unhooks it. Events are stamped with the frame number and time last given to
 * beginFrame, so that call has to come before the frame's work and endFrame after it. Snapshots
 * are read straight from the scene's manager, fighters and interface nodes.
 */
#include "app/TraceWriter.h"

#include "app/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Engine.h"
#include "platform/Parts.h"
#include "platform/Ui.h"
#include "presentation/cameraFollow.h"

#include <cmath>

// Keys in the order the trace documents them.
using json = nlohmann::ordered_json;

namespace {
// Rounded so traces stay short and compare across builds.
double r4(double v) {
    const double r = std::round(v * 10000.0) / 10000.0;
    // Turns negative zero into plain zero, so a tiny negative value such as -0.00001 does not show
    // as -0.0.
    return r == 0 ? 0.0 : r;
}
json vec(Vec3 v) {
    return json::array({r4(v.x), r4(v.y), r4(v.z)});
}
json color(Rgba c) {
    return json::array({r4(c.r), r4(c.g), r4(c.b), r4(c.a)});
}

json label(const TextLabel* l) {
    // A missing label is written as null, which keeps it distinct from a label with empty text.
    if (!l) return nullptr;
    return {{"text", l->text}, {"color", color(l->color)}};
}
bool shown(const SceneNode* n) {
    return n && n->activeInHierarchy();
}

// Cards are read by child position: 0 is the rank, 1 the name, 2 the score. A missing child or
// label gives an empty string.
std::string childText(const SceneNode* card, std::size_t i) {
    if (!card || card->childCount() <= i) return "";
    const auto* l = card->child(i)->get<TextLabel>();
    return l ? l->text : "";
}
json card(const SceneNode* c) {
    if (!c) return nullptr;
    const auto* img = c->get<Image>();
    return {{"sibling", c->siblingIndex()},
            {"rank", childText(c, 0)},
            {"name", childText(c, 1)},
            {"score", childText(c, 2)},
            {"color", img ? color(img->color) : json(nullptr)}};
}
} // namespace

// Both callbacks capture this, so the writer must stay at its address while registered, and the
// engine must outlive it. The value of every must be at least 1, as endFrame divides by it.
TraceWriter::TraceWriter(std::ostream& out, Engine& engine, int every)
    : out_(out), engine_(engine), every_(every) {
    Trace& trace = engine.runtime().trace();
    trace.setSink([this](const std::string& name, json fields) {
        json e = {{"type", "event"}, {"frame", frame_}, {"t", r4(t_)}, {"name", name}};
        // Fields follow the four fixed keys in the order they were given; one that reuses a fixed
        // key overwrites its value in place.
        for (auto& [k, v] : fields.items())
            e[k] = v;
        out_ << e.dump() << "\n";
    });
    trace.setFighterIndex([this](const SceneNode* node) -> nlohmann::json {
        // May be asked while no scene is loaded. That case, a scene without a manager and a node
        // outside the roster all give null.
        const gameManager* gm = engine_.hasScene() ? findManager(engine_.scene()) : nullptr;
        const int i = gm ? rosterIndex(*gm, node) : -1;
        return i < 0 ? nlohmann::json(nullptr) : nlohmann::json(i);
    });
}

TraceWriter::~TraceWriter() {
    Trace& trace = engine_.runtime().trace();
    // The callbacks point at this object, so they are removed before it goes away.
    trace.setSink(nullptr);
    trace.setFighterIndex(nullptr);
}

void TraceWriter::header(int arena, std::uint64_t seed, int fps, float fixedStep) {
    out_ << json{{"type", "header"},
                 {"arena", arena},
                 {"seed", seed},
                 {"fps", fps},
                 {"fixedStep", r4(fixedStep)}}
                .dump()
         << "\n";
}

void TraceWriter::beginFrame(unsigned long long frame, double t) {
    frame_ = frame;
    t_ = t;
}

void TraceWriter::endFrame() {
    // Thins out snapshots only: with every_ at 3, frames 0, 3 and 6 are written, while events
    // still appear for each frame.
    if (frame_ % static_cast<unsigned long long>(every_) != 0) return;
    json f = snapshot(engine_.scene());
    out_ << f.dump() << "\n";
}

// Describes the state after the frame, though t is the time at its start.
json TraceWriter::snapshot(const Scene& scene) const {
    json f = {{"type", "frame"}, {"frame", frame_}, {"t", r4(t_)}};
    const gameManager* gm = findManager(scene);
    // A scene without a manager still gets a line, holding just type, frame and t.
    if (!gm) return f;
    f["gameStarted"] = gm->gameStarted;
    f["timer"] = r4(gm->timer);
    json nameField = nullptr;
    if (gm->nameField) nameField = {{"text", gm->nameField->text}};
    f["labels"] = {{"timer", label(gm->timerLabel)},
                   {"playerCount", label(gm->playerCountLabel)},
                   {"respawnTimer", label(gm->respawnTimerLabel)},
                   {"gameOverPosition", label(gm->gameOverPositionLabel)},
                   {"hint", label(gm->hintLabel)},
                   {"nameField", nameField}};
    f["panels"] = {{"menu", shown(gm->menuPanel)},       {"matchMaking", shown(gm->matchMakingPanel)},
                   {"game", shown(gm->gamePanel)},       {"gameOver", shown(gm->gameOverPanel)},
                   {"respawn", shown(gm->respawnPanel)}, {"title", shown(gm->gameTitle)}};
    if (const Camera* cam = scene.mainCamera()) {
        const auto* follow = cam->node().get<cameraFollow>();
        f["camera"] = {{"pos", vec(cam->node().position())}, {"follow", follow && follow->enabled()}};
    }
    json inZone = json::array();
    for (const SceneNode* n : gm->playersInZone)
        inZone.push_back(rosterIndex(*gm, n));
    f["zone"] = {{"active", shown(gm->zone)}, {"playersInZone", inZone}};
    json fighters = json::array();
    for (std::size_t i = 0; i < gm->players.size(); ++i) {
        const player& p = *gm->players[i];
        const SceneNode& n = p.node();
        const Animator* anim = n.get<Animator>();
        // A fighter without an Animator reports false for all four flags.
        json a = {{"run", anim && anim->getBool("run")},
                  {"attack", anim && anim->getBool("attack")},
                  {"won", anim && anim->getBool("won")},
                  {"lost", anim && anim->getBool("lost")}};
        fighters.push_back({{"i", i},
                            {"name", p.playerName ? p.playerName->text : ""},
                            {"nodeActive", n.activeInHierarchy()},
                            {"active", p.active},
                            {"pos", vec(n.position())},
                            {"yaw", r4(n.eulerAngles().y)},
                            {"score", p.score},
                            {"stunned", p.stunned},
                            {"canPunch", p.canPunch},
                            {"isInZone", p.isInZone},
                            {"unstable", p.unstable},
                            {"crown", p.crown && p.crown->activeSelf()},
                            {"card", card(p.scoreCard)},
                            {"anim", a}});
    }
    f["fighters"] = fighters;
    json results = json::array();
    // The results keep the order of the manager's cards and use the same child positions as the
    // fighters' cards.
    for (const SceneNode* c : gm->gameOverScoreCard) {
        const auto* img = c->get<Image>();
        results.push_back({{"rank", childText(c, 0)},
                           {"name", childText(c, 1)},
                           {"score", childText(c, 2)},
                           {"color", img ? color(img->color) : json(nullptr)}});
    }
    f["results"] = results;
    return f;
}
