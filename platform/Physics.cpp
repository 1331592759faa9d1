/*
 * Runs a scene's bodies, static colliders and triggers in a Bullet world and keeps that world and
 * the scene nodes in step. Components join lists kept in creation order and set a dirty flag; the
 * next step or query rebuilds the Bullet objects that no longer fit. A step copies node
 * transforms, pending moves and walking velocities in, simulates once, copies body transforms out
 * and then reports what triggers touch. Queries use the same copy-in but leave the moves for the
 * step. Spheres and upright capsules against cylinders, prisms and rings are computed in closed
 * form, other pairs by Bullet.
 */
#include "platform/Physics.h"

#include "platform/FloatMath.h"
#include "platform/Mesh.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// Collision groups: bodies pair with bodies and static solids in the
// broadphase, static solids never with each other; triggers pair with
// nothing there and are only reached by queries.
constexpr int kSolid = 1;
// Bullet pairs two objects only when each one's mask holds the other's group. A trigger's mask is
// kQuery alone, a group no object is in, so the broadphase forms no pair with it.
constexpr int kTrigger = 2;
// Used in masks only: it marks an object that Candidates::process may hand to a query.
constexpr int kQuery = 4;
// A static solid's mask lacks kStatic, so two of them fail the filter, while a body's mask has
// kStatic and a static solid's has kSolid, so those two pass it both ways.
constexpr int kStatic = 8;
// Contact points this far apart or closer count as touching.
constexpr float kTouch = 1e-4f;

btVector3 bt(Vec3 v) {
    return {v.x, v.y, v.z};
}
btQuaternion bt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
Vec3 vec(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
Quat quat(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}
Vec3 scaled(Vec3 v, Vec3 s) {
    return {v.x * s.x, v.y * s.y, v.z * s.z};
}
Vec3 absolute(Vec3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// The collider a contact belongs to: the shape's owner, found up the wrapper
// chain (a mesh triangle's wrapper has the mesh's wrapper as parent).
Collider* colliderOf(const btCollisionObjectWrapper* w) {
    // Shapes built by buildShape carry their collider as user pointer. Bullet's temporary
    // triangles and the compounds made here carry none, so the walk passes over them.
    for (; w; w = w->m_parent)
        if (auto* c = static_cast<Collider*>(w->getCollisionShape()->getUserPointer())) return c;
    return nullptr;
}

// Bullet calls this for a new contact point when either object has the custom material flag, after
// filling in its own combined values. Friction and restitution become the mean of the two
// colliders: 0.6 against 0.2 gives 0.4. If one side has no collider, Bullet's values stay.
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

// Asked by rebuild and asked again before each enter or stay goes out, because an earlier handler
// in the same step may have disabled or destroyed either collider.
bool isLive(const Collider& c) {
    return c.enabled() && c.node().activeInScene() && !c.node().destroyed();
}

} // namespace

// None: nothing of the collider is in the Bullet world. Own: it has a collision object to itself,
// as static solids and triggers do, even a trigger on a body. InBody: it is a child shape in the
// compound of its body.
enum class Placement { None, Own, InBody };

struct Collider::Impl {
    // Null until the collider joins and again once it is forgotten; the destructor relies on this
    // to avoid forgetting twice.
    PhysicsWorld::Impl* world = nullptr;
    // Given once at the first join and rising from there, so sorting by it gives creation order.
    unsigned long long serial = 0;
    Placement placement = Placement::None;
    RigidBody* body = nullptr; // owner while in a compound or a trigger on a body
    bool trigger = false;
    // The triangle mesh shape refers to these triangles without owning them. Declared before
    // `shape`, they are destroyed after it.
    std::unique_ptr<btTriangleMesh> triangles;
    std::unique_ptr<btCollisionShape> shape;
    // What buildShape was last asked for, recorded for simple shapes too. A box that moves from
    // standing alone into a body is therefore also built again.
    bool builtAsHull = false;
    std::unique_ptr<btCollisionObject> object; // static solid or trigger
    // The node's transform version when `object` was last placed; a different number means it must
    // be placed anew.
    unsigned placedVersion = 0;
    // Sorted by serial, which the binary searches in reportTriggers need.
    std::vector<Collider*> inside; // trigger: what it holds, creation order
    // Must equal the number of `inside` lists that name this collider; forget() stops searching
    // when it reaches 0.
    int heldBy = 0;                // the triggers holding it
};

struct RigidBody::Impl {
    PhysicsWorld::Impl* world = nullptr;
    unsigned long long serial = 0;
    bool inWorld = false;
    bool kinematic = false;
    // Made by the first addBody and kept while the body is out of the world, then used again.
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    std::vector<Collider*> parts; // solid colliders of the compound, creation order
    Vec3 velocity;                // kept while out of the world
    // Waits for the next step; taking the body out of the world drops it.
    std::optional<Vec3> pendingMove;
    std::optional<Vec3> walk;
    // Lets setWalkVelocity leave a velocity alone that code gave the body after the last step,
    // such as a push.
    bool velocitySet = false; // by code since the last step
    // The node's version after the last copy in either direction, with the pose below. A different
    // number on the node means that code moved it since.
    unsigned syncedVersion = 0;
    Vec3 syncedPosition;
    Quat syncedRotation;
};

namespace {

// A floor column standing along y: its section a regular polygon with its
// corners at `radius`, the first toward +z, less a hole of the same shape
// with its corners at `innerRadius` (0: none).
struct Column {
    int sides;
    btScalar radius;
    btScalar innerRadius;
    btScalar halfHeight;
};

// A shape's user index says which column it is.
enum ShapeTag { kPrismTag = 1, kRingTag };

class PrismShape : public btConvexHullShape {
  public:
    // Builds the hull from two corners per side, so 6 sides make 12 points. Corner 0 lies at angle
    // 0, where sine is 0 and cosine 1, hence on +z; onColumn counts its angles the same way.
    explicit PrismShape(const Column& c) : column(c) {
        // columnOf casts on this index alone, so no other class may set kPrismTag or kRingTag on a
        // shape.
        setUserIndex(kPrismTag);
        setMargin(0); // faces where they are drawn, corners sharp
        for (int i = 0; i < c.sides; ++i) {
            const btScalar a = SIMD_2_PI * btScalar(i) / btScalar(c.sides);
            const btVector3 corner(btSin(a) * c.radius, 0, btCos(a) * c.radius);
            addPoint(corner + btVector3(0, c.halfHeight, 0), false);
            addPoint(corner - btVector3(0, c.halfHeight, 0), false);
        }
        // The points were added without updating the bounds, so they are computed once here.
        recalcLocalAabb();
    }
    const Column column;
};

// A ring's triangles, for whatever the closed form does not cover.
class RingShape : public btBvhTriangleMeshShape {
  public:
    RingShape(btTriangleMesh* triangles, const Column& c)
        : btBvhTriangleMeshShape(triangles, true), column(c) {
        setUserIndex(kRingTag);
    }
    const Column column;
};

// Bullet starts the user index at -1, so an untagged hull or mesh gives null and is left to the
// general tests. That includes a ring built as a hull for a body, whose hole is filled.
const Column* columnOf(const btCollisionShape& s) {
    switch (s.getUserIndex()) {
    case kPrismTag:
        return &static_cast<const PrismShape&>(s).column;
    case kRingTag:
        return &static_cast<const RingShape&>(s).column;
    default:
        return nullptr;
    }
}

// An upright capsule in a floor's frame: its core runs halfHeight up and
// down from the centre.
struct Upright {
    btVector3 centre;
    btScalar radius;
    btScalar halfHeight;
};

// In the floor's frame: the normal points from the floor toward the
// capsule, the point is on the floor.
struct FloorContact {
    btVector3 normal;
    btVector3 point;
    btScalar distance;
};

// Resting on an upright cylinder or against its side. The rim's edge and a
// capsule below the cylinder's middle are left to the general test.
std::optional<FloorContact> onCylinder(const btCollisionShape& shape, const Upright& u) {
    const btVector3 half = static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin();
    const btVector3& c = u.centre;
    if (c.y() < 0) return std::nullopt;
    const btScalar radial = btSqrt(c.x() * c.x() + c.z() * c.z());
    const btScalar bottom = c.y() - u.halfHeight, top = c.y() + u.halfHeight;
    // With a half height of 0.5, a core bottom at 0.9 and a radius of 0.4 the distance is 0.9 -
    // 0.4 - 0.5 = 0, just resting.
    if (radial <= half.x() && bottom >= half.y())
        return FloorContact{{0, 1, 0}, {c.x(), half.y(), c.z()}, bottom - u.radius - half.y()};
    if (radial > half.x() && bottom <= half.y() && top >= -half.y()) {
        const btVector3 normal = btVector3(c.x(), 0, c.z()) / radial;
        // The core's centre height, held to the wall, so that the contact point never lies above
        // or below the cylinder.
        const btScalar y = btMin(half.y(), btMax(-half.y(), c.y()));
        return FloorContact{normal, normal * half.x() + btVector3(0, y, 0), radial - half.x() - u.radius};
    }
    return std::nullopt;
}

// Any placement against a prism or a ring. The capsule's core and the
// column are both a flat shape stretched along y, so their distance splits
// into a horizontal gap (core to section) and a vertical one (core to slab);
// a core inside the column leaves by the shortest way: up, down, or out
// through the nearest wall.
std::optional<FloorContact> onColumn(const btCollisionShape& shape, const Upright& u) {
    const Column* column = columnOf(shape);
    // Registered for all convex hulls and triangle meshes, so plain ones arrive here too and go
    // back to Bullet's algorithm.
    if (!column) return std::nullopt;
    const Column& k = *column;
    const btVector3& c = u.centre;

    // The side facing the core, found by its angle around y, and the nearest
    // point on that side of the polygon with corners at r.
    const btScalar step = SIMD_2_PI / btScalar(k.sides);
    // Sides lie between corners at multiples of step. With 6 sides step is 60 degrees; a core at
    // 70 degrees gives floor(1.17) + 0.5 = 1.5 steps, so the side facing it has its normal at 90
    // degrees.
    const btScalar facing = (std::floor(btAtan2(c.x(), c.z()) / step) + btScalar(0.5)) * step;
    const btVector3 n(btSin(facing), 0, btCos(facing)); // outward
    const btVector3 t(n.z(), 0, -n.x());
    const btVector3 p(c.x(), 0, c.z());
    const btScalar out = p.dot(n), along = p.dot(t);
    // The distance from the centre to a side and half a side's length, both to be multiplied by
    // the corner radius. For 6 sides they are 0.866 and 0.5.
    const btScalar toSide = btCos(step / 2), halfSide = btSin(step / 2); // for a corner radius of 1
    auto onSide = [&](btScalar r) {
        // Clamping to the side's ends makes a corner the nearest point when the core is beyond it.
        return n * (r * toSide) + t * btClamped(along, -r * halfSide, r * halfSide);
    };

    // Horizontally: q on the section's outline nearest the core, gap the
    // distance to the section (the depth, negated, inside it) and the
    // direction that leaves it.
    btVector3 q, away;
    btScalar gap;
    if (out > k.radius * toSide) {
        q = onSide(k.radius);
        gap = (p - q).length();
        // On the outline itself p - q has no usable direction, so the side's normal stands in and
        // no division by zero occurs.
        away = gap > SIMD_EPSILON ? (p - q) / gap : n;
    } else if (out < k.innerRadius * toSide) { // in the hole
        gap = k.innerRadius * toSide - out;
        q = p + n * gap;
        away = -n;
    } else { // over the section: out through the outer wall, or into the hole if nearer
        // Negative here: minus the depth to the outer wall. Take a ring with its walls 4 and 5
        // from the axis and a core at 4.2 facing the middle of a side: the outer depth is 0.8, the
        // inner 0.2, so the contact leads into the hole with gap -0.2.
        gap = out - k.radius * toSide;
        q = p - n * gap;
        away = n;
        if (k.innerRadius > 0) {
            const btVector3 rim = onSide(k.innerRadius);
            const btScalar depth = (rim - p).length();
            if (depth < -gap) {
                q = rim;
                gap = -depth;
                away = depth > SIMD_EPSILON ? (rim - p) / depth : -n;
            }
        }
    }
    // Vertically: the core's bottom over the top face or its top under the bottom face.
    const btScalar above = c.y() - u.halfHeight - k.halfHeight;
    const btScalar below = -k.halfHeight - c.y() - u.halfHeight;
    const btScalar rise = btMax(above, below);
    const btScalar up = above >= below ? 1 : -1;

    if (gap > 0 && rise > 0) { // past an edge or a corner
        // A gap of 0.3 and a rise of 0.4 put the core 0.5 from the edge. The normal is then 0.6
        // outward and 0.8 up, and a capsule of radius 0.4 is still 0.1 away.
        const btScalar d = btSqrt(gap * gap + rise * rise);
        return FloorContact{(away * gap + btVector3(0, up * rise, 0)) / d,
                            q + btVector3(0, up * k.halfHeight, 0), d - u.radius};
    }
    // At most one of the two is positive here, and the larger decides. With gap -2 and rise -0.1
    // the core is 0.1 below the top and leaves through it, not through a wall 2 away.
    if (rise > gap) // over or under the section, or inside with the face nearer than the walls
        return FloorContact{{0, up, 0}, {c.x(), up * k.halfHeight, c.z()}, rise - u.radius};
    const btScalar y = btClamped(c.y(), -k.halfHeight, k.halfHeight);
    return FloorContact{away, q + btVector3(0, y, 0), gap - u.radius};
}

// Contact of an upright capsule with a floor shape (a fighter on the
// platform) in closed form where the floor has one; a tilted capsule and
// every placement the closed form leaves out go to Bullet's own algorithm.
class UprightCapsuleContact : public btActivatingCollisionAlgorithm {
  public:
    using ClosedForm = std::optional<FloorContact> (*)(const btCollisionShape& floor, const Upright& capsule);

    UprightCapsuleContact(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                          const btCollisionObjectWrapper* b, btCollisionAlgorithmCreateFunc* general,
                          ClosedForm closed)
        : btActivatingCollisionAlgorithm(ci, a, b), general_(general), closed_(closed) {}
    // Bullet runs this destructor itself and then frees the memory, so both the inner algorithm
    // and the manifold must go back to the dispatcher here.
    ~UprightCapsuleContact() override {
        dropGeneral();
        if (manifold_) m_dispatcher->releaseManifold(manifold_);
    }

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        const bool capsuleFirst = w0->getCollisionShape()->getShapeType() == CAPSULE_SHAPE_PROXYTYPE;
        const btCollisionObjectWrapper* capsuleWrap = capsuleFirst ? w0 : w1;
        const btCollisionObjectWrapper* floorWrap = capsuleFirst ? w1 : w0;
        const auto* capsule = static_cast<const btCapsuleShape*>(capsuleWrap->getCollisionShape());
        const btTransform& tc = capsuleWrap->getWorldTransform();
        const btTransform& tf = floorWrap->getWorldTransform();

        // The capsule's axis in the floor's frame; the transpose of a rotation matrix is its
        // inverse.
        const btVector3 axis = tf.getBasis().transpose() * tc.getBasis().getColumn(capsule->getUpAxis());
        std::optional<FloorContact> contact;
        // A cosine of 0.9999 allows a tilt of about 0.8 degrees. The absolute value takes in a
        // capsule standing on its head, which has the same form.
        if (btFabs(axis.y()) >= btScalar(0.9999))
            contact = closed_(*floorWrap->getCollisionShape(),
                              {tf.invXform(tc.getOrigin()), capsule->getRadius(), capsule->getHalfHeight()});
        if (!contact) {
            general(w0, w1, info, result);
            return;
        }
        dropGeneral();
        // Made at the first closed-form contact and kept until the destructor, so that contact
        // points carry over from step to step.
        if (!manifold_)
            manifold_ = m_dispatcher->getNewManifold(w0->getCollisionObject(), w1->getCollisionObject());
        result->setPersistentManifold(manifold_);
        // A point slightly apart is added too, so contacts exist a little before the shapes meet.
        if (contact->distance < manifold_->getContactBreakingThreshold()) {
            const btVector3 n = tf.getBasis() * contact->normal;
            const btVector3 p = tf * contact->point;
            // Bullet wants the normal on the second body and a point on it.
            if (capsuleFirst)
                result->addContactPoint(n, p, contact->distance);
            else
                result->addContactPoint(-n, p + n * contact->distance, contact->distance);
        }
        // Updates the kept points to the present transforms and drops those that have drifted past
        // the threshold. It must run even when no point was added, or old ones would stay.
        result->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        // 1 means no hit before the end of the motion, so this pair never shortens a sweep.
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& out) override {
        if (manifold_) out.push_back(manifold_);
        if (generalAlgorithm_) generalAlgorithm_->getAllContactManifolds(out);
    }

    // One of these is registered for each floor type and order of shapes. The dispatcher keeps a
    // pointer to it, so it must outlive the dispatcher's use and stay at its address.
    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithmCreateFunc* general = nullptr; // Bullet's, for the same order of shapes
        ClosedForm closed = nullptr;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* a,
                                                       const btCollisionObjectWrapper* b) override {
            // The memory comes from the dispatcher, which takes it back through
            // freeCollisionAlgorithm; it must not be deleted.
            void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(UprightCapsuleContact));
            return new (memory) UprightCapsuleContact(ci, a, b, general, closed);
        }
    };

  private:
    void general(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                 const btDispatcherInfo& info, btManifoldResult* result) {
        // Points left by the closed form would otherwise go on pushing beside those of the general
        // algorithm.
        if (manifold_) manifold_->clearManifold();
        // Created only when first needed: a capsule that stays upright on its floor never pays for
        // it.
        if (!generalAlgorithm_) {
            btCollisionAlgorithmConstructionInfo ci(m_dispatcher, 1);
            ci.m_manifold = nullptr; // that constructor leaves it unset
            generalAlgorithm_ = general_->CreateCollisionAlgorithm(ci, w0, w1);
        }
        generalAlgorithm_->processCollision(w0, w1, info, result);
    }
    void dropGeneral() {
        if (!generalAlgorithm_) return;
        // Placed in the dispatcher's memory, hence an explicit destructor call and then the
        // dispatcher's own free.
        generalAlgorithm_->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(generalAlgorithm_);
        generalAlgorithm_ = nullptr;
    }

    btCollisionAlgorithmCreateFunc* general_;
    ClosedForm closed_;
    btCollisionAlgorithm* generalAlgorithm_ = nullptr;
    btPersistentManifold* manifold_ = nullptr;
};
} // namespace

struct PhysicsWorld::Impl {
    enum Kind { Enter, Stay, Exit };
    // One message for a trigger's node. Both pointers are set to null if either collider is
    // forgotten while the message waits.
    struct Report {
        Collider* trigger;
        Collider* other;
        Kind kind;
    };

    explicit Impl(Scene& s) : scene(s) {
        // A global of Bullet's, shared by all worlds in the process; each world sets the same
        // function.
        gContactAddedCallback = combineMaterials;
        world.setGravity({0, -9.81f, 0});
        // Convex hulls and meshes have a closed form when they are prisms and rings.
        const std::pair<int, UprightCapsuleContact::ClosedForm> floors[] = {
            {CYLINDER_SHAPE_PROXYTYPE, onCylinder},
            {CONVEX_HULL_SHAPE_PROXYTYPE, onColumn},
            {TRIANGLE_MESH_SHAPE_PROXYTYPE, onColumn}};
        const int capsule = CAPSULE_SHAPE_PROXYTYPE;
        std::size_t i = 0;
        // Three floor types in two orders fill the six entries. A body's capsule is a child of its
        // compound, but Bullet asks the dispatcher again for each child, so these functions are
        // reached for it too.
        for (const auto& [floor, closed] : floors)
            for (const auto& [a, b] : {std::pair{capsule, floor}, std::pair{floor, capsule}}) {
                auto& f = uprightCapsule[i++];
                // Taken from the configuration, which still gives Bullet's own function for this
                // order of shapes; the dispatcher is then pointed at ours.
                f.general = config.getCollisionAlgorithmCreateFunc(a, b);
                f.closed = closed;
                dispatcher.registerCollisionCreateFunc(a, b, &f);
            }
    }

    // Components may outlive the world. Their objects leave it while it still exists, and their
    // world pointers become null so that their destructors do not call forget() on it.
    ~Impl() {
        for (Collider* c : colliders) {
            if (c->impl().placement == Placement::Own) world.removeCollisionObject(c->impl().object.get());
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
    static btDefaultCollisionConstructionInfo pools() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 256;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
        return info;
    }

    Scene& scene;
    // The Bullet parts refer to those declared above them, and `world` to all of them, so this
    // order of members also makes the teardown right: the world goes first.
    btDefaultCollisionConfiguration config{pools()};
    btCollisionDispatcher dispatcher{&config};
    // Upright capsules on floors, both orders of the shapes.
    std::array<UprightCapsuleContact::CreateFunc, 6> uprightCapsule;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    std::deque<Collider*> colliders; // creation order, so by serial
    std::vector<RigidBody*> bodies;  // creation order
    unsigned long long nextSerial = 1;
    bool dirty = true;
    // A member, not a local, because forget() must reach the waiting reports when a handler
    // destroys a collider.
    std::vector<Report> reports;
    std::vector<Collider*> found;
    std::vector<Collider*> triggers;        // this step's reporting order
    std::uint32_t orderState = 2463534242u; // the same order in every run

    // Membership.

    void join(Collider& c) {
        dirty = true;
        if (c.impl().world) return;
        c.impl().world = this;
        c.impl().serial = nextSerial++;
        colliders.push_back(&c);
    }

    void join(RigidBody& b) {
        dirty = true;
        if (b.impl().world) return;
        b.impl().world = this;
        b.impl().serial = nextSerial++;
        bodies.push_back(&b);
    }

    // The collider stops touching anything: its triggers and, if it is a
    // trigger, what it holds hear of it now.
    void leave(Collider& c) {
        dirty = true;
        if (!c.impl().world) return;
        // Emptied before any handler runs, so that a handler which makes this collider leave again
        // finds nothing to report a second time.
        std::vector<Collider*> held = std::move(c.impl().inside);
        c.impl().inside.clear();
        // All counts are put right before the first report, since handlers may change further
        // colliders.
        for (Collider* o : held)
            --o->impl().heldBy;
        for (Collider* o : held)
            deliver(c, *o, Exit);
        // By index, because a handler may create colliders and so append to the deque, which would
        // invalidate iterators.
        for (std::size_t i = 0; i < colliders.size(); ++i) {
            Collider* t = colliders[i];
            // erase returns how many it removed, so only a trigger that really held the collider
            // sends an exit.
            if (t != &c && std::erase(t->impl().inside, &c)) {
                --c.impl().heldBy;
                deliver(*t, c, Exit);
            }
        }
    }

    // Drops a collider that is going away, without reports.
    void forget(Collider& c) {
        auto& ci = c.impl();
        if (ci.placement == Placement::Own) world.removeCollisionObject(ci.object.get());
        // The compound holds this collider's shape: take the body down first.
        if (ci.placement == Placement::InBody && ci.body) takeOut(*ci.body);
        ci.placement = Placement::None;
        // Linear over a whole scene's teardown: found by serial, and the
        // triggers searched only while one holds it.
        const auto at = std::lower_bound(colliders.begin(), colliders.end(), &c, bySerial);
        if (at != colliders.end() && *at == &c) colliders.erase(at);
        for (std::size_t i = 0; ci.heldBy > 0 && i < colliders.size(); ++i)
            ci.heldBy -= static_cast<int>(std::erase(colliders[i]->impl().inside, &c));
        // reportTriggers skips a report whose trigger is null, so nothing is delivered to or about
        // the gone collider.
        for (Report& r : reports)
            if (r.trigger == &c || r.other == &c) r.trigger = r.other = nullptr;
        for (Collider* o : ci.inside)
            --o->impl().heldBy;
        ci.inside.clear();
        ci.world = nullptr;
        dirty = true;
    }

    // Colliders that were in this body fall back to None, and the next rebuild places them again:
    // in a body further up the tree if there is one, else as static solids.
    void forget(RigidBody& b) {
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

    void takeOut(RigidBody& b) {
        auto& bi = b.impl();
        if (!bi.inWorld) return;
        // Saved so that addBody can give it back. A body that is taken out only to change its
        // parts keeps its linear motion; addBody sets the angular velocity to zero.
        bi.velocity = vec(bi.body->getLinearVelocity());
        world.removeRigidBody(bi.body.get());
        bi.inWorld = false;
        bi.pendingMove.reset();
        dirty = true;
    }

    // Structure: which collider is where, rebuilt after any change.

    RigidBody* ownerOf(const Collider& c) {
        for (const SceneNode* n = &c.node(); n; n = n->parent())
            if (auto* b = n->get<RigidBody>()) {
                join(*b);
                return b;
            }
        return nullptr;
    }

    // Makes the Bullet shape from the collider's fields and the node's world scale at this moment.
    // `asHull` is set for parts of a body, where meshes and rings must be convex: Bullet's BVH
    // triangle mesh is meant for static objects. Throws, before replacing the shape, when a mesh
    // or its triangles are lacking.
    void buildShape(Collider& c, bool asHull) {
        auto& ci = c.impl();
        const Vec3 s = absolute(c.node().worldScale());
        // Round shapes stay round: the larger horizontal scale counts. A cylinder of radius 0.5
        // under scale (2, 1, 3) gets radius 1.5.
        const float across = std::max(s.x, s.z);
        std::unique_ptr<btCollisionShape> shape;
        ci.triangles.reset();
        switch (c.shape) {
        case ColliderShape::Box:
            shape = std::make_unique<btBoxShape>(bt(scaled(c.size, s) * 0.5f));
            break;
        case ColliderShape::Sphere:
            shape = std::make_unique<btSphereShape>(c.radius * std::max(across, s.y));
            break;
        case ColliderShape::Capsule: {
            const float r = c.radius * across;
            // Bullet wants the length between the cap centres, while `height` includes the caps:
            // height 2 and radius 0.4 give 1.2. A height below two radii gives 0, which leaves a
            // sphere.
            shape = std::make_unique<btCapsuleShape>(r, std::max(0.0f, c.height * s.y - 2 * r));
            break;
        }
        case ColliderShape::Cylinder:
            shape = std::make_unique<btCylinderShape>(
                btVector3(c.radius * across, c.height * s.y / 2, c.radius * across));
            break;
        case ColliderShape::Prism:
            // At least 3 sides whatever the field holds, since the angles are divided by this
            // number.
            shape = std::make_unique<PrismShape>(
                Column{std::max(c.sides, 3), c.radius * across, 0, c.height * s.y / 2});
            break;
        case ColliderShape::Ring: {
            const Column column{std::max(c.sides, 3), c.radius * across, c.innerRadius * across,
                                c.height * s.y / 2};
            // The column's sizes already include the scale, so the mesh made from it is passed on
            // with scale one; a Shape's own mesh, below, is scaled point by point.
            const MeshData mesh =
                makeRing(column.innerRadius, column.radius, 2 * column.halfHeight, column.sides);
            if (asHull) {
                shape = hullOf(mesh, Vec3::one());
            } else {
                ci.triangles = trianglesOf(mesh, Vec3::one());
                shape = std::make_unique<RingShape>(ci.triangles.get(), column);
            }
            break;
        }
        case ColliderShape::Mesh:
        case ColliderShape::ConvexHull: {
            const auto* filter = c.node().get<Shape>();
            if (!filter)
                throw std::runtime_error("collider on \"" + c.node().name() +
                                         "\": a mesh or convex hull collider needs a Shape on its node");
            const MeshData& mesh = filter->mesh();
            if (mesh.indices.size() < 3)
                throw std::runtime_error("collider on \"" + c.node().name() +
                                         "\": its mesh has no triangles");
            if (c.shape == ColliderShape::Mesh && !asHull) {
                ci.triangles = trianglesOf(mesh, s);
                shape = std::make_unique<btBvhTriangleMeshShape>(ci.triangles.get(), true);
            } else {
                shape = hullOf(mesh, s);
            }
            break;
        }
        }
        // This is how contacts and queries get from a Bullet shape back to the collider.
        shape->setUserPointer(&c);
        ci.builtAsHull = asHull;
        // An object kept from earlier must point to the new shape before the next line but one
        // frees the old.
        if (ci.object) ci.object->setCollisionShape(shape.get());
        ci.shape = std::move(shape);
    }

    static std::unique_ptr<btTriangleMesh> trianglesOf(const MeshData& mesh, Vec3 scale) {
        auto triangles = std::make_unique<btTriangleMesh>();
        // An incomplete triangle at the end is ignored: 8 indices give 2 triangles.
        for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
            triangles->addTriangle(bt(scaled(mesh.positions[mesh.indices[i]], scale)),
                                   bt(scaled(mesh.positions[mesh.indices[i + 1]], scale)),
                                   bt(scaled(mesh.positions[mesh.indices[i + 2]], scale)));
        return triangles;
    }

    static std::unique_ptr<btConvexHullShape> hullOf(const MeshData& mesh, Vec3 scale) {
        auto hull = std::make_unique<btConvexHullShape>();
        for (Vec3 p : mesh.positions)
            hull->addPoint(bt(scaled(p, scale)), false);
        hull->recalcLocalAabb();
        // Keeps only the hull's corners, so that inner mesh points cost nothing in later tests.
        hull->optimizeConvexHull();
        return hull;
    }

    // Places the object at the scaled and rotated `center`: a node at height 1 with scale 2 and a
    // centre of 0.5 up puts it at height 2. The object must already be in the world, as its
    // broadphase box is updated too.
    void placeOwn(Collider& c) {
        auto& ci = c.impl();
        const SceneNode& n = c.node();
        const Quat q = n.rotation();
        const Vec3 p = n.position() + q * scaled(c.center, n.worldScale());
        ci.object->setWorldTransform(btTransform(bt(q), bt(p)));
        ci.placedVersion = n.transformVersion();
        world.updateSingleAabb(ci.object.get());
    }

    // Brings the Bullet world in line with the components in two passes: first each collider gets
    // its placement, then bodies whose parts changed are put together again. The order matters,
    // because the second pass gathers parts by the placements of the first.
    void rebuild() {
        if (!dirty) return;
        dirty = false;
        for (std::size_t i = 0; i < colliders.size(); ++i) {
            Collider& c = *colliders[i];
            auto& ci = c.impl();
            const bool live = isLive(c);
            RigidBody* owner = live ? ownerOf(c) : nullptr;
            const bool trigger = c.isTrigger;
            const Placement want = !live                 ? Placement::None
                                   : (trigger || !owner) ? Placement::Own
                                                         : Placement::InBody;
            const bool asHull = want == Placement::InBody;
            // Placement, owner, trigger flag and hull form are compared here, not the sizes: a
            // shape keeps the measurements and scale it was built with until one of these calls
            // for a new one.
            if (ci.placement == want && ci.body == owner && ci.trigger == trigger &&
                (want == Placement::None || ci.builtAsHull == asHull))
                continue;
            // The shape first: a collider that cannot build one stays as it was.
            if (want != Placement::None && (!ci.shape || ci.builtAsHull != asHull)) {
                // Bullet must not hold the old shape when buildShape replaces it, so the collider
                // or its whole body is taken out first.
                if (ci.placement == Placement::Own) world.removeCollisionObject(ci.object.get());
                if (ci.placement == Placement::InBody && ci.body) takeOut(*ci.body);
                ci.placement = Placement::None;
                dirty = true; // if it throws, the next step tries again
                buildShape(c, asHull);
            }
            if (ci.placement == Placement::Own) world.removeCollisionObject(ci.object.get());
            if (ci.placement == Placement::InBody && ci.body) takeOut(*ci.body);
            // The new owner's compound must be made again with this part; out of the world, it is
            // picked up by the second pass.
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
                // The custom material flag makes Bullet call combineMaterials for contacts of this
                // object; without contact response a trigger pushes nothing.
                int flags =
                    btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
                if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
                ci.object->setCollisionFlags(flags);
                world.addCollisionObject(ci.object.get(), trigger ? kTrigger : kStatic,
                                         trigger ? kQuery : kSolid | kQuery);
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
            std::vector<Collider*> parts;
            for (Collider* c : colliders)
                if (c->impl().placement == Placement::InBody && c->impl().body == &b) parts.push_back(c);
            // Only the list of parts and isKinematic are compared. Mass, gravity, drag and
            // freezeRotation are read in addBody, so they take effect when the body is next added.
            if (bi.inWorld && parts == bi.parts && bi.kinematic == b.isKinematic) continue;
            takeOut(b);
            bi.parts = std::move(parts);
            addBody(b);
        }
        // takeOut and join have set the flag again during this pass, though their work is done.
        // After a throw this line is not reached, and the rebuild is tried again.
        dirty = false;
    }

    // The part's place in the body's frame, taken from world poses, so the nodes between them need
    // no handling. A body at (1, 0, 0) without rotation and a part centred at (1, 1, 0) give (0,
    // 1, 0).
    btTransform partTransform(const Collider& c, const RigidBody& b) const {
        const SceneNode& cn = c.node();
        const SceneNode& bn = b.node();
        const Quat inv = bn.rotation().inverse();
        const Vec3 centre = cn.position() + cn.rotation() * scaled(c.center, cn.worldScale());
        return btTransform(bt(inv * cn.rotation()), bt(inv * (centre - bn.position())));
    }

    // Puts a body that is out of the world back in, with a compound made from bi.parts. The child
    // shapes stay owned by their colliders, which is why forget(Collider) takes the body down
    // first.
    void addBody(RigidBody& b) {
        auto& bi = b.impl();
        auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(bi.parts.size()));
        for (Collider* c : bi.parts)
            compound->addChildShape(partTransform(*c, b), c->impl().shape.get());
        bi.kinematic = b.isKinematic;
        // Mass 0 tells Bullet that forces do not move the body; a small minimum keeps a body that
        // is not kinematic from falling into that case.
        const float mass = bi.kinematic ? 0.0f : std::max(b.mass, 1e-4f);
        btVector3 inertia(0, 0, 0);
        // Inertia left at zero means infinite to Bullet, so contacts cannot turn a body with
        // frozen rotation.
        if (!bi.kinematic && !b.freezeRotation && !bi.parts.empty())
            compound->calculateLocalInertia(mass, inertia);
        if (!bi.body) {
            bi.body = std::make_unique<btRigidBody>(
                btRigidBody::btRigidBodyConstructionInfo(mass, nullptr, compound.get(), inertia));
            bi.body->setUserPointer(&b);
        } else {
            // The body changes over to the new compound before the assignment below frees the old
            // one.
            bi.body->setCollisionShape(compound.get());
            bi.body->setMassProps(mass, inertia);
        }
        bi.compound = std::move(compound);
        int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
        if (bi.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        // Assigned whole: this also removes the static mark that Bullet gives a body of mass 0, so
        // that a kinematic body counts as kinematic.
        bi.body->setCollisionFlags(flags);
        bi.body->setFlags(b.useGravity ? 0 : BT_DISABLE_WORLD_GRAVITY);
        bi.body->setGravity(b.useGravity ? world.getGravity() : btVector3(0, 0, 0));
        // Bullet multiplies the velocity by (1 - damping) to the power of dt each step, so 1 -
        // damping is made exponential(-drag). A negative drag counts as 0; the second number damps
        // rotation.
        bi.body->setDamping(1 - exponential(-std::max(b.drag, 0.0f)), 0.05f);
        bi.body->setAngularFactor(b.freezeRotation ? 0 : 1);
        // Never put to sleep: Bullet does not move a sleeping body, even when its velocity is set
        // directly as walking does.
        bi.body->setActivationState(DISABLE_DEACTIVATION);
        const SceneNode& n = b.node();
        // Recorded as already copied, so that syncIn does not take this placement for a teleport.
        bi.syncedPosition = n.position();
        bi.syncedRotation = n.rotation();
        bi.syncedVersion = n.transformVersion();
        const btTransform t(bt(bi.syncedRotation), bt(bi.syncedPosition));
        bi.body->setWorldTransform(t);
        bi.body->setInterpolationWorldTransform(t);
        bi.body->setLinearVelocity(bi.kinematic ? btVector3(0, 0, 0) : bt(bi.velocity));
        bi.body->setAngularVelocity({0, 0, 0});
        bi.body->clearForces();
        world.addRigidBody(bi.body.get(), kSolid, kSolid | kStatic | kQuery);
        if (!b.useGravity) bi.body->setGravity({0, 0, 0});
        bi.inWorld = true;
    }

    // Steps.

    // Code's transforms to the world; with `moves`, also the pending moves
    // and walking velocities that belong to the coming step.
    void syncIn(bool moves) {
        // First, so that the loops below see only bodies and parts that match the present scene.
        rebuild();
        for (RigidBody* b : bodies) {
            auto& bi = b->impl();
            if (!bi.inWorld) continue;
            btRigidBody& body = *bi.body;
            const SceneNode& n = b->node();
            const unsigned version = n.transformVersion();
            // syncOut notes the version that its own writes lead to, so a difference here comes
            // from code that moved the node or one above it.
            if (version != bi.syncedVersion) {
                const Vec3 p = n.position();
                const Quat q = n.rotation();
                btTransform t = body.getWorldTransform();
                t.setRotation(bt(q));
                // A turn alone skips this block and keeps its contacts; only a new position clears
                // them.
                if (!(p == bi.syncedPosition)) {
                    // A teleport: no sweep, and no contacts left from the old place.
                    t.setOrigin(bt(p));
                    broadphase.getOverlappingPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(),
                                                                              &dispatcher);
                }
                body.setWorldTransform(t);
                body.setInterpolationWorldTransform(t);
                // Queries between steps look objects up by their broadphase boxes, so the box must
                // follow at once.
                world.updateSingleAabb(&body);
                bi.syncedVersion = version;
                bi.syncedPosition = p;
                bi.syncedRotation = q;
            }
            for (int i = 0; i < static_cast<int>(bi.parts.size()); ++i)
                if (&bi.parts[i]->node() != &n) {
                    const btTransform t = partTransform(*bi.parts[i], *b);
                    if (!(t == bi.compound->getChildTransform(i))) bi.compound->updateChildTransform(i, t);
                }
            // A query stops here: the pending move, the walking velocity and the velocitySet mark
            // wait for the real step.
            if (!moves) continue;
            // Only the origin changes, and the overlapping pairs are kept, unlike after a
            // teleport.
            if (bi.pendingMove) {
                btTransform t = body.getWorldTransform();
                t.setOrigin(bt(*bi.pendingMove));
                body.setWorldTransform(t);
                body.setInterpolationWorldTransform(t);
                bi.pendingMove.reset();
            }
            if (bi.walk && !bi.kinematic) {
                const btVector3 v = body.getLinearVelocity();
                // Walking sets the horizontal velocity; the vertical one stays the body's own, so
                // falling goes on while it walks.
                body.setLinearVelocity({bi.walk->x, v.y(), bi.walk->z});
            }
            bi.velocitySet = false;
        }
        placeOwnObjects();
    }

    void placeOwnObjects() {
        for (Collider* c : colliders)
            if (c->impl().placement == Placement::Own &&
                c->impl().placedVersion != c->node().transformVersion())
                placeOwn(*c);
    }

    // Copies the simulated poses to the nodes of bodies in the world. Kinematic bodies are left
    // out, since their nodes lead and the bodies follow.
    void syncOut() {
        for (RigidBody* b : bodies) {
            auto& bi = b->impl();
            if (!bi.inWorld || bi.kinematic) continue;
            SceneNode& n = b->node();
            const btTransform& t = bi.body->getWorldTransform();
            n.setPosition(vec(t.getOrigin()));
            // With frozen rotation the node's rotation belongs to code, such as one that turns a
            // walking figure, and must not be overwritten.
            if (!b->freezeRotation) n.setRotation(quat(t.getRotation()));
            // Read back from the node after writing, so that pose and version match what syncIn
            // will compare.
            bi.syncedPosition = n.position();
            bi.syncedRotation = n.rotation();
            bi.syncedVersion = n.transformVersion();
            world.updateSingleAabb(bi.body.get());
        }
        // Triggers that ride on bodies have just moved with their nodes and must be in place
        // before reportTriggers runs.
        placeOwnObjects();
    }

    // Queries.

    btCollisionObject* objectOf(const Collider& c) const {
        const auto& ci = c.impl();
        if (ci.world != this) return nullptr;
        if (ci.placement == Placement::Own) return ci.object.get();
        if (ci.placement == Placement::InBody && ci.body->impl().inWorld) return ci.body->impl().body.get();
        return nullptr;
    }

    // Contact points with shapes a convex test cannot take (triangle meshes).
    struct Touching : btCollisionWorld::ContactResultCallback {
        Touching(const btCollisionObject& self, std::vector<Collider*>& out) : self_(self), out_(out) {}
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                                 const btCollisionObjectWrapper* w1, int, int) override {
            // Bullet also passes on points that are still slightly apart; only those within kTouch
            // count.
            if (cp.getDistance() > kTouch) return 0;
            const btCollisionObjectWrapper* other = w0->getCollisionObject() == &self_ ? w1 : w0;
            if (Collider* c = colliderOf(other)) out_.push_back(c);
            return 0;
        }
        const btCollisionObject& self_;
        std::vector<Collider*>& out_;
    };

    struct Candidates : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* proxy) override {
            // process returns true throughout, which tells the broadphase to go on searching.
            if (!(proxy->m_collisionFilterMask & kQuery)) return true;
            const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (other == self || other == skipBody) return true;
            if (skipStatic && !btRigidBody::upcast(other)) {
                const auto* c = static_cast<const Collider*>(other->getUserPointer());
                // Objects that are not rigid bodies are static solids and triggers. Without a body
                // behind the collider it is static, and a static trigger does not hear of it; a
                // trigger riding on a body passes.
                if (!c || !c->impl().body) return true;
            }
            found.push_back(other);
            return true;
        }
        const btCollisionObject* self = nullptr;
        const btCollisionObject* skipBody = nullptr;
        bool skipStatic = false;
        std::vector<const btCollisionObject*> found;
    };
    // Kept between calls to spare allocations. touching() therefore may not run inside itself;
    // reportTriggers finishes all its searches before it calls any handler.
    Candidates candidates;

    // Convex volumes touch when their cores are no farther apart than their
    // margins; a boolean test, no penetration depth needed.
    static bool overlaps(const btConvexShape* a, const btTransform& ta, const btConvexShape* b,
                         const btTransform& tb) {
        // Spheres against spheres and capsules, the common case, in closed form.
        if (b->getShapeType() == SPHERE_SHAPE_PROXYTYPE && a->getShapeType() != SPHERE_SHAPE_PROXYTYPE)
            return overlaps(b, tb, a, ta);
        if (a->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
            const float r = static_cast<const btSphereShape*>(a)->getRadius() + kTouch;
            if (b->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
                const float reach = r + static_cast<const btSphereShape*>(b)->getRadius();
                // Squares are compared to save the root. Radii 0.5 and 0.3 touch up to a distance
                // of 0.8001.
                return ta.getOrigin().distance2(tb.getOrigin()) <= reach * reach;
            }
            if (b->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
                const auto* capsule = static_cast<const btCapsuleShape*>(b);
                const btVector3 axis =
                    tb.getBasis().getColumn(capsule->getUpAxis()) * capsule->getHalfHeight();
                const btVector3 from = tb.getOrigin() - axis;
                const btVector3 d = ta.getOrigin() - from;
                // How far along the core, from 0 at one end to 1 at the other, the nearest point
                // lies. With a core of length 2 rising from the origin and a sphere centre at
                // (0.3, 1.5, 0), t is 3 / 4 = 0.75 and the distance 0.3.
                const btScalar t =
                    btClamped(d.dot(axis * 2) / (axis * 2).length2(), btScalar(0), btScalar(1));
                const float reach = r + capsule->getRadius();
                return (d - axis * 2 * t).length2() <= reach * reach;
            }
        }
        // Prisms and rings against spheres and upright capsules.
        if (columnOf(*a) && !columnOf(*b)) return overlaps(b, tb, a, ta);
        if (auto reach = columnReach(*a, ta, *b, tb)) return *reach;
        // Upright cylinders (floors, the zone) against spheres and parallel capsules.
        if (a->getShapeType() == CYLINDER_SHAPE_PROXYTYPE && b->getShapeType() != CYLINDER_SHAPE_PROXYTYPE)
            return overlaps(b, tb, a, ta);
        if (b->getShapeType() == CYLINDER_SHAPE_PROXYTYPE) {
            if (auto reach = cylinderReach(a, ta, static_cast<const btCylinderShape*>(b), tb)) return *reach;
        }
        btGjkEpaSolver2::sResults result;
        // False means that the cores themselves meet, so there is no distance to compare.
        if (!btGjkEpaSolver2::Distance(a, ta, b, tb, tb.getOrigin() - ta.getOrigin(), result)) return true;
        return result.distance <= a->getMargin() + b->getMargin() + kTouch;
    }

    // Whether a sphere, or a capsule standing parallel to the cylinder, touches
    // it; nothing for other shapes. In the cylinder's frame the distance splits
    // into a radial and a vertical gap.
    static std::optional<bool> cylinderReach(const btConvexShape* a, const btTransform& ta,
                                             const btCylinderShape* cylinder, const btTransform& tb) {
        const btVector3 half = cylinder->getHalfExtentsWithMargin();
        const btTransform toCylinder = tb.inverse();
        const btVector3 centre = toCylinder * ta.getOrigin();
        float radius = 0, halfSpan = 0;
        if (a->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
            radius = static_cast<const btSphereShape*>(a)->getRadius();
        } else if (a->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
            const auto* capsule = static_cast<const btCapsuleShape*>(a);
            const btVector3 axis = toCylinder.getBasis() * ta.getBasis().getColumn(capsule->getUpAxis());
            if (std::abs(axis.y()) < 0.9999f) return std::nullopt;
            radius = capsule->getRadius();
            halfSpan = capsule->getHalfHeight();
        } else {
            return std::nullopt;
        }
        const float radial = std::sqrt(centre.x() * centre.x() + centre.z() * centre.z());
        // Inside the radius or the height range a gap is 0, not negative. Example: a cylinder of
        // radius 5 and half height 0.5, a sphere of radius 0.5 at (5.3, 0.9, 0): gaps 0.3 and 0.4,
        // together 0.5, so they touch.
        const float dr = std::max(0.0f, radial - static_cast<float>(half.x()));
        const float dy = std::max(0.0f, std::abs(static_cast<float>(centre.y())) - halfSpan -
                                            static_cast<float>(half.y()));
        const float reach = radius + kTouch;
        return dr * dr + dy * dy <= reach * reach;
    }

    // Whether a sphere, or a capsule standing upright, touches a prism or a
    // ring; nothing for other shapes.
    static std::optional<bool> columnReach(const btConvexShape& a, const btTransform& ta,
                                           const btCollisionShape& b, const btTransform& tb) {
        if (!columnOf(b)) return std::nullopt;
        // A sphere is treated as a capsule whose core has no length.
        Upright u{tb.invXform(ta.getOrigin()), 0, 0};
        if (a.getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
            u.radius = static_cast<const btSphereShape&>(a).getRadius();
        } else if (a.getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
            const auto& capsule = static_cast<const btCapsuleShape&>(a);
            const btVector3 axis = tb.getBasis().transpose() * ta.getBasis().getColumn(capsule.getUpAxis());
            if (btFabs(axis.y()) < btScalar(0.9999)) return std::nullopt;
            u.radius = capsule.getRadius();
            u.halfHeight = capsule.getHalfHeight();
        } else {
            return std::nullopt;
        }
        // b is a column, checked at the top, so onColumn has a result.
        return onColumn(b, u)->distance <= kTouch;
    }

    // Colliders in the world touching `object`, in creation order, each once.
    // For a trigger, only those it may hear of: not its own body's, and for a
    // static trigger nothing static.
    void touching(btCollisionObject& object, std::vector<Collider*>& out, const Collider* trigger = nullptr) {
        out.clear();
        candidates.found.clear();
        candidates.self = &object;
        candidates.skipBody = nullptr;
        candidates.skipStatic = false;
        if (trigger) {
            RigidBody* owner = trigger->impl().body;
            candidates.skipBody = owner ? owner->impl().body.get() : nullptr;
            // A trigger without a body is static itself.
            candidates.skipStatic = !owner;
        }
        const btCollisionShape* shape = object.getCollisionShape();
        btVector3 lo, hi;
        shape->getAabb(object.getWorldTransform(), lo, hi);
        // The objects whose broadphase volume meets the box. Up to a few
        // hundred objects a scan finds them sooner than the broadphase's tree
        // walk, which sets up a stack for every query.
        const btCollisionObjectArray& objects = world.getCollisionObjectArray();
        if (objects.size() > 256) {
            broadphase.aabbTest(lo, hi, candidates);
        } else {
            const btDbvtVolume bounds = btDbvtVolume::FromMM(lo, hi);
            for (int i = 0; i < objects.size(); ++i) {
                // The broadphase here is Bullet's dynamic tree, whose proxies are of this type.
                // Their volumes may be larger than the shapes, so this gives candidates, not hits.
                const auto* proxy = static_cast<const btDbvtProxy*>(objects[i]->getBroadphaseHandle());
                if (Intersect(proxy->leaf->volume, bounds)) candidates.process(proxy);
            }
        }
        const auto* convex = shape->isConvex() ? static_cast<const btConvexShape*>(shape) : nullptr;
        const btTransform& at = object.getWorldTransform();
        for (const btCollisionObject* other : candidates.found) {
            const btCollisionShape* s = other->getCollisionShape();
            if (convex && s->isCompound()) {
                const auto* compound = static_cast<const btCompoundShape*>(s);
                for (int i = 0; i < compound->getNumChildShapes(); ++i) {
                    const btCollisionShape* child = compound->getChildShape(i);
                    // The cast holds because parts of a body are built with asHull and so are
                    // convex.
                    if (overlaps(convex, at, static_cast<const btConvexShape*>(child),
                                 other->getWorldTransform() * compound->getChildTransform(i)))
                        out.push_back(static_cast<Collider*>(child->getUserPointer()));
                }
            } else if (convex && s->isConvex()) {
                if (overlaps(convex, at, static_cast<const btConvexShape*>(s), other->getWorldTransform()))
                    out.push_back(static_cast<Collider*>(s->getUserPointer()));
            } else if (auto reach =
                           convex ? columnReach(*convex, at, *s, other->getWorldTransform()) : std::nullopt) {
                if (*reach) out.push_back(static_cast<Collider*>(s->getUserPointer()));
            } else {
                Touching callback(object, out);
                world.contactPairTest(&object, const_cast<btCollisionObject*>(other), callback);
            }
        }
        // A shape without an owner or a collider no longer placed is dropped.
        std::erase_if(out, [](Collider* c) { return !c || c->impl().placement == Placement::None; });
        // One mesh can add its collider once for each triangle touched. Sorting puts equal entries
        // side by side for unique, and the order is needed by the binary searches in
        // reportTriggers.
        std::sort(out.begin(), out.end(), bySerial);
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    // Triggers take turns in a fresh order every step: with a fixed order the
    // first-made fighter would win every punch two fighters throw at once.
    void shuffleTriggers() {
        triggers.clear();
        for (Collider* c : colliders)
            if (c->impl().placement == Placement::Own && c->impl().trigger) triggers.push_back(c);
        // Each place from the back is swapped with a random one at or before it. The random state
        // carries on from step to step and starts from a fixed value, so runs repeat.
        for (std::size_t i = triggers.size(); i > 1; --i) {
            orderState ^= orderState << 13;
            orderState ^= orderState >> 17;
            orderState ^= orderState << 5;
            std::swap(triggers[i - 1], triggers[orderState % i]);
        }
    }

    // Works in two rounds. The first compares what each trigger touches with what it held and only
    // writes reports; the second changes the lists and calls the handlers. Handlers can thus move,
    // disable or destroy colliders without disturbing a search.
    void reportTriggers() {
        reports.clear();
        shuffleTriggers();
        for (Collider* t : triggers) {
            auto& ti = t->impl();
            touching(*ti.object, found, t);
            // A body's colliders never reach its own triggers; static ones never meet.
            std::erase_if(found, [&](Collider* o) { return o == t || o->impl().body == ti.body; });
            for (Collider* o : found)
                if (!std::binary_search(ti.inside.begin(), ti.inside.end(), o, bySerial))
                    reports.push_back({t, o, Enter});
            // Stays are written for all that is found, so a collider that has just entered gets
            // its enter and then a stay in the same step.
            for (Collider* o : found)
                reports.push_back({t, o, Stay});
            for (Collider* o : ti.inside)
                if (!std::binary_search(found.begin(), found.end(), o, bySerial))
                    reports.push_back({t, o, Exit});
        }
        // What a trigger holds changes as its reports go out, so that a
        // collider leaving during a report gets exactly one exit.
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // A copy: a handler may destroy a collider, and forget() then clears the entry in the
            // list.
            const Report r = reports[i];
            if (!r.trigger) continue;
            auto& inside = r.trigger->impl().inside;
            // Finds the collider if it is held, and otherwise the place where inserting it keeps
            // the list sorted.
            const auto at = std::lower_bound(inside.begin(), inside.end(), r.other, bySerial);
            const bool held = at != inside.end() && *at == r.other;
            switch (r.kind) {
            case Enter:
                // A handler earlier in this round may have switched one of the two off; it then
                // does not enter at all.
                if (held || !isLive(*r.trigger) || !isLive(*r.other)) continue;
                inside.insert(at, r.other);
                ++r.other->impl().heldBy;
                break;
            case Stay:
                if (!held || !isLive(*r.trigger) || !isLive(*r.other)) continue;
                break;
            case Exit:
                // leave() may already have sent this exit during an earlier report.
                if (!held) continue;
                inside.erase(at);
                --r.other->impl().heldBy;
                break;
            }
            deliver(*r.trigger, *r.other, r.kind);
        }
        reports.clear();
    }

    static bool bySerial(const Collider* a, const Collider* b) { return a->impl().serial < b->impl().serial; }

    void deliver(Collider& trigger, Collider& other, Kind kind) {
        const SceneNode& n = trigger.node();
        // By index with the size read anew each time, since a handler may add components to this
        // node. The components of the trigger's node are told, not those of the other collider's.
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
};

// RigidBody

RigidBody::RigidBody() : impl_(std::make_unique<Impl>()) {}

RigidBody::~RigidBody() {
    if (impl_->world) impl_->world->forget(*this);
}

Vec3 RigidBody::velocity() const {
    return impl_->inWorld ? vec(impl_->body->getLinearVelocity()) : impl_->velocity;
}

// Stored as well as applied, so that a velocity set while the body is out of the world is there
// when addBody puts it in.
void RigidBody::setVelocity(Vec3 v) {
    impl_->velocity = v;
    impl_->velocitySet = true;
    if (impl_->inWorld) impl_->body->setLinearVelocity(bt(v));
}

void RigidBody::movePosition(Vec3 p) {
    // A later call before the step replaces an earlier one.
    impl_->pendingMove = p;
}

// Sets the horizontal velocity that each step applies until it is changed; nullopt ends it. On
// stopping, the horizontal motion is set to zero and the vertical one kept, unless code has called
// setVelocity since the last step: then that velocity stands.
void RigidBody::setWalkVelocity(std::optional<Vec3> v) {
    const bool stops = impl_->walk && !v;
    impl_->walk = v;
    if (stops && !impl_->velocitySet) {
        const Vec3 now = velocity();
        impl_->velocity = {0, now.y, 0};
        if (impl_->inWorld) impl_->body->setLinearVelocity(bt(impl_->velocity));
    }
}

void RigidBody::onCreate() {
    // Joining at creation fixes the serial, and with it the order of bodies and reports.
    scene().physics().impl().join(*this);
}

void RigidBody::onActivate() {
    scene().physics().impl().join(*this);
}

void RigidBody::onDeactivate() {
    // The body is already joined, so this only marks the world dirty; the next rebuild sees the
    // inactive node and takes the body out.
    scene().physics().impl().join(*this);
}

void RigidBody::setup() {
    scene().physics().impl().join(*this);
}

void RigidBody::onDestroy() {
    if (impl_->world) impl_->world->forget(*this);
}

void RigidBody::declare(Fields<RigidBody>& f) {
    f.field("mass", &RigidBody::mass, {0, 100000})
        .field("drag", &RigidBody::drag, {0, 1000})
        .field("useGravity", &RigidBody::useGravity)
        .field("freezeRotation", &RigidBody::freezeRotation)
        .field("isKinematic", &RigidBody::isKinematic)
        .check([](const RigidBody& b, LoadContext& ctx, const std::string& path) {
            // The field's range lets 0 through, so it is refused here. Written with a negation,
            // the test also fails for a value that is not a number.
            if (!(b.mass > 0)) ctx.fail(path + "/mass", "a body's mass must be positive");
        });
}

// Collider

Collider::Collider() : impl_(std::make_unique<Impl>()) {}

Collider::~Collider() {
    if (impl_->world) impl_->world->forget(*this);
}

// The same walk as ownerOf, but it neither joins the body nor marks anything as changed.
RigidBody* Collider::attachedRigidBody() const {
    for (const SceneNode* n = &node(); n; n = n->parent())
        if (auto* b = n->get<RigidBody>()) return b;
    return nullptr;
}

void Collider::onCreate() {
    scene().physics().impl().join(*this);
}

void Collider::onActivate() {
    scene().physics().impl().join(*this);
}

void Collider::onDeactivate() {
    // Exits go out now, while the collider can still be named to the handlers, not at the next
    // step.
    scene().physics().impl().leave(*this);
}

void Collider::onEnabledChanged() {
    auto& world = scene().physics().impl();
    if (enabled())
        world.join(*this);
    else
        world.leave(*this);
}

void Collider::setup() {
    scene().physics().impl().join(*this);
}

void Collider::onDestroy() {
    if (impl_->world) impl_->world->forget(*this);
}

void Collider::declare(Fields<Collider>& f) {
    f.enumField("shape", &Collider::shape,
                {{"box", ColliderShape::Box},
                 {"sphere", ColliderShape::Sphere},
                 {"capsule", ColliderShape::Capsule},
                 {"cylinder", ColliderShape::Cylinder},
                 {"prism", ColliderShape::Prism},
                 {"ring", ColliderShape::Ring},
                 {"mesh", ColliderShape::Mesh},
                 {"convexHull", ColliderShape::ConvexHull}})
        .field("center", &Collider::center, {-10000, 10000})
        .field("size", &Collider::size, {0, 10000})
        .field("radius", &Collider::radius, {0, 10000})
        .field("innerRadius", &Collider::innerRadius, {0, 10000})
        .field("height", &Collider::height, {0, 10000})
        .field("sides", &Collider::sides)
        .field("isTrigger", &Collider::isTrigger)
        .field("friction", &Collider::friction, {0, 10})
        .field("restitution", &Collider::restitution, {0, 1})
        .field("walkable", &Collider::walkable)
        .check([](const Collider& c, LoadContext& ctx, const std::string& path) {
            // Each shape is checked only for the fields it uses: a sphere's height, for instance,
            // is not looked at.
            switch (c.shape) {
            case ColliderShape::Box:
                if (!(c.size.x > 0 && c.size.y > 0 && c.size.z > 0))
                    ctx.fail(path + "/size", "a box collider's size must be positive");
                break;
            case ColliderShape::Sphere:
            case ColliderShape::Capsule:
            case ColliderShape::Cylinder:
            case ColliderShape::Prism:
            case ColliderShape::Ring:
                if (!(c.radius > 0)) ctx.fail(path + "/radius", "a collider's radius must be positive");
                if (c.shape != ColliderShape::Sphere && !(c.height > 0))
                    ctx.fail(path + "/height", "a collider's height must be positive");
                if ((c.shape == ColliderShape::Prism || c.shape == ColliderShape::Ring) &&
                    (c.sides < 3 || c.sides > 1024))
                    ctx.fail(path + "/sides", "a prism or ring has 3 to 1024 sides");
                if (c.shape == ColliderShape::Ring && !(c.innerRadius > 0 && c.innerRadius < c.radius))
                    ctx.fail(path + "/innerRadius",
                             "a ring's innerRadius must be above 0 and below its radius");
                break;
            case ColliderShape::Mesh:
            case ColliderShape::ConvexHull:
                // Caught at loading with a path to the field; buildShape repeats the test for
                // colliders that come into being otherwise.
                if (!c.node().get<Shape>())
                    ctx.fail(path + "/shape", "a mesh or convex hull collider needs a Shape on its node");
                break;
            }
        });
}

// PhysicsWorld

PhysicsWorld::PhysicsWorld(Scene& scene) : impl_(std::make_unique<Impl>(scene)) {}

PhysicsWorld::~PhysicsWorld() = default;

// The order matters: code's changes go in before the simulation, and nodes have their new poses
// before trigger handlers run.
void PhysicsWorld::step(float dt) {
    impl_->syncIn(true);
    // With 0 substeps Bullet makes one step of exactly dt and keeps no remainder for later, so the
    // caller must pass its fixed step.
    impl_->world.stepSimulation(dt, 0, dt);
    impl_->syncOut();
    impl_->reportTriggers();
}

// Gives triggers as well as solids, in creation order. The sphere is never added to the world;
// touching() only uses its shape and transform. Changes made by code since the last step are
// copied in first, so the answer fits the present scene.
std::vector<Collider*> PhysicsWorld::overlapSphere(Vec3 center, float radius) const {
    impl_->syncIn(false);
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
    std::vector<Collider*> out;
    impl_->touching(probe, out);
    return out;
}

// Runs a fresh algorithm for the two objects, apart from the contacts that the world itself keeps,
// and returns the point with the smallest distance: -0.02 wins over 0.01. The distance can be
// positive, as Bullet also gives points slightly apart.
std::optional<PhysicsWorld::Contact> deepestContact(btDispatcher& dispatcher, const btDispatcherInfo& info,
                                                    const btCollisionObject& a, const btCollisionObject& b) {
    const btCollisionObjectWrapper wa(nullptr, a.getCollisionShape(), &a, a.getWorldTransform(), -1, -1);
    const btCollisionObjectWrapper wb(nullptr, b.getCollisionShape(), &b, b.getWorldTransform(), -1, -1);
    btCollisionAlgorithm* algorithm =
        dispatcher.findAlgorithm(&wa, &wb, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (!algorithm) return std::nullopt;
    btManifoldResult result(&wa, &wb);
    algorithm->processCollision(&wa, &wb, info, &result);
    btManifoldArray manifolds;
    algorithm->getAllContactManifolds(manifolds);
    std::optional<PhysicsWorld::Contact> best;
    for (int i = 0; i < manifolds.size(); ++i) {
        // A manifold may hold the two bodies in the other order. Both cases are turned into a
        // point on b with the normal pointing from b toward a.
        const bool aFirst = manifolds[i]->getBody0() == &a;
        for (int j = 0; j < manifolds[i]->getNumContacts(); ++j) {
            const btManifoldPoint& p = manifolds[i]->getContactPoint(j);
            if (best && best->distance <= p.getDistance()) continue;
            best = PhysicsWorld::Contact{vec(aFirst ? p.getPositionWorldOnB() : p.getPositionWorldOnA()),
                                         vec(aFirst ? p.m_normalWorldOnB : -p.m_normalWorldOnB),
                                         p.getDistance()};
        }
    }
    // Its memory and manifolds belong to the dispatcher and are given back once the best point has
    // been copied.
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
    return best;
}

std::optional<PhysicsWorld::Contact> PhysicsWorld::contact(const Collider& a, const Collider& b) const {
    impl_->syncIn(false);
    btCollisionObject* oa = impl_->objectOf(a);
    btCollisionObject* ob = impl_->objectOf(b);
    // Nothing to measure when either is not in the world or both are parts of one body.
    if (!oa || !ob || oa == ob) return std::nullopt;
    return deepestContact(impl_->dispatcher, impl_->world.getDispatchInfo(), *oa, *ob);
}

void registerPhysicsParts() {
    ComponentRegistry::add<RigidBody>("RigidBody");
    ComponentRegistry::add<Collider>("Collider");
}
