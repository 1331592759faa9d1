/*
 * Writes a run as JSON lines: a header, events the moment they are raised, and frame records that
 * hold only what changed since the last one written. beginFrame() sets the frame number and time
 * that stamp what follows, and endFrame() takes the snapshot. last_ remembers the values written
 * so far, the differs() overloads compare against it and update it, and whole_ forces a field out
 * even when it is equal. Records are built in line_ and gathered in pending_ until flush().
 * fillIn() does the reverse for a reader, merging the changes back into complete frames.
 */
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
void color(JsonLine& out, Rgba c) {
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

// A card's texts are found by child position. A missing card, child or label gives an empty text,
// and the view is good only while the label keeps its text.
std::string_view childText(const SceneNode* card, std::size_t i) {
    if (!card || card->childCount() <= i) return "";
    const auto* l = card->child(i)->get<TextLabel>();
    return l ? std::string_view(l->text) : std::string_view();
}

// Equality here is that of the rounded output, so a change too small to show in the trace does not
// count.
bool sameColor(Rgba a, Rgba b) {
    return sameRounded(a.r, b.r) && sameRounded(a.g, b.g) && sameRounded(a.b, b.b) && sameRounded(a.a, b.a);
}
} // namespace

TraceWriter::TraceWriter(OutputFile& out, Engine& engine, int every)
    : out_(out), engine_(engine), every_(every) {
    Trace& trace = engine.runtime().trace();
    // Events share line_ with the snapshot, so none may be raised between the snapshot's start and
    // its writeLine(), or the half-built record would be lost.
    trace.setSink([this](TraceEvent event, nlohmann::json fields) {
        line_.clear();
        line_.beginObject().key("type").string("event").key("frame").unsignedInteger(frame_);
        line_.key("t").rounded(t_).key("name").string(Trace::name(event));
        for (const auto& [k, v] : fields.items())
            field(line_.key(k), v);
        line_.endObject();
        writeLine();
    });
    // Turns a node in an event into its roster index, or null when there is no scene, no manager
    // or no such fighter.
    trace.setFighterIndex([this](const SceneNode* node) -> nlohmann::json {
        const gameManager* gm = engine_.hasScene() ? findManager(engine_.scene()) : nullptr;
        const int i = gm ? rosterIndex(*gm, node) : -1;
        return i < 0 ? nlohmann::json(nullptr) : nlohmann::json(i);
    });
}

TraceWriter::~TraceWriter() {
    // The tail still in pending_ is written first. Both callbacks below hold this and would dangle
    // in the runtime's trace if they stayed set.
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
    // Only frame records are thinned; events are written in between. With every_ at 5, frames 0, 5
    // and 10 are kept, and each holds what differs from the one kept before it, because last_
    // stays untouched in the skipped ones. every_ must not be 0.
    if (frame_ % static_cast<unsigned long long>(every_) != 0) return;
    // A new scene's first frame record starts afresh.
    if (engine_.loads() != sceneLoads_) {
        // Updated only when a record is written, so a load during a skipped frame is still noticed
        // at the next kept one.
        sceneLoads_ = engine_.loads();
        whole_ = true;
    }
    snapshot(engine_.scene());
    writeLine();
    whole_ = false;
}

// Tests and stores in one step: true means the caller has to write the field now, since last
// already counts it as written.
bool TraceWriter::differs(bool& last, bool now) {
    if (!whole_ && last == now) return false;
    last = now;
    return true;
}

bool TraceWriter::differs(int& last, int now) {
    if (!whole_ && last == now) return false;
    last = now;
    return true;
}

bool TraceWriter::differs(double& last, double now) {
    // When the rounded values match, last keeps the one that was written, so a slow drift builds
    // up against it and shows once it is large enough, instead of being absorbed step by step.
    if (!whole_ && sameRounded(last, now)) return false;
    last = now;
    return true;
}

bool TraceWriter::differs(std::string& last, std::string_view now) {
    if (!whole_ && last == now) return false;
    last.assign(now);
    return true;
}

bool TraceWriter::differs(Rgba& last, Rgba now) {
    if (!whole_ && sameColor(last, now)) return false;
    last = now;
    return true;
}

bool TraceWriter::differs(Vec3& last, Vec3 now) {
    const bool same = sameRounded(last.x, now.x) && sameRounded(last.y, now.y) && sameRounded(last.z, now.z);
    if (!whole_ && same) return false;
    last = now;
    return true;
}

// Closes an object, or takes it back with its key when nothing was added after inside. So "camera"
// is absent from a record in which neither position nor follow changed.
void TraceWriter::endObjectOrDrop(JsonLine::Mark start, JsonLine::Mark inside) {
    if (line_.mark().size == inside.size)
        line_.rollback(start);
    else
        line_.endObject();
}

template <std::size_t N>
void TraceWriter::label(const char (&name)[N], const TextLabel* l, LabelState& last) {
    JsonLine& f = line_;
    if (!l) {
        if (differs(last.present, false)) f.key(name).null();
        return;
    }
    // A label that was null comes back whole.
    const bool whole = whole_;
    if (differs(last.present, true)) whole_ = true;
    const JsonLine::Mark start = f.mark();
    f.key(name).beginObject();
    const JsonLine::Mark inside = f.mark();
    if (differs(last.text, l->text)) f.key("text").string(l->text);
    if (differs(last.color, l->color)) color(f.key("color"), l->color);
    endObjectOrDrop(start, inside);
    // Put back, or the fields after this label would be written whole as well.
    whole_ = whole;
}

// The rank, name and score texts and the colour of a score card.
void TraceWriter::cardFields(const SceneNode* c, CardState& last) {
    JsonLine& f = line_;
    if (differs(last.rank, childText(c, 0))) f.key("rank").string(last.rank);
    if (differs(last.name, childText(c, 1))) f.key("name").string(last.name);
    if (differs(last.score, childText(c, 2))) f.key("score").string(last.score);
    const auto* img = c->get<Image>();
    const bool whole = whole_;
    // An image that appears has its colour written even if it equals the stale one in last; one
    // that goes away leaves a single null.
    if (differs(last.hasColor, img != nullptr)) whole_ = true;
    if (!img) {
        if (whole_) f.key("color").null();
    } else if (differs(last.color, img->color)) {
        color(f.key("color"), img->color);
    }
    whole_ = whole;
}

void TraceWriter::fighter(std::size_t i, const player& p, FighterState& last) {
    JsonLine& f = line_;
    const SceneNode& n = p.node();
    const JsonLine::Mark start = f.mark();
    f.beginObject().key("i").unsignedInteger(i);
    // Marked after the index, so a fighter with nothing but its index counts as unchanged and is
    // dropped at the end.
    const JsonLine::Mark inside = f.mark();
    const std::string_view name = p.playerName ? std::string_view(p.playerName->text) : std::string_view();
    if (differs(last.name, name)) f.key("name").string(name);
    if (differs(last.nodeActive, n.activeInScene())) f.key("nodeActive").boolean(last.nodeActive);
    if (differs(last.active, p.active)) f.key("active").boolean(p.active);
    // Transform versions only grow, so the same sum under the same parent means nothing moved.
    const bool moved = n.parent() != last.parent || n.transformVersion() != last.transformVersion;
    if (whole_ || moved) {
        last.parent = n.parent();
        last.transformVersion = n.transformVersion();
        if (differs(last.pos, n.position())) vec(f.key("pos"), last.pos);
        // Working out the yaw takes an arc tangent: only for a new rotation (bit for bit).
        const Quat rotation = n.rotation();
        // Equal rotations with different bits, such as 0 and -0, cost an extra yaw() but write
        // nothing, as differs() compares the result.
        if (whole_ || std::memcmp(&rotation, &last.rotation, sizeof rotation) != 0) {
            last.rotation = rotation;
            if (differs(last.yaw, rotation.yaw())) f.key("yaw").rounded(last.yaw);
        }
    }
    if (differs(last.score, p.score)) f.key("score").integer(p.score);
    if (differs(last.stunned, p.stunned)) f.key("stunned").boolean(p.stunned);
    if (differs(last.canPunch, p.canPunch)) f.key("canPunch").boolean(p.canPunch);
    if (differs(last.isInZone, p.isInZone)) f.key("isInZone").boolean(p.isInZone);
    if (differs(last.unstable, p.unstable)) f.key("unstable").boolean(p.unstable);
    if (differs(last.crown, p.crown && p.crown->active())) f.key("crown").boolean(last.crown);

    const SceneNode* c = p.scoreCard;
    const bool whole = whole_;
    // A card that appears goes out in full, since a reader has null in its place and nothing to
    // merge with.
    if (differs(last.hasCard, c != nullptr)) whole_ = true;
    if (!c) {
        if (whole_) f.key("card").null();
    } else {
        const JsonLine::Mark cardStart = f.mark();
        f.key("card").beginObject();
        const JsonLine::Mark cardInside = f.mark();
        if (differs(last.sibling, c->siblingIndex())) f.key("sibling").integer(last.sibling);
        cardFields(c, last.card);
        endObjectOrDrop(cardStart, cardInside);
    }
    whole_ = whole;

    const AnimationController* anim = n.get<AnimationController>();
    // A fighter without a controller reports all four flags as false. Each slot of last.anim
    // belongs to one key.
    const auto flag = [&](const char* key) { return anim && anim->getBool(key); };
    const JsonLine::Mark animStart = f.mark();
    f.key("anim").beginObject();
    const JsonLine::Mark animInside = f.mark();
    if (differs(last.anim[0], flag("run"))) f.key("run").boolean(last.anim[0]);
    if (differs(last.anim[1], flag("attack"))) f.key("attack").boolean(last.anim[1]);
    if (differs(last.anim[2], flag("won"))) f.key("won").boolean(last.anim[2]);
    if (differs(last.anim[3], flag("lost"))) f.key("lost").boolean(last.anim[3]);
    endObjectOrDrop(animStart, animInside);
    endObjectOrDrop(start, inside);
}

// Compares without storing, because the caller must know whether any card changed before it writes
// the first. It has to cover the same fields as cardFields(), or a change in the one left out
// could go unwritten.
bool TraceWriter::sameCard(const CardState& last, const SceneNode* c) {
    const auto* img = c->get<Image>();
    return last.rank == childText(c, 0) && last.name == childText(c, 1) && last.score == childText(c, 2) &&
           last.hasColor == (img != nullptr) && (!img || sameColor(last.color, img->color));
}

// The result cards are one array: written whole when any of them changed.
void TraceWriter::results(const std::vector<SceneNode*>& cards) {
    bool changed = whole_ || cards.size() != last_.results.size();
    for (std::size_t i = 0; i < cards.size() && !changed; ++i)
        changed = !sameCard(last_.results[i], cards[i]);
    if (!changed) return;
    last_.results.resize(cards.size());
    const bool whole = whole_;
    // Each card has to be complete: fillObject() replaces this array instead of merging it, so a
    // left-out field would be lost to the reader.
    whole_ = true;
    line_.key("results").beginArray();
    for (std::size_t i = 0; i < cards.size(); ++i) {
        line_.beginObject();
        cardFields(cards[i], last_.results[i]);
        line_.endObject();
    }
    line_.endArray();
    whole_ = whole;
}

void TraceWriter::snapshot(const Scene& scene) {
    JsonLine& f = line_;
    FrameState& last = last_;
    f.clear();
    f.beginObject().key("type").string("frame").key("frame").unsignedInteger(frame_).key("t").rounded(t_);
    const gameManager* gm = findManager(scene);
    if (!gm) {
        f.endObject();
        return;
    }
    if (differs(last.gameStarted, gm->gameStarted)) f.key("gameStarted").boolean(gm->gameStarted);
    if (differs(last.timer, gm->timer)) f.key("timer").rounded(gm->timer);

    const JsonLine::Mark labels = f.mark();
    f.key("labels").beginObject();
    const JsonLine::Mark inLabels = f.mark();
    label("timer", gm->timerLabel, last.labels[0]);
    label("playerCount", gm->playerCountLabel, last.labels[1]);
    label("respawnTimer", gm->respawnTimerLabel, last.labels[2]);
    label("gameOverPosition", gm->gameOverPositionLabel, last.labels[3]);
    label("hint", gm->hintLabel, last.labels[4]);
    const bool whole = whole_;
    if (differs(last.hasNameField, gm->nameField != nullptr)) whole_ = true;
    if (!gm->nameField) {
        if (whole_) f.key("nameField").null();
    } else if (differs(last.nameField, gm->nameField->text)) {
        f.key("nameField").beginObject().key("text").string(gm->nameField->text).endObject();
    }
    whole_ = whole;
    endObjectOrDrop(labels, inLabels);

    const JsonLine::Mark panels = f.mark();
    f.key("panels").beginObject();
    const JsonLine::Mark inPanels = f.mark();
    if (differs(last.panels[0], shown(gm->menuPanel))) f.key("menu").boolean(last.panels[0]);
    if (differs(last.panels[1], shown(gm->matchMakingPanel))) f.key("matchMaking").boolean(last.panels[1]);
    if (differs(last.panels[2], shown(gm->gamePanel))) f.key("game").boolean(last.panels[2]);
    if (differs(last.panels[3], shown(gm->gameOverPanel))) f.key("gameOver").boolean(last.panels[3]);
    if (differs(last.panels[4], shown(gm->respawnPanel))) f.key("respawn").boolean(last.panels[4]);
    if (differs(last.panels[5], shown(gm->gameTitle))) f.key("title").boolean(last.panels[5]);
    endObjectOrDrop(panels, inPanels);

    const Camera* cam = scene.mainCamera();
    // A camera that appears is written in full, even where it matches the values left from an
    // earlier one.
    if (differs(last.hasCamera, cam != nullptr)) whole_ = true;
    if (cam) {
        const auto* follow = cam->node().get<cameraFollow>();
        const JsonLine::Mark camera = f.mark();
        f.key("camera").beginObject();
        const JsonLine::Mark inCamera = f.mark();
        if (differs(last.cameraPos, cam->node().position())) vec(f.key("pos"), last.cameraPos);
        if (differs(last.follow, follow && follow->enabled())) f.key("follow").boolean(last.follow);
        endObjectOrDrop(camera, inCamera);
    }
    whole_ = whole;

    const JsonLine::Mark zone = f.mark();
    f.key("zone").beginObject();
    const JsonLine::Mark inZone = f.mark();
    if (differs(last.zoneActive, shown(gm->zone))) f.key("active").boolean(last.zoneActive);
    // Taken before the resize, which would hide a change in size. The loop below has no early
    // exit, since each index has to be stored even after the first difference.
    bool zoneChanged = whole_ || last.playersInZone.size() != gm->playersInZone.size();
    last.playersInZone.resize(gm->playersInZone.size());
    for (std::size_t k = 0; k < gm->playersInZone.size(); ++k) {
        const int i = rosterIndex(*gm, gm->playersInZone[k]);
        zoneChanged = zoneChanged || last.playersInZone[k] != i;
        last.playersInZone[k] = i;
    }
    if (zoneChanged) {
        f.key("playersInZone").beginArray();
        for (const int i : last.playersInZone)
            f.integer(i);
        f.endArray();
    }
    endObjectOrDrop(zone, inZone);

    // Fighters go by their `i`: only those with a change are written.
    if (last.fighters.size() != gm->players.size()) {
        last.fighters.resize(gm->players.size());
        // Slots go by index, so after a change in size the old states may belong to other
        // fighters. whole_ stays set to the end of this record, so the results are written too,
        // and endFrame() clears it.
        whole_ = true;
    }
    const JsonLine::Mark fighters = f.mark();
    f.key("fighters").beginArray();
    const JsonLine::Mark inFighters = f.mark();
    for (std::size_t i = 0; i < gm->players.size(); ++i)
        fighter(i, *gm->players[i], last.fighters[i]);
    if (!whole_ && f.mark().size == inFighters.size)
        f.rollback(fighters);
    else
        f.endArray();

    results(gm->gameOverScoreCard);
    f.endObject();
}

// Fills `into` in with a frame record's changes: objects key by key, fighters by their `i`.
namespace {
void fillObject(nlohmann::json& into, const nlohmann::json& changes) {
    for (const auto& [key, value] : changes.items()) {
        nlohmann::json& old = into[key];
        if (key == "fighters" && old.is_array() && value.is_array()) {
            for (const nlohmann::json& f : value) {
                const auto i = f.at("i").get<std::size_t>();
                // New places are null until their fighter is filled in: with two entries, a change
                // for i 3 makes four and leaves index 2 null.
                if (old.size() <= i) old.get_ref<nlohmann::json::array_t&>().resize(i + 1);
                fillObject(old[i], f);
            }
        } else if (value.is_object() && old.is_object()) {
            fillObject(old, value);
        } else {
            // Null replaces an object here, which is why the writer sends a returning label or
            // card in full: there is nothing left to merge into.
            old = value;
        }
    }
}
} // namespace

// Call it for each record in file order with the same last: a frame record comes back complete,
// other types unchanged.
void fillIn(nlohmann::json& record, nlohmann::json& last) {
    const std::string& type = record.at("type").get_ref<const std::string&>();
    if (type == "frame") {
        if (!last.is_object()) last = nlohmann::json::object();
        fillObject(last, record);
        // type refers into record and is dead after this assignment, so nothing may read it later.
        record = last;
    } else if (type == "event" && record.value("name", "") == "sceneLoad") {
        // Matches the whole record endFrame() writes after a load: nothing of the old scene may
        // show through.
        last = nullptr;
    }
}
