#include "app/sim/TraceWriter.h"

#include "app/sim/MatchView.h"
#include "fighters/player.h"
#include "match/gameManager.h"
#include "platform/Appearance.h"
#include "platform/Engine.h"
#include "platform/Trace.h"
#include "platform/Ui.h"
#include "presentation/cameraFollow.h"

#include <cstring>

// Every record is written as it is made, keys in the order the trace documents them.
namespace {
void vec(JsonLine& out, Vec3 v) {
    out.beginArray().rounded(v.x).rounded(v.y).rounded(v.z).endArray();
}
void writeColor(JsonLine& out, Rgba c) {
    out.beginArray().rounded(c.r).rounded(c.g).rounded(c.b).rounded(c.a).endArray();
}

// An event's field, every number that is not whole rounded as the frames' are.
void field(JsonLine& out, const nlohmann::json& v) {
    if (v.is_number_float()) {
        out.rounded(v.get<double>());
    } else if (v.is_array()) {
        out.beginArray();
        for (const auto& item : v)
            field(out, item);
        out.endArray();
    } else if (v.is_object()) {
        out.beginObject();
        for (const auto& [k, item] : v.items())
            field(out.key(k), item);
        out.endObject();
    } else {
        out.value(v);
    }
}

bool shown(const SceneNode* n) {
    return n && n->activeInScene();
}

std::string_view childText(const SceneNode* card, std::size_t i) {
    if (!card || card->childCount() <= i) return "";
    const auto* l = card->child(i)->get<TextLabel>();
    return l ? std::string_view(l->text) : std::string_view();
}
} // namespace

void TraceWriter::color(Rgba c) {
    for (const KnownColor& k : knownColors_)
        if (!k.text.empty() && std::memcmp(&k.color, &c, sizeof c) == 0) {
            line_.written(k.text);
            return;
        }
    colorLine_.clear();
    writeColor(colorLine_, c);
    line_.written(colorLine_.text());
    KnownColor& k = knownColors_[nextKnownColor_];
    k.color = c;
    k.text.assign(colorLine_.text());
    nextKnownColor_ = (nextKnownColor_ + 1) % knownColors_.size();
}

void TraceWriter::label(const TextLabel* l) {
    if (!l) {
        line_.null();
        return;
    }
    line_.beginObject().key("text").string(l->text).key("color");
    color(l->color);
    line_.endObject();
}

// The rank, name and score texts and the colour of a score card.
void TraceWriter::cardFields(const SceneNode* c) {
    line_.key("rank").string(childText(c, 0)).key("name").string(childText(c, 1));
    line_.key("score").string(childText(c, 2)).key("color");
    if (const auto* img = c->get<Image>())
        color(img->color);
    else
        line_.null();
}

TraceWriter::TraceWriter(OutputFile& out, Engine& engine, int every)
    : out_(out), engine_(engine), every_(every) {
    Trace& trace = engine.runtime().trace();
    trace.setSink([this](TraceEvent event, nlohmann::json fields) {
        line_.clear();
        line_.beginObject().key("type").string("event").key("frame").unsignedInteger(frame_);
        line_.key("t").rounded(t_).key("name").string(Trace::name(event));
        for (const auto& [k, v] : fields.items())
            field(line_.key(k), v);
        line_.endObject();
        writeLine();
    });
    trace.setFighterIndex([this](const SceneNode* node) -> nlohmann::json {
        const gameManager* gm = engine_.hasScene() ? findManager(engine_.scene()) : nullptr;
        const int i = gm ? rosterIndex(*gm, node) : -1;
        return i < 0 ? nlohmann::json(nullptr) : nlohmann::json(i);
    });
}

TraceWriter::~TraceWriter() {
    flush();
    Trace& trace = engine_.runtime().trace();
    trace.setSink(nullptr);
    trace.setFighterIndex(nullptr);
}

void TraceWriter::writeLine() {
    pending_.append(line_.text());
    pending_ += '\n';
    if (pending_.size() >= kFlushAt) flush();
}

void TraceWriter::flush() {
    out_.write(pending_);
    pending_.clear();
}

void TraceWriter::header(int arena, std::uint64_t seed, int fps, float fixedStep) {
    line_.clear();
    line_.beginObject().key("type").string("header").key("arena").integer(arena);
    line_.key("seed").unsignedInteger(seed).key("fps").integer(fps).key("fixedStep").rounded(fixedStep);
    line_.endObject();
    writeLine();
}

void TraceWriter::beginFrame(unsigned long long frame, double t) {
    frame_ = frame;
    t_ = t;
}

void TraceWriter::endFrame() {
    if (frame_ % static_cast<unsigned long long>(every_) != 0) return;
    snapshot(engine_.scene());
    writeLine();
}

void TraceWriter::snapshot(const Scene& scene) {
    JsonLine& f = line_;
    f.clear();
    f.beginObject().key("type").string("frame").key("frame").unsignedInteger(frame_).key("t").rounded(t_);
    const gameManager* gm = findManager(scene);
    if (!gm) {
        f.endObject();
        return;
    }
    f.key("gameStarted").boolean(gm->gameStarted).key("timer").rounded(gm->timer);

    f.key("labels").beginObject();
    f.key("timer");
    label(gm->timerLabel);
    f.key("playerCount");
    label(gm->playerCountLabel);
    f.key("respawnTimer");
    label(gm->respawnTimerLabel);
    f.key("gameOverPosition");
    label(gm->gameOverPositionLabel);
    f.key("hint");
    label(gm->hintLabel);
    f.key("nameField");
    if (gm->nameField)
        f.beginObject().key("text").string(gm->nameField->text).endObject();
    else
        f.null();
    f.endObject();

    f.key("panels").beginObject();
    f.key("menu").boolean(shown(gm->menuPanel)).key("matchMaking").boolean(shown(gm->matchMakingPanel));
    f.key("game").boolean(shown(gm->gamePanel)).key("gameOver").boolean(shown(gm->gameOverPanel));
    f.key("respawn").boolean(shown(gm->respawnPanel)).key("title").boolean(shown(gm->gameTitle));
    f.endObject();

    if (const Camera* cam = scene.mainCamera()) {
        const auto* follow = cam->node().get<cameraFollow>();
        f.key("camera").beginObject().key("pos");
        vec(f, cam->node().position());
        f.key("follow").boolean(follow && follow->enabled()).endObject();
    }

    f.key("zone").beginObject().key("active").boolean(shown(gm->zone)).key("playersInZone").beginArray();
    for (const SceneNode* n : gm->playersInZone)
        f.integer(rosterIndex(*gm, n));
    f.endArray().endObject();

    f.key("fighters").beginArray();
    for (std::size_t i = 0; i < gm->players.size(); ++i) {
        const player& p = *gm->players[i];
        const SceneNode& n = p.node();
        f.beginObject().key("i").unsignedInteger(i);
        f.key("name").string(p.playerName ? std::string_view(p.playerName->text) : std::string_view());
        f.key("nodeActive").boolean(n.activeInScene()).key("active").boolean(p.active).key("pos");
        vec(f, n.position());
        f.key("yaw").rounded(n.rotation().yaw()).key("score").integer(p.score);
        f.key("stunned").boolean(p.stunned).key("canPunch").boolean(p.canPunch);
        f.key("isInZone").boolean(p.isInZone).key("unstable").boolean(p.unstable);
        f.key("crown").boolean(p.crown && p.crown->active());
        f.key("card");
        if (const SceneNode* c = p.scoreCard) {
            f.beginObject().key("sibling").integer(c->siblingIndex());
            cardFields(c);
            f.endObject();
        } else {
            f.null();
        }
        const AnimationController* anim = n.get<AnimationController>();
        f.key("anim").beginObject();
        f.key("run")
            .boolean(anim && anim->getBool("run"))
            .key("attack")
            .boolean(anim && anim->getBool("attack"));
        f.key("won").boolean(anim && anim->getBool("won")).key("lost").boolean(anim && anim->getBool("lost"));
        f.endObject().endObject();
    }
    f.endArray();

    f.key("results").beginArray();
    for (const SceneNode* c : gm->gameOverScoreCard) {
        f.beginObject();
        cardFields(c);
        f.endObject();
    }
    f.endArray().endObject();
}
