/*
 * Mirrors the scene's colliders and rigid bodies into a Bullet world and carries the results back
 * to the nodes. A step runs syncIn, the Bullet simulation, syncOut and reportTriggers, in that
 * order. Joins, leaves and removals mark the world dirty; rebuild, the first thing syncIn does,
 * then settles where each collider belongs and remakes the bodies whose parts changed. Triggers
 * never enter the Bullet world: they keep a box of their own, are tested after the step, and their
 * reports are queued first and delivered afterwards. The DynamicsWorld overrides swap Bullet's
 * motion integration for a plain shift wherever a body does not spin.
 */
#include "platform/FloatMath.h"
#include "platform/PhysicsInternal.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Bullet calls this for each new contact point of an object flagged CF_CUSTOM_MATERIAL_CALLBACK.
// The average replaces Bullet's own product: frictions 0.4 and 0.8 give 0.6 instead of 0.32. If
// either side has no Collider, Bullet's values stand.
bool combineMaterials(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                      const btCollisionObjectWrapper* w1, int, int) {
    const Collider* a = colliderOf(w0);
    const Collider* b = colliderOf(w1);
    if (a && b) {
        cp.m_combinedFriction = (a->friction + b->friction) / 2;
        cp.m_combinedRestitution = (a->restitution + b->restitution) / 2;
    }
    return true;
}

// A part seldom sits turned on its body: then the node's frame and the
// shape's differ by a shift alone, and no matrix product is needed.
btTransform withOffset(const btTransform& node, const btTransform& offset) {
    // The offset is still turned with the node. For a node at (2,0,0) with a quarter turn about z,
    // an offset of (0,1,0) becomes (-1,0,0), which puts the shape at (1,0,0).
    if (offset.getBasis() == btMatrix3x3::getIdentity())
        return btTransform(node.getBasis(), node(offset.getOrigin()));
    return node * offset;
}

// Compared with a body's world inverse inertia in integrateTransforms to tell that it really is
// zero.
const btMatrix3x3 kNoInertia(0, 0, 0, 0, 0, 0, 0, 0, 0);

// Undoes withOffset: a shape at (1,0,0) with a quarter turn about z and an offset of (0,1,0) gives
// back the node at (2,0,0). The offset must be the one the shape was placed with.
btTransform withoutOffset(const btTransform& placed, const btTransform& offset) {
    if (offset.getBasis() == btMatrix3x3::getIdentity())
        return btTransform(placed.getBasis(), placed.getOrigin() - placed.getBasis() * offset.getOrigin());
    return placed * offset.inverse();
}

} // namespace

PhysicsWorld::Impl::Impl(Scene& s) : scene(s) {
    // This is a Bullet global shared by every world in the process, and each Impl sets the same
    // function.
    gContactAddedCallback = combineMaterials;
    world.setGravity({0, -9.81f, 0});
    // Bodies never sleep, so each step Bullet refreshes their boxes; static
    // objects and triggers are boxed here when they move (placeOwn).
    world.setForceUpdateAllAabbs(false);
    // A body's broadphase box reaches ahead by half its size the way it
    // moves, so a walking fighter's box is rebuilt every few steps, not every one.
    broadphase.setVelocityPrediction(1);
    // With island splitting off, Bullet solves all contacts as one group instead of one group per
    // cluster of touching bodies.
    world.getSimulationIslandManager()->setSplitIslands(false);
    addFloorContacts(config, dispatcher, floorContacts);
}

// Takes whatever is still joined out of the Bullet world while that world exists, and clears the
// back pointers so that no collider or body keeps one to a dead world. unplaceOwn reads the
// placement, so it has to run before the placement is reset.
PhysicsWorld::Impl::~Impl() {
    for (Collider* c : colliders) {
        unplaceOwn(*c);
        c->impl().placement = Placement::None;
        c->impl().world = nullptr;
    }
    for (RigidBody* b : bodies) {
        if (b->impl().inWorld) world.removeRigidBody(b->impl().body.get());
        b->impl().inWorld = false;
        b->impl().world = nullptr;
    }
}

// Pools for a few dozen bodies' contacts: Bullet's default of 4096 of
// each is 4.4 MB a world, every page of it written at creation. Past
// them Bullet allocates on the heap.
btDefaultCollisionConstructionInfo PhysicsWorld::Impl::pools() {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 256;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
    return info;
}

// May be called again for a collider already joined: that only marks the world dirty. Serials only
// grow and new colliders go to the end, so the list stays sorted by serial. The binary searches by
// serial and the merge in reportTriggers depend on that.
void PhysicsWorld::Impl::join(Collider& c) {
    dirty = true;
    if (c.impl().world) return;
    c.impl().world = this;
    c.impl().serial = nextSerial++;
    colliders.push_back(&c);
}

// ownerOf can call this in the middle of rebuild. The new body is still picked up in the same
// pass, because rebuild walks the bodies after the colliders.
void PhysicsWorld::Impl::join(RigidBody& b) {
    dirty = true;
    if (b.impl().world) return;
    b.impl().world = this;
    b.impl().serial = nextSerial++;
    bodies.push_back(&b);
}

// Ends every overlap the collider is part of, both as the trigger and as the one inside, with an
// exit report for each. The collider stays registered; forget is what removes it.
void PhysicsWorld::Impl::leave(Collider& c) {
    dirty = true;
    if (!c.impl().world) return;
    // Moved to a local list, because the callbacks below may run code that changes inside. The
    // counts are all lowered before the first report goes out.
    std::vector<Collider*> held = std::move(c.impl().inside);
    c.impl().inside.clear();
    for (Collider* o : held)
        --o->impl().heldBy;
    for (Collider* o : held)
        deliver(c, *o, Exit);
    // Walked by index, since a report may join new colliders and make the vector reallocate. The
    // entry is erased before its report, so a nested call does not report the same exit twice.
    for (std::size_t i = 0; i < colliders.size(); ++i) {
        Collider* t = colliders[i];
        if (t != &c && std::erase(t->impl().inside, &c)) {
            --c.impl().heldBy;
            deliver(*t, c, Exit);
        }
    }
}

// Removes the collider for good without sending any reports, unlike leave. Afterwards no list,
// count or queued report here refers to it.
void PhysicsWorld::Impl::forget(Collider& c) {
    auto& ci = c.impl();
    unplaceOwn(c);
    // The compound holds this collider's shape: take the body down first.
    if (ci.placement == Placement::InBody && ci.body) takeOut(*ci.body);
    ci.placement = Placement::None;
    // Linear over a whole scene's teardown: found by serial, and the
    // triggers searched only while one holds it.
    const auto at = std::lower_bound(colliders.begin(), colliders.end(), &c, bySerial);
    if (at != colliders.end() && *at == &c) colliders.erase(at);
    for (std::size_t i = 0; ci.heldBy > 0 && i < colliders.size(); ++i)
        ci.heldBy -= static_cast<int>(std::erase(colliders[i]->impl().inside, &c));
    // Queued reports are blanked rather than erased, because reportTriggers may be walking this
    // list by index at the moment. It skips entries with no trigger.
    for (Report& r : reports)
        if (r.trigger == &c || r.other == &c) r.trigger = r.other = nullptr;
    for (Collider* o : ci.inside)
        --o->impl().heldBy;
    ci.inside.clear();
    ci.world = nullptr;
    dirty = true;
}

// The body's colliders stay registered but lose their owner, so the next rebuild places them
// afresh: under another body further up, or as objects of their own if there is none.
void PhysicsWorld::Impl::forget(RigidBody& b) {
    takeOut(b);
    for (Collider* c : colliders)
        if (c->impl().body == &b) {
            if (c->impl().placement == Placement::InBody) c->impl().placement = Placement::None;
            c->impl().body = nullptr;
        }
    std::erase(bodies, &b);
    b.impl().world = nullptr;
    dirty = true;
}

// Removes the body from Bullet but keeps the btRigidBody for reuse. The velocity is saved so that
// addBody can give it back, which lets a body be remade in mid-motion; a pending move is dropped.
void PhysicsWorld::Impl::takeOut(RigidBody& b) {
    auto& bi = b.impl();
    if (!bi.inWorld) return;
    bi.velocity = vec(bi.body->getLinearVelocity());
    world.removeRigidBody(bi.body.get());
    bi.inWorld = false;
    bi.pendingMove.reset();
    dirty = true;
}

// Finds the nearest body on the collider's own node or above it. The body is joined here because
// the collider may be looked at before its body has registered itself.
RigidBody* PhysicsWorld::Impl::ownerOf(const Collider& c) {
    for (const SceneNode* n = &c.node(); n; n = n->parent())
        if (auto* b = n->get<RigidBody>()) {
            join(*b);
            return b;
        }
    return nullptr;
}

void PhysicsWorld::Impl::placeOwn(Collider& c) {
    auto& ci = c.impl();
    const SceneNode& n = c.node();
    if (ci.shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE && c.center == Vec3{}) {
        // A sphere about its node looks the same however the node turns.
        ci.object->getWorldTransform().setOrigin(bt(n.position()));
    } else {
        // The centre is scaled first, then turned, then added to the node's position, so it
        // follows the node's scale and rotation.
        const Quat q = n.rotation();
        const Vec3 p = n.position() + q * scaled(c.center, n.worldScale());
        ci.object->setWorldTransform(btTransform(bt(q), bt(p)));
    }
    // placeOwnObjects compares this with the node's version and leaves objects that have not moved
    // alone.
    ci.placedVersion = n.transformVersion();
    if (!ci.trigger) {
        world.updateSingleAabb(ci.object.get());
        return;
    }
    // A trigger has no broadphase proxy to hold its box, so the box is kept here, widened by
    // kTouch on every side.
    btVector3 lo, hi;
    ci.object->getCollisionShape()->getAabb(ci.object->getWorldTransform(), lo, hi);
    const btVector3 touch(kTouch, kTouch, kTouch);
    ci.box = btDbvtVolume::FromMM(lo - touch, hi + touch);
}

// Relies on placement and trigger still describing how the object was placed, so call it before
// changing either. It does nothing for triggers, which are never in the Bullet world.
void PhysicsWorld::Impl::unplaceOwn(Collider& c) {
    auto& ci = c.impl();
    if (ci.placement == Placement::Own && !ci.trigger) world.removeCollisionObject(ci.object.get());
}

// Gives each collider the placement it should have now, then remakes the bodies that this touched.
// Colliders come first because a body's parts are collected from the placements they settle on.
// Whatever is already right is skipped, so an unchanged body keeps its contacts.
void PhysicsWorld::Impl::rebuild() {
    if (!dirty) return;
    dirty = false;
    for (std::size_t i = 0; i < colliders.size(); ++i) {
        Collider& c = *colliders[i];
        auto& ci = c.impl();
        const bool live = isLive(c);
        RigidBody* owner = live ? ownerOf(c) : nullptr;
        const bool trigger = c.isTrigger;
        // A trigger below a body gets an object of its own, yet the body is still recorded as its
        // owner, so that reportTriggers can leave out that body's own colliders.
        const Placement want = !live                 ? Placement::None
                               : (trigger || !owner) ? Placement::Own
                                                     : Placement::InBody;
        // Shapes for bodies and shapes for own objects are built differently, so a collider that
        // changes between the two needs a new shape.
        const bool asHull = want == Placement::InBody;
        if (ci.placement == want && ci.body == owner && ci.trigger == trigger &&
            (want == Placement::None || ci.builtAsHull == asHull))
            continue;
        // The shape first: a collider that cannot build one stays as it was.
        if (want != Placement::None && (!ci.shape || ci.builtAsHull != asHull)) {
            // The Bullet world or a body may still be using the old shape, so both let go of it
            // before it is replaced.
            unplaceOwn(c);
            if (ci.placement == Placement::InBody && ci.body) takeOut(*ci.body);
            ci.placement = Placement::None;
            dirty = true; // if it throws, the next step tries again
            buildShape(c, asHull);
        }
        // Must come before trigger and placement are overwritten, since it reads the old values.
        // If the shape was rebuilt above, the placement is already None and this does nothing.
        unplaceOwn(c);
        if (ci.placement == Placement::InBody && ci.body) takeOut(*ci.body);
        // Out of the world, the new owner fails the unchanged test in the body loop below and is
        // put together again with this part.
        if (want == Placement::InBody) takeOut(*owner);
        ci.placement = want;
        ci.body = owner;
        ci.trigger = trigger;
        if (want == Placement::Own) {
            if (!ci.object) {
                ci.object = std::make_unique<btCollisionObject>();
                ci.object->setCollisionShape(ci.shape.get());
                ci.object->setUserPointer(&c);
            }
            int flags = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
            if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
            ci.object->setCollisionFlags(flags);
            // Asleep, as Bullet keeps its static bodies: its step leaves their boxes alone.
            ci.object->setActivationState(ISLAND_SLEEPING);
            // Adding the object creates the broadphase proxy that placeOwn then updates, so the
            // order matters for solid colliders.
            if (!trigger) world.addCollisionObject(ci.object.get(), kStatic, kSolid | kQuery);
            placeOwn(c);
        }
    }
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        RigidBody& b = *bodies[i];
        auto& bi = b.impl();
        const bool live = b.node().activeInScene() && !b.node().destroyed();
        if (!live) {
            takeOut(b);
            continue;
        }
        // Gathered in serial order, so comparing the two vectors is enough to tell whether the set
        // of parts changed.
        std::vector<Collider*> parts;
        for (Collider* c : colliders)
            if (c->impl().placement == Placement::InBody && c->impl().body == &b) parts.push_back(c);
        // A body whose part only got a new shape has the same parts, but it was taken out above,
        // so inWorld is false and it is remade.
        if (bi.inWorld && parts == bi.parts && bi.kinematic == b.isKinematic) continue;
        takeOut(b);
        bi.parts = std::move(parts);
        addBody(b);
    }
    placedOwn.clear();
    placedTriggers.clear();
    for (Collider* c : colliders)
        if (c->impl().placement == Placement::Own)
            (c->impl().trigger ? placedTriggers : placedOwn).push_back(c);
    // join and takeOut set the flag again during this pass, for work that is now done. If a shape
    // fails to build by throwing, this line is not reached and the flag stays set.
    dirty = false;
}

// Gives the part's pose in the body's frame, in world units because the centre already carries the
// node's scale. With an unturned body at (5,0,0) and a part centred at (5,1,0), the origin is
// (0,1,0).
btTransform PhysicsWorld::Impl::partTransform(const Collider& c, const RigidBody& b) const {
    const SceneNode& cn = c.node();
    const SceneNode& bn = b.node();
    const Quat inv = bn.rotation().inverse();
    const Vec3 centre = cn.position() + cn.rotation() * scaled(c.center, cn.worldScale());
    return btTransform(bt(inv * cn.rotation()), bt(inv * (centre - bn.position())));
}

// Expects the body to be out of the world with bi.parts already filled in, as rebuild leaves it.
// Reuses the btRigidBody if there is one and resets everything on it that depends on the
// component.
void PhysicsWorld::Impl::addBody(RigidBody& b) {
    auto& bi = b.impl();
    // One part (a fighter's capsule) spares Bullet a compound's work on every pair.
    btCollisionShape* shape = nullptr;
    bi.compound.reset();
    bi.offset.setIdentity();
    // With a single part the Bullet body sits at the part's centre, not at the node. bi.offset
    // holds the difference, and every transfer between node and body goes through withOffset or
    // withoutOffset.
    if (bi.parts.size() == 1) {
        bi.offset = partTransform(*bi.parts[0], b);
        shape = bi.parts[0]->impl().shape.get();
    } else {
        bi.compound = std::make_unique<btCompoundShape>(false, static_cast<int>(bi.parts.size()));
        // Children are added in the order of bi.parts, so syncIn can use one index for both.
        for (Collider* c : bi.parts)
            bi.compound->addChildShape(partTransform(*c, b), c->impl().shape.get());
        shape = bi.compound.get();
    }
    bi.kinematic = b.isKinematic;
    // Bullet takes a mass of 0 to mean immovable, so a dynamic body gets at least 0.0001.
    const float mass = bi.kinematic ? 0.0f : std::max(b.mass, 1e-4f);
    btVector3 inertia(0, 0, 0);
    // Left at zero, the inertia makes Bullet's inverse inertia zero too, so contacts cannot turn
    // the body. integrateTransforms has a shorter path for such bodies.
    if (!bi.kinematic && !b.freezeRotation && !bi.parts.empty()) shape->calculateLocalInertia(mass, inertia);
    if (!bi.body) {
        bi.body = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(mass, nullptr, shape, inertia));
        bi.body->setUserPointer(&b);
    } else {
        bi.body->setCollisionShape(shape);
        bi.body->setMassProps(mass, inertia);
    }
    int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (bi.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    // Replaces all flags, and comes after the mass is set because Bullet marks a massless body
    // static. A kinematic body thus ends up kinematic only.
    bi.body->setCollisionFlags(flags);
    bi.body->setFlags(b.useGravity ? 0 : BT_DISABLE_WORLD_GRAVITY);
    bi.body->setGravity(b.useGravity ? world.getGravity() : btVector3(0, 0, 0));
    // An upright body never turns: no angular damping, which spares Bullet a power a step.
    bi.body->setDamping(1 - exponential(-std::max(b.drag, 0.0f)), b.freezeRotation ? 0.0f : 0.05f);
    bi.body->setAngularFactor(b.freezeRotation ? 0 : 1);
    bi.body->setActivationState(DISABLE_DEACTIVATION);
    const SceneNode& n = b.node();
    // Recording the pose used here keeps the next syncIn from taking it for a change made by the
    // scene.
    bi.syncedPosition = n.position();
    bi.syncedRotation = n.rotation();
    bi.syncedVersion = n.transformVersion();
    const btTransform t = withOffset(btTransform(bt(bi.syncedRotation), bt(bi.syncedPosition)), bi.offset);
    bi.body->setWorldTransform(t);
    bi.body->setInterpolationWorldTransform(t);
    bi.boxed = false;
    // Restores the velocity that takeOut saved; a kinematic body starts at rest.
    bi.body->setLinearVelocity(bi.kinematic ? btVector3(0, 0, 0) : bt(bi.velocity));
    bi.body->setAngularVelocity({0, 0, 0});
    bi.body->clearForces();
    world.addRigidBody(bi.body.get(), kSolid, kSolid | kStatic | kQuery);
    if (!b.useGravity) bi.body->setGravity({0, 0, 0});
    bi.inWorld = true;
}

// Carries scene changes into Bullet. With moves set, as in step, it also applies pending moves and
// walking speeds and leaves the triggers for syncOut. Without it only the poses are brought up to
// date, triggers included.
void PhysicsWorld::Impl::syncIn(bool moves) {
    rebuild();
    for (RigidBody* b : bodies) {
        auto& bi = b->impl();
        if (!bi.inWorld) continue;
        btRigidBody& body = *bi.body;
        const SceneNode& n = b->node();
        if (bi.compound) {
            for (int i = 0; i < static_cast<int>(bi.parts.size()); ++i)
                if (&bi.parts[i]->node() != &n) {
                    const btTransform t = partTransform(*bi.parts[i], *b);
                    // The exact comparison spares an unmoved part the update, which also
                    // recalculates the compound's bounds.
                    if (!(t == bi.compound->getChildTransform(i))) {
                        bi.compound->updateChildTransform(i, t);
                        bi.boxed = false;
                    }
                }
        } else if (bi.parts.size() == 1 && &bi.parts[0]->node() != &n) {
            const btTransform t = partTransform(*bi.parts[0], *b);
            if (!(t == bi.offset)) {
                // The part moved on the body: the body's frame follows it, the node stays.
                const btTransform placed = withoutOffset(body.getWorldTransform(), bi.offset);
                // The offset changes only after the body's frame was worked out with the old one;
                // the other way round the body itself would jump.
                bi.offset = t;
                body.setWorldTransform(placed * t);
                body.setInterpolationWorldTransform(placed * t);
                bi.boxed = false;
            }
        }
        const unsigned version = n.transformVersion();
        // syncOut stores the version left by its own writes, so a difference here means that
        // something else changed the node.
        if (version != bi.syncedVersion) {
            const Vec3 p = n.position();
            const Quat q = n.rotation();
            // Starts from the body's current pose, so a node that was only turned keeps its
            // position and its contacts.
            btTransform t = withoutOffset(body.getWorldTransform(), bi.offset);
            t.setRotation(bt(q));
            if (!(p == bi.syncedPosition)) {
                // A teleport: no sweep, and no contacts left from the old place.
                t.setOrigin(bt(p));
                broadphase.getOverlappingPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(),
                                                                          &dispatcher);
            }
            t = withOffset(t, bi.offset);
            body.setWorldTransform(t);
            body.setInterpolationWorldTransform(t);
            bi.boxed = false;
            bi.syncedVersion = version;
            bi.syncedPosition = p;
            bi.syncedRotation = q;
        }
        if (!moves) continue;
        // Only the position is replaced. Unlike the teleport above, existing contact pairs are
        // kept.
        if (bi.pendingMove) {
            btTransform t = withoutOffset(body.getWorldTransform(), bi.offset);
            t.setOrigin(bt(*bi.pendingMove));
            t = withOffset(t, bi.offset);
            body.setWorldTransform(t);
            body.setInterpolationWorldTransform(t);
            bi.boxed = false;
            bi.pendingMove.reset();
        }
        // Walking sets the level speed and leaves the vertical one to gravity: a walk of x 3, z 0
        // while falling at -2 gives (3, -2, 0).
        if (bi.walk && !bi.kinematic) {
            const btVector3 v = body.getLinearVelocity();
            body.setLinearVelocity({bi.walk->x, v.y(), bi.walk->z});
        }
        bi.velocitySet = false;
    }
    // Triggers play no part in a step: placed after it, for the reports.
    placeOwnObjects(!moves);
}

// The box is worked out once and kept until boxed is cleared. Code that moves the body or changes
// its shape has to clear that flag, or callers get the old box.
const btDbvtVolume& PhysicsWorld::Impl::boxOf(RigidBody::Impl& bi) {
    if (bi.boxed) return bi.box;
    btVector3 lo, hi;
    bi.body->getCollisionShape()->getAabb(bi.body->getWorldTransform(), lo, hi);
    // Bullet's own margin for contacts, as its broadphase boxes them.
    const btVector3 reach(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    bi.box = btDbvtVolume::FromMM(lo - reach, hi + reach);
    bi.boxed = true;
    return bi.box;
}

// Solid objects are placed before a step so that bodies collide with them where they now are.
// Triggers can wait until the bodies have moved, since a trigger's node may be carried by one.
void PhysicsWorld::Impl::placeOwnObjects(bool triggers) {
    for (Collider* c : placedOwn)
        if (c->impl().placedVersion != c->node().transformVersion()) placeOwn(*c);
    if (!triggers) return;
    for (Collider* c : placedTriggers)
        if (c->impl().placedVersion != c->node().transformVersion()) placeOwn(*c);
}

// Copies the simulated poses to the nodes. Kinematic bodies are left out, as the scene moves them.
// A frozen body's rotation is not written, so its node keeps exactly the one it had.
void PhysicsWorld::Impl::syncOut() {
    for (RigidBody* b : bodies) {
        auto& bi = b->impl();
        if (!bi.inWorld || bi.kinematic) continue;
        SceneNode& n = b->node();
        const btTransform t = withoutOffset(bi.body->getWorldTransform(), bi.offset);
        n.setPosition(vec(t.getOrigin()));
        if (!b->freezeRotation) n.setRotation(quat(t.getRotation()));
        // Read back from the node rather than taken from Bullet, so that syncIn later compares
        // against what the node itself returns.
        bi.syncedPosition = n.position();
        bi.syncedRotation = n.rotation();
        bi.syncedVersion = n.transformVersion();
        bi.boxed = false;
    }
    placeOwnObjects(true);
}

// Triggers take turns in a fresh order every step: with a fixed order the
// first-made fighter would win every punch two fighters throw at once.
void PhysicsWorld::Impl::shuffleTriggers() {
    // Works on a copy, since placedTriggers has to keep its order. The loop is a Fisher-Yates
    // shuffle: with three triggers, slot 2 swaps with one of 0 to 2, then slot 1 with 0 or 1.
    triggers = placedTriggers;
    for (std::size_t i = triggers.size(); i > 1; --i) {
        // An xorshift generator whose state carries over from step to step. It must not be zero,
        // because zero would stay zero.
        orderState ^= orderState << 13;
        orderState ^= orderState >> 17;
        orderState ^= orderState << 5;
        std::swap(triggers[i - 1], triggers[orderState % i]);
    }
}

// First compares what each trigger touches now with what it held and queues the reports, then
// applies and delivers them one by one. No callback runs during the first half, so all triggers
// are judged on the same poses.
void PhysicsWorld::Impl::reportTriggers() {
    reports.clear();
    shuffleTriggers();
    for (Collider* t : triggers) {
        auto& ti = t->impl();
        touching(*ti.object, found, t);
        // A body's colliders never reach its own triggers; static ones never meet.
        std::erase_if(found, [&](Collider* o) { return o == t || o->impl().body == ti.body; });
        // Both lists are in creation order: one walk finds who came and who left.
        leaving.clear();
        // For example, with serials 2 and 5 held and 2 and 7 found, 2 is matched, 5 is passed over
        // and goes to leaving, and 7 is queued as an enter.
        std::size_t held = 0;
        for (Collider* o : found) {
            for (; held < ti.inside.size() && bySerial(ti.inside[held], o); ++held)
                leaving.push_back(ti.inside[held]);
            if (held < ti.inside.size() && ti.inside[held] == o)
                ++held;
            else
                reports.push_back({t, o, Enter});
        }
        // Whatever is held beyond the last one found has left as well.
        leaving.insert(leaving.end(), ti.inside.begin() + static_cast<std::ptrdiff_t>(held), ti.inside.end());
        // Newcomers are included, so a collider gets its enter and its first stay in the same
        // step.
        for (Collider* o : found)
            reports.push_back({t, o, Stay});
        for (Collider* o : leaving)
            reports.push_back({t, o, Exit});
    }
    // What a trigger holds changes as its reports go out, so that a
    // collider leaving during a report gets exactly one exit.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // Copied, because a callback may lead to forget, which blanks entries in place.
        const Report r = reports[i];
        if (!r.trigger) continue;
        auto& inside = r.trigger->impl().inside;
        // Looked up anew for each report, since earlier callbacks may have changed the list.
        const auto at = std::lower_bound(inside.begin(), inside.end(), r.other, bySerial);
        const bool held = at != inside.end() && *at == r.other;
        switch (r.kind) {
        case Enter:
            // When an enter is dropped here the collider is never held, so its stay from the same
            // step is dropped too.
            if (held || !isLive(*r.trigger) || !isLive(*r.other)) continue;
            // The list changes before the report goes out. If the callback makes the collider
            // leave, leave finds it held and sends the exit.
            inside.insert(at, r.other);
            ++r.other->impl().heldBy;
            break;
        case Stay:
            if (!held || !isLive(*r.trigger) || !isLive(*r.other)) continue;
            break;
        case Exit:
            // No longer held means that leave has already sent this exit.
            if (!held) continue;
            inside.erase(at);
            --r.other->impl().heldBy;
            break;
        }
        deliver(*r.trigger, *r.other, r.kind);
    }
    reports.clear();
}

void PhysicsWorld::Impl::deliver(Collider& trigger, Collider& other, Kind kind) {
    const SceneNode& n = trigger.node();
    // Walked by index with the size read each time, because a callback may add components to the
    // node.
    for (std::size_t i = 0; i < n.components().size(); ++i) {
        Component* c = n.components()[i].get();
        if (!c->isSetUp()) continue;
        if (kind == Enter)
            c->triggerEntered(other);
        else if (kind == Stay)
            c->triggerStayed(other);
        else
            c->triggerLeft(other);
    }
}

// Works out the next pose of a body that neither spins nor sweeps: the basis stays and the origin
// moves by velocity times dt, so 3 units a second over 0.02 s is 0.06. On false, out is untouched
// and the caller must use Bullet's integration.
bool DynamicsWorld::steadyMove(const btRigidBody& body, btScalar dt, btTransform& out) {
    if (!body.getAngularVelocity().isZero() || body.getCcdSquareMotionThreshold() != 0) return false;
    const btTransform& t = body.getWorldTransform();
    out.setBasis(t.getBasis());
    out.setOrigin(t.getOrigin() + body.getLinearVelocity() * dt);
    return true;
}

void DynamicsWorld::predictUnconstraintMotion(btScalar dt) {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        if (body->isStaticOrKinematicObject()) continue;
        // Bullet multiplies the velocity by (1 - damping) to the power dt. addBody sets the
        // damping to 1 - exponential(-drag), so exponential(-drag) is the share left after one
        // second.
        body->applyDamping(dt);
        if (!steadyMove(*body, dt, body->getInterpolationWorldTransform()))
            body->predictIntegratedTransform(dt, body->getInterpolationWorldTransform());
    }
}

void DynamicsWorld::createPredictiveContacts(btScalar dt) {
    releasePredictiveContacts();
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        // Only a sweeping body makes predictive contacts.
        if (body->getCcdSquareMotionThreshold() != 0)
            createPredictiveContactsInternal(&body, 1, dt);
        else
            body->setHitFraction(1);
    }
}

void DynamicsWorld::integrateTransforms(btScalar dt) {
    // The steps that go with this setting live in Bullet's own version, so the whole call is
    // passed on.
    if (m_applySpeculativeContactRestitution) {
        btDiscreteDynamicsWorld::integrateTransforms(dt);
        return;
    }
    btTransform moved;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        const bool moves = body->isActive() && !body->isStaticOrKinematicObject();
        if (moves && steadyMove(*body, dt, moved)) {
            body->setHitFraction(1);
            // Both are checked: the local inertia may have just become zero while the world tensor
            // still holds old values, and then proceedToTransform has to work it out again.
            if (body->getInvInertiaDiagLocal().isZero() && body->getInvInertiaTensorWorld() == kNoInertia) {
                // Bullet's own move, less working out again an inertia that stays nothing.
                body->setInterpolationWorldTransform(moved);
                body->setInterpolationLinearVelocity(body->getLinearVelocity());
                body->setInterpolationAngularVelocity(body->getAngularVelocity());
                body->setWorldTransform(moved);
            } else {
                body->proceedToTransform(moved);
            }
        } else {
            integrateTransformsInternal(&body, 1, dt);
        }
    }
}

PhysicsWorld::PhysicsWorld(Scene& scene) : impl_(std::make_unique<Impl>(scene)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::step(float dt) {
    impl_->syncIn(true);
    // With zero substeps allowed, Bullet advances by exactly dt once and keeps no leftover time.
    // Scene::frame already cuts time into fixed steps.
    impl_->world.stepSimulation(dt, 0, dt);
    impl_->syncOut();
    // Comes last because triggers are tested against the poses that syncOut has just placed, and
    // because callbacks may change the scene.
    impl_->reportTriggers();
}
