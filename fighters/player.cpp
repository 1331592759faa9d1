/*
 * Drives one fighter, human or bot, through a match. Once the manager's gameStarted holds, update
 * makes the fighter active; a bot then picks targets for its NavAgent, while the human turns in
 * update and moves in physicsStep. A punch or blast starts stun on the victim, which ends in
 * recovery or, too far from the centre, in death, and death hands the node to the manager's
 * respawn. The flags stunned, canPunch and unstable keep these overlapping routines apart, and
 * onActivate resets them when the fighter returns. The checks at the end cover references the
 * methods use untested.
 */
#include "fighters/player.h"

#include "arena/zone.h"
#include "fighters/PunchTrigger.h"
#include "match/gameManager.h"
#include "platform/Appearance.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "presentation/cameraFollow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Adds the acting fighter's index as "i", so callers pass just the event's own fields. Callers
// build those fields even when tracing is off.
void traceEvent(const Component& c, TraceEvent event, Json fields = Json::object()) {
    const Trace& trace = c.runtime().trace();
    if (!trace.enabled()) return;
    fields["i"] = trace.fighter(&c.node());
    trace.event(event, std::move(fields));
}

} // namespace

void player::setup() {
    rb = node().get<RigidBody>();
    gameManagerScript = scene().findWithTag("manager")->get<gameManager>();
    anim = node().get<AnimationController>();
    camFollowScript = scene().mainCamera()->node().get<cameraFollow>();
    // Runs whether or not the fighter is in the zone; addZoneScore tests that itself, once a
    // second.
    repeatCall(&player::addZoneScore, 1, 1);
    if (isAi) {
        nav = node().get<NavAgent>();
        // The member zone hides the class of the same name, hence the leading colons.
        zoneScript = zone->get<::zone>();
    } else {
        // The human's speed is set to 0 by a stun, a fall and the match's end; this copy is what
        // stun and onActivate restore.
        defaultSpeed = speed;
    }
}

void player::onActivate() {
    // checkFighter demands active be false at load, so an activation before the match starts
    // returns here, ahead of the pointers that setup fills.
    if (!active) return;
    stunned = false;
    canPunch = true;
    trailFx->emitting = true;
    anim->setBool("run", true);
    rb->setVelocity(Vec3::zero());
    if (isAi) {
        nav->setEnabled(true);
    } else {
        camFollowScript->setEnabled(true);
        speed = defaultSpeed;
    }
    if (isBomber) unstable = false;

    const Vec3 p = node().position();
    const Vec3 z = zone->position();
    // Turns the fighter toward the zone's centre; y is 0 so that a difference in height does not
    // tilt the body.
    node().setRotation(Quat::facing({z.x - p.x, 0, z.z - p.z}));
}

void player::update() {
    // This holds on any frame with gameStarted set, so a fighter stopped while it is still set
    // would be switched on again.
    if (gameManagerScript->gameStarted && !active) {
        active = true;
        anim->setBool("run", true);
        trailFx->emitting = true;
        if (isAi) nav->setEnabled(true);
    }
    if (!active) return;

    if (isAi) {
        if (!stunned) chooseTarget();
    } else {
        steer();
    }

    // The stunned test makes a fall start death once: stunned is set below and stays set until
    // onActivate clears it. A fighter already in a stun is left to that routine.
    if (node().position().y < kFallHeight && !stunned) {
        trailFx->emitting = false;
        speed = 0;
        stunned = true;
        // A fall off the edge sounds as a knock-out does.
        runtime().sound().play(Cue::Knockout, node().position());
        startRoutine(death());
    }
}

void player::lateUpdate() {
    // resetPunch clears this flag while the blow shows, so the x angles of the arm or body pose
    // are then left as they are.
    if (!keepBonesStraight) return;
    for (SceneNode* bone : bones) {
        const Vec3 e = bone->eulerAngles();
        bone->setEulerAngles({0, e.y, e.z});
    }
}

Routine player::death() {
    traceEvent(*this, TraceEvent::Death);
    if (!isAi) camFollowScript->setEnabled(false);
    co_await wait(0.5f);

    node().setActive(false);
    node().setPosition({0, -100, 0});
    // The respawn routine is started on the manager because this fighter's own node has just been
    // switched off.
    gameManagerScript->startRoutine(gameManagerScript->respawn(&node(), 3));
}

// Ends play for this fighter and sets its closing pose. Bots lose their agent and the human loses
// his speed; the win or loss sound is played for the human alone.
void player::stop(bool won) {
    // A bot that matchmaking never brought in has no set-up yet; its parts are on its node all the same.
    AnimationController& controller = anim ? *anim : *node().get<AnimationController>();
    active = false;
    trailFx->emitting = false;
    controller.setBool("run", false);
    if (isAi) {
        (nav ? *nav : *node().get<NavAgent>()).setEnabled(false);
    } else {
        speed = 0;
    }
    controller.setBool(won ? "won" : "lost", true);
    traceEvent(*this, TraceEvent::Stop, {{"won", won}});
    if (!isAi) runtime().sound().play(won ? Cue::Won : Cue::Lost);
}

// The human: turns toward the joystick while the screen is touched.
void player::steer() {
    const Input& input = runtime().input();
    // Without a touch the heading stays as it was, and physicsStep goes on moving the human
    // forward along it.
    if (!input.pointerHeld()) return;

    const float h = input.axis("Horizontal");
    const float v = input.axis("Vertical");
    const float m = std::sqrt(h * h + v * v);
    // Scales the stick to length 1, so the direction counts and the strength of the pull does not:
    // 0.3 and 0.4 give m = 0.5 and then 0.6 and 0.8. The threshold avoids dividing by zero at
    // rest.
    const float jx = m > 0.00001f ? h / m : 0;
    const float jy = m > 0.00001f ? v / m : 0;

    const Quat toward = Quat::facing({jx, 0, jy});
    // Counting at most 0.04 s of a frame limits the turn after a slow one: with turnSpeed 10, t is
    // at most 0.4.
    const float t = turnSpeed * std::min(scene().deltaTime(), 0.04f);
    node().setRotation(nlerp(node().rotation(), toward, t));
}

// The human's forward motion; the frame time reads the fixed step here.
void player::physicsStep() {
    // Bots are moved by their NavAgent instead. A stunned human stays active but has speed 0, so
    // next is then his present position.
    if (!active || isAi) return;
    const Vec3 next = node().position() + node().forward() * speed * scene().deltaTime();
    rb->movePosition(next);
}

// In the zone a bot goes for the nearest rival there, or a random waypoint if it is alone.
// Outside, it goes for the nearest fighter within outsideOfZoneRange, or else for the zone itself.
void player::chooseTarget() {
    const std::vector<SceneNode*>& inZone = gameManagerScript->playersInZone;
    if (std::find(inZone.begin(), inZone.end(), &node()) != inZone.end()) {
        target = getClosestEnemyInZone(inZone);
        if (!target) {
            const std::vector<SceneNode*>& points = zoneScript->wayPoints;
            // The draw needs a non-empty list, which checkFighter ensures for bots. It also uses
            // up a number from the runtime's random source, so adding or removing a call changes
            // how a seeded match plays out.
            target = points[runtime().random().range(0, static_cast<int>(points.size()))];
        }
    } else {
        target = getClosestEnemy(gameManagerScript->players);
        // A roster with no one else leaves no opponent: the zone it is.
        if (!target || distance(node().position(), target->position()) > outsideOfZoneRange) target = zone;
    }
    nav->setDestination(target->position());
}

// Compares squared distances, which order the same way as real ones without a square root: an
// offset of 3, 0, 4 counts as 25. On a tie the earlier entry wins, and a list holding no one but
// this fighter gives null.
SceneNode* player::getClosestEnemyInZone(const std::vector<SceneNode*>& enemies) {
    const Vec3 p = node().position();
    float best = std::numeric_limits<float>::infinity();
    SceneNode* result = nullptr;
    for (SceneNode* e : enemies) {
        if (e == &node()) continue;
        const float d2 = (e->position() - p).sqrLength();
        if (d2 < best) {
            best = d2;
            result = e;
        }
    }
    return result;
}

// The same search over the manager's roster of players, whether or not they stand in the zone.
SceneNode* player::getClosestEnemy(const std::vector<player*>& enemies) {
    const Vec3 p = node().position();
    float best = std::numeric_limits<float>::infinity();
    SceneNode* result = nullptr;
    for (player* e : enemies) {
        SceneNode* n = &e->node();
        if (n == &node()) continue;
        const float d2 = (n->position() - p).sqrLength();
        if (d2 < best) {
            best = d2;
            result = n;
        }
    }
    return result;
}

void player::punch(SceneNode* other) {
    // The trigger reports a victim again and again while it stays inside; this flag lets one blow
    // through until resetPunch sets it back.
    if (!canPunch) return;
    // A bomber lights its fuse instead of hitting, and canPunch stays set; unstable is what stops
    // a second fuse.
    if (isBomber) {
        lightFuse();
        return;
    }
    canPunch = false;
    anim->setBool("attack", true);
    startRoutine(resetPunch());

    player& victim = *other->get<player>();
    // Set before the stun starts, because stun reads it to decide who is credited with a
    // knock-out.
    victim.puncher = &node();
    traceEvent(*this, TraceEvent::Punch,
               {{"by", runtime().trace().fighter(&node())}, {"victim", runtime().trace().fighter(other)}});
    runtime().sound().play(Cue::Punch, other->position());
    victim.startRoutine(victim.stun());
    // The push follows the puncher's facing, not the line between the two, and its speed is
    // punchForce.
    other->get<RigidBody>()->setVelocity(node().forward() * punchForce);
}

// Times the blow: 0.1 s of wind-up, then the effect for 0.25 s, so the next punch can come about
// 0.35 s after this one.
Routine player::resetPunch() {
    co_await wait(0.1f);
    keepBonesStraight = false;
    punchFx->setActive(true);
    co_await wait(0.25f);
    keepBonesStraight = true;
    punchFx->setActive(false);
    canPunch = true;
    anim->setBool("attack", false);
}

// Takes control away for 0.25 s while the push carries the fighter, then judges by where it ended
// up: inside the line it recovers, otherwise it is knocked out. What is switched off at the start
// must be switched back on in the recovery branch.
Routine player::stun() {
    stunned = true;
    ParticleEmitter& trail = *trailFx;
    trail.emitting = false;
    if (isAi) {
        canPunch = false;
        // A bot brought in this very frame has no set-up yet.
        (nav ? *nav : *node().get<NavAgent>()).setEnabled(false);
    } else {
        speed = 0;
    }
    traceEvent(*this, TraceEvent::Stun);
    if (!isAi) runtime().sound().play(Cue::Stun, node().position());
    co_await wait(0.25f);

    const Vec3 p = node().position();
    // Distance on the ground from the world origin, so the arena has to be centred there. Height
    // is ignored: x = 3, z = 4 gives 5 at any y, and a fighter exactly on the line counts as out.
    const float d = std::sqrt(p.x * p.x + p.z * p.z);
    if (d < kKnockOutLine) {
        rb->setVelocity(Vec3::zero());
        stunned = false;
        trail.emitting = true;
        if (isAi) {
            canPunch = true;
            nav->setEnabled(true);
        } else {
            speed = defaultSpeed;
        }
        traceEvent(*this, TraceEvent::Recover);
        co_return;
    }

    traceEvent(
        *this, TraceEvent::Knockout,
        {{"victim", runtime().trace().fighter(&node())}, {"credited", runtime().trace().fighter(puncher)}});
    runtime().sound().play(Cue::Knockout, p);
    if (puncher) {
        puncher->get<player>()->addKnockOutScore();
        // Cleared once paid, so the same blow is not credited again after the respawn.
        puncher = nullptr;
    }
    // stunned is left true here, which keeps update from starting a second death when the body
    // drops below kFallHeight.
    startRoutine(death());
}

// The bomber's punch: the fuse flashes and pulses five times, then the blast.
void player::lightFuse() {
    // Repeated trigger reports end here until onActivate clears the flag on the bomber's return.
    if (unstable) return;
    unstable = true;
    traceEvent(*this, TraceEvent::Fuse);
    runtime().sound().play(Cue::Fuse, node().position());

    // Child 0 is the model root that swells, and its own child 0 carries the mesh that flashes;
    // checkFighter verifies both for a bomber.
    SceneNode& modelRoot = *node().child(0);
    MeshRenderer& flashing = *modelRoot.child(0)->get<MeshRenderer>();
    TweenList& tweens = scene().tweens();
    // Each join runs beside the append before it, so one loop lasts 0.25 + 0.25 = 0.5 s and the
    // blast comes after 5 * 0.5 = 2.5 s.
    tweens.sequence()
        .append(tweens.color(flashing, Rgba::red(), 0.25f))
        .join(tweens.scale(modelRoot, {1.5f, 1.5f, 1.5f}, 0.25f))
        .append(tweens.color(flashing, Rgba::white(), 0.25f))
        .join(tweens.scale(modelRoot, Vec3::one(), 0.25f))
        .setLoops(5, LoopType::Restart)
        .onComplete([this] { explode(); });
}

void player::explode() {
    const Vec3 center = node().position();
    SceneNode& fx = scene().instantiate(*explosionFx, center + Vec3{0, 0.5f, 0});
    scene().destroy(fx, 3);

    startRoutine(death());

    // The nodes are gathered before any is pushed, so the trace and the pushes below work from the
    // same list.
    std::vector<SceneNode*> hit;
    for (Collider* c : scene().physics().overlapSphere(center, 5))
        if (c->node().hasTag("Player")) hit.push_back(&c->node());

    Json indices = Json::array();
    for (SceneNode* n : hit)
        indices.push_back(runtime().trace().fighter(n));
    traceEvent(*this, TraceEvent::Explode, {{"hit", indices}});
    runtime().sound().play(Cue::Explode, center);

    for (SceneNode* n : hit) {
        // Pushes outward from the blast at punchForce whatever the distance: fighters 1 and 4
        // units away along x get the same velocity.
        n->get<RigidBody>()->setVelocity((n->position() - center).normalized() * punchForce);
        player& p = *n->get<player>();
        p.startRoutine(p.stun());
    }
}

void player::addZoneScore() {
    // Scoring goes by this flag, while chooseTarget goes by the manager's playersInZone list.
    if (!isInZone) return;
    score += 1;
    traceEvent(*this, TraceEvent::ZoneScore, {{"score", score}});
    // Bots score and are traced like the human, but without sound or pop-up.
    if (isAi) return;
    runtime().sound().play(Cue::ZoneScore, node().position());
    showPopup(false);
}

// Called on the puncher by the victim's stun. A knock-out is worth as much as four seconds in the
// zone.
void player::addKnockOutScore() {
    score += 4;
    traceEvent(*this, TraceEvent::KnockoutScore, {{"score", score}});
    if (isAi) return;
    runtime().sound().play(Cue::KnockoutScore, node().position());
    showPopup(true);
}

void player::showPopup(bool knockout) {
    const Vec3 p = node().position();
    SceneNode& popup = scene().instantiate(*scoreFx, {p.x, p.y + 2, p.z});
    WorldTextLabel& label = *popup.getInChildren<WorldTextLabel>();
    // A zone point keeps the template's own text and colour. The "+4" is written by hand and has
    // to match the amount in addKnockOutScore.
    if (knockout) {
        label.text = "+4";
        label.color = Rgba::yellow();
    }
    traceEvent(*this, TraceEvent::Popup, {{"text", label.text}});

    TweenList& tweens = scene().tweens();
    // The fade waits 0.5 s and takes 0.5 s, ending with the one-second rise. The pop-up is
    // destroyed at 2 s, after its tweens are done.
    tweens.fade(label, 0, 0.5f).setDelay(0.5f);
    tweens.moveY(popup, p.y + 4, 1);
    if (knockout) tweens.punchScale(popup, {0.5f, 0.5f, 0.5f}, 0.8f, 10, 1);
    scene().destroy(popup, 2);
}

// Scene limits: the parts and references a fighter relies on.
namespace {

// Whether a template's node tree carries a component of the given type.
bool templateHas(const Json& node, const std::string& type) {
    if (const auto cs = node.find("components"); cs != node.end() && cs->is_array())
        for (const Json& c : *cs)
            if (const auto t = c.find("type"); c.is_object() && t != c.end() && *t == type) return true;
    // Searches the children at any depth. Entries of the wrong JSON kind are passed over here, not
    // reported.
    if (const auto ch = node.find("children"); ch != node.end() && ch->is_array())
        for (const Json& c : *ch)
            if (c.is_object() && templateHas(c, type)) return true;
    return false;
}

void checkFighter(const player& p, LoadContext& ctx, const std::string& path) {
    const SceneNode& n = p.node();
    const auto require = [&](const void* ref, const char* field) {
        if (!ref) ctx.fail(path + "/" + field, "is required");
    };
    if (p.active) ctx.fail(path + "/active", "must be false at load: a fighter joins when the match starts");
    if (!n.hasTag("Player")) ctx.fail(path, "a fighter's node must carry the tag \"Player\"");
    if (!n.get<RigidBody>()) ctx.fail(path, "a fighter's node needs a RigidBody");
    if (!n.get<Collider>()) ctx.fail(path, "a fighter's node needs its body Collider");
    if (!n.get<AnimationController>()) ctx.fail(path, "a fighter's node needs an AnimationController");
    if (p.isAi && !n.get<NavAgent>()) ctx.fail(path, "a bot's node needs a NavAgent");
    if (n.childCount() == 0 || !n.child(0)->get<MeshRenderer>())
        ctx.fail(path, "a fighter's child 0 (the model root) needs a MeshRenderer");

    require(p.scoreFx, "scoreFx");
    if (!templateHas(p.scoreFx->definition, "WorldTextLabel"))
        ctx.fail(path + "/scoreFx", "the pop-up template needs a WorldTextLabel");
    require(p.zone, "zone");
    // Only bots walk to wayPoints; for the human the zone's position is enough.
    if (p.isAi) {
        const ::zone* z = p.zone->get<::zone>();
        if (!z) ctx.fail(path + "/zone", "a bot's zone needs a zone component");
        if (z->wayPoints.empty()) ctx.fail(path + "/zone", "the zone needs at least one of its wayPoints");
        for (const SceneNode* w : z->wayPoints)
            if (!w) ctx.fail(path + "/zone", "the zone's wayPoints must all be set");
    }
    require(p.trailFx, "trailFx");
    require(p.punchFx, "punchFx");
    require(p.scoreCard, "scoreCard");
    require(p.playerName, "playerName");
    require(p.crown, "crown");
    for (std::size_t i = 0; i < p.bones.size(); ++i)
        if (!p.bones[i]) ctx.fail(path + "/bones/" + std::to_string(i), "is required");
    if (p.isBomber) {
        require(p.explosionFx, "explosionFx");
        if (n.child(0)->childCount() == 0 || !n.child(0)->child(0)->get<MeshRenderer>())
            ctx.fail(path, "a bomber's model root needs a child 0 with the MeshRenderer that flashes");
    }

    // setup follows the tagged node to its gameManager without a test, so a scene lacking either
    // is refused here.
    bool manager = false;
    p.scene().forEachNode([&](SceneNode& node) {
        if (node.hasTag("manager") && node.get<gameManager>()) manager = true;
    });
    if (!manager) ctx.fail(path, "the scene needs a node tagged \"manager\" with the gameManager");
}

} // namespace

// Some of these fields, such as score, stunned and canPunch, are also changed during play, so what
// a scene gives is just their starting value.
void player::declare(Fields<player>& f) {
    f.field("active", &player::active)
        .field("isAi", &player::isAi)
        .field("bones", &player::bones)
        .field("keepBonesStraight", &player::keepBonesStraight)
        .field("speed", &player::speed, {0, 100})
        .field("turnSpeed", &player::turnSpeed, {0, 1000})
        .field("isInZone", &player::isInZone)
        .field("score", &player::score)
        .field("scoreFx", &player::scoreFx)
        .field("zone", &player::zone)
        .field("target", &player::target)
        .field("outsideOfZoneRange", &player::outsideOfZoneRange, {0, 1000})
        .field("trailFx", &player::trailFx)
        .field("canPunch", &player::canPunch)
        .field("punchForce", &player::punchForce, {0, 1000})
        .field("punchFx", &player::punchFx)
        .field("stunned", &player::stunned)
        .field("puncher", &player::puncher)
        .field("isBomber", &player::isBomber)
        .field("unstable", &player::unstable)
        .field("explosionFx", &player::explosionFx)
        .field("scoreCard", &player::scoreCard)
        .field("playerName", &player::playerName)
        .field("crown", &player::crown)
        .check(checkFighter);
}
