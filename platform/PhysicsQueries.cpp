/*
 * Answers which colliders an object or a sphere overlaps, and where two colliders touch. An
 * overlap query narrows in two steps: bounds tests and the Candidates filter fill a list of
 * objects, then an exact test per shape turns these into colliders, which end up unique and
 * ordered by bySerial. The list and its filter settings live in the shared `candidates` member and
 * are reset at the start of a query, so one query must finish before another begins. Contact
 * queries skip that list and run a Bullet collision algorithm on just the two objects.
 */
#include "platform/PhysicsInternal.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Contact points with shapes a convex test cannot take (triangle meshes).
struct Touching : btCollisionWorld::ContactResultCallback {
    Touching(const btCollisionObject& self, std::vector<Collider*>& out) : self_(self), out_(out) {}
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        // A positive distance means the surfaces are still apart, and Bullet can report such
        // points, so the cut-off is made here.
        if (cp.getDistance() > kTouch) return 0;
        // Bullet may hand over the pair in either order, so the querying object is told apart by
        // its address.
        const btCollisionObjectWrapper* other = w0->getCollisionObject() == &self_ ? w1 : w0;
        // Runs once per contact point, so one collider can be added several times; touching()
        // removes the repeats.
        if (Collider* c = colliderOf(other)) out_.push_back(c);
        return 0;
    }
    const btCollisionObject& self_;
    std::vector<Collider*>& out_;
};

} // namespace

bool PhysicsWorld::Impl::Candidates::process(const btBroadphaseProxy* proxy) {
    // Bodies are boxed apart (touching).
    if (btRigidBody::upcast(static_cast<const btCollisionObject*>(proxy->m_clientObject))) return true;
    // Only this path filters by the proxy's own mask; the direct scans in touching() pass kQuery
    // and so get through the mask test.
    consider(static_cast<const btCollisionObject*>(proxy->m_clientObject), proxy->m_collisionFilterMask);
    return true;
}

void PhysicsWorld::Impl::Candidates::consider(const btCollisionObject* other, int mask) {
    if (!(mask & kQuery)) return;
    if (other == self || other == skipBody) return;
    // For a trigger without a body, an object that is no rigid body stays only if its collider
    // belongs to one, so a trigger carried by a body is still found.
    if (skipStatic && !btRigidBody::upcast(other)) {
        const auto* c = static_cast<const Collider*>(other->getUserPointer());
        if (!c || !c->impl().body) return;
    }
    found.push_back(other);
}

// A collider in a body yields the object of the whole body, so two colliders of one body give the
// same pointer. The result is null for another world, a body outside the world, or any other
// placement.
btCollisionObject* PhysicsWorld::Impl::objectOf(const Collider& c) const {
    const auto& ci = c.impl();
    if (ci.world != this) return nullptr;
    if (ci.placement == Placement::Own) return ci.object.get();
    if (ci.placement == Placement::InBody && ci.body->impl().inWorld) return ci.body->impl().body.get();
    return nullptr;
}

void PhysicsWorld::Impl::touching(btCollisionObject& object, std::vector<Collider*>& out,
                                  const Collider* trigger) {
    out.clear();
    candidates.found.clear();
    candidates.self = &object;
    candidates.skipBody = nullptr;
    candidates.skipStatic = false;
    // A trigger carried by a body must not report that body; one without a body ignores static
    // solids. With no trigger given, only the object itself is left out.
    if (trigger) {
        RigidBody* owner = trigger->impl().body;
        candidates.skipBody = owner ? owner->impl().body.get() : nullptr;
        candidates.skipStatic = !owner;
    }
    const btCollisionShape* shape = object.getCollisionShape();
    // A trigger was boxed as it was placed, a touch wider than its shape.
    btDbvtVolume bounds;
    if (trigger) {
        bounds = trigger->impl().box;
    } else {
        btVector3 lo, hi;
        shape->getAabb(object.getWorldTransform(), lo, hi);
        bounds = btDbvtVolume::FromMM(lo, hi);
    }
    // The static solids and bodies whose bounds meet the box. Up to a few
    // hundred solids a scan finds them sooner than the broadphase's tree
    // walk, which sets up a stack for every query; a static trigger skips them.
    if (!candidates.skipStatic && placedOwn.size() > 256) {
        broadphase.aabbTest(bounds.Mins(), bounds.Maxs(), candidates);
    } else if (!candidates.skipStatic) {
        for (const Collider* c : placedOwn) {
            const btCollisionObject* o = c->impl().object.get();
            if (Intersect(static_cast<const btDbvtProxy*>(o->getBroadphaseHandle())->leaf->volume, bounds))
                candidates.consider(o, kQuery);
        }
    }
    for (const RigidBody* b : bodies)
        if (b->impl().inWorld && Intersect(boxOf(b->impl()), bounds))
            candidates.consider(b->impl().body.get(), kQuery);
    // Triggers, outside Bullet's world, by the bounds they were placed with.
    for (const Collider* t : placedTriggers)
        if (Intersect(t->impl().box, bounds)) candidates.consider(t->impl().object.get(), kQuery);
    // Null for a shape that is not convex, which sends its candidates to Bullet's pair test below.
    const auto* convex = shape->isConvex() ? static_cast<const btConvexShape*>(shape) : nullptr;
    const btTransform& at = object.getWorldTransform();
    for (const btCollisionObject* other : candidates.found) {
        const btCollisionShape* s = other->getCollisionShape();
        if (convex && s->isCompound()) {
            const auto* compound = static_cast<const btCompoundShape*>(s);
            // Children are tested one by one because each holds its own collider. Their transforms
            // are relative to the body: with no rotation, a body at (5, 0, 0) and a child at (0,
            // 2, 0) test at (5, 2, 0).
            for (int i = 0; i < compound->getNumChildShapes(); ++i) {
                const btCollisionShape* child = compound->getChildShape(i);
                if (overlaps(convex, at, static_cast<const btConvexShape*>(child),
                             other->getWorldTransform() * compound->getChildTransform(i)))
                    out.push_back(static_cast<Collider*>(child->getUserPointer()));
            }
        } else if (convex && s->isConvex()) {
            if (overlaps(convex, at, static_cast<const btConvexShape*>(s), other->getWorldTransform()))
                out.push_back(static_cast<Collider*>(s->getUserPointer()));
        } else if (auto reach =
                       convex ? columnReach(*convex, at, *s, other->getWorldTransform()) : std::nullopt) {
            // A false here is a final answer, a column out of reach. Only an empty optional, as
            // for a tilted capsule or a mesh that is no ring, goes on to the pair test.
            if (*reach) out.push_back(static_cast<Collider*>(s->getUserPointer()));
        } else {
            Touching callback(object, out);
            world.contactPairTest(&object, const_cast<btCollisionObject*>(other), callback);
        }
    }
    // Null entries have to go before the sort, whose comparison works on the colliders.
    std::erase_if(out, [](Collider* c) { return !c || c->impl().placement == Placement::None; });
    std::sort(out.begin(), out.end(), bySerial);
    // std::unique drops only adjacent repeats, so it relies on the sort: B, A, B becomes A, B, B
    // and then A, B.
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::vector<Collider*> PhysicsWorld::overlapSphere(Vec3 center, float radius) const {
    impl_->syncIn(false);
    // A zero or negative radius becomes 0.0001, which makes the query practically a point test.
    btSphereShape sphere(std::max(radius, 1e-4f));
    // The probe is never added to the world; it lives on the stack just for this call.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
    std::vector<Collider*> out;
    impl_->touching(probe, out);
    return out;
}

std::optional<PhysicsWorld::Contact> deepestContact(btDispatcher& dispatcher, const btDispatcherInfo& info,
                                                    const btCollisionObject& a, const btCollisionObject& b) {
    const btCollisionObjectWrapper wa(nullptr, a.getCollisionShape(), &a, a.getWorldTransform(), -1, -1);
    const btCollisionObjectWrapper wb(nullptr, b.getCollisionShape(), &b, b.getWorldTransform(), -1, -1);
    // With no manifold passed in, the algorithm supplies its own, so this test leaves the contacts
    // of the running simulation alone.
    btCollisionAlgorithm* algorithm =
        dispatcher.findAlgorithm(&wa, &wb, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (!algorithm) return std::nullopt;
    btManifoldResult result(&wa, &wb);
    algorithm->processCollision(&wa, &wb, info, &result);
    btManifoldArray manifolds;
    algorithm->getAllContactManifolds(manifolds);
    std::optional<PhysicsWorld::Contact> best;
    for (int i = 0; i < manifolds.size(); ++i) {
        // The algorithm may have stored the pair swapped. Choosing the point and the sign by this
        // flag always gives a point on b and a normal from b toward a.
        const bool aFirst = manifolds[i]->getBody0() == &a;
        for (int j = 0; j < manifolds[i]->getNumContacts(); ++j) {
            const btManifoldPoint& p = manifolds[i]->getContactPoint(j);
            // Smaller is deeper and ties keep the earlier point: of 0.01, -0.03 and -0.03 the
            // second wins.
            if (best && best->distance <= p.getDistance()) continue;
            best = PhysicsWorld::Contact{vec(aFirst ? p.getPositionWorldOnB() : p.getPositionWorldOnA()),
                                         vec(aFirst ? p.m_normalWorldOnB : -p.m_normalWorldOnB),
                                         p.getDistance()};
        }
    }
    // The memory came from the dispatcher, so the destructor is called by hand and the block
    // handed back. This must follow the loop, as the manifolds read there can go with the
    // algorithm.
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
    return best;
}

std::optional<PhysicsWorld::Contact> PhysicsWorld::contact(const Collider& a, const Collider& b) const {
    impl_->syncIn(false);
    btCollisionObject* oa = impl_->objectOf(a);
    btCollisionObject* ob = impl_->objectOf(b);
    // Equal objects mean two colliders of the same body, or one collider passed twice; neither has
    // a contact to report.
    if (!oa || !ob || oa == ob) return std::nullopt;
    return deepestContact(impl_->dispatcher, impl_->world.getDispatchInfo(), *oa, *ob);
}
