#pragma once
// What the physics files share: the parts' state in the world, the world
// itself, and the shapes' closed forms. Only platform/Physics*.cpp include it.
#include "platform/Physics.h"
#include "platform/SceneNode.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// Collision groups: bodies pair with bodies and static solids in the
// broadphase, static solids never with each other. Triggers stay out of
// Bullet's world (they pair with nothing) and are only reached by queries.
constexpr int kSolid = 1;
constexpr int kQuery = 4;
constexpr int kStatic = 8;
// Contact points this far apart or closer count as touching.
constexpr float kTouch = 1e-4f;

inline btVector3 bt(Vec3 v) {
    return {v.x, v.y, v.z};
}
inline btQuaternion bt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
inline Vec3 vec(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline Quat quat(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}
inline Vec3 scaled(Vec3 v, Vec3 s) {
    return {v.x * s.x, v.y * s.y, v.z * s.z};
}

// The collider a contact belongs to: the shape's owner, found up the wrapper
// chain (a mesh triangle's wrapper has the mesh's wrapper as parent).
inline Collider* colliderOf(const btCollisionObjectWrapper* w) {
    for (; w; w = w->m_parent)
        if (auto* c = static_cast<Collider*>(w->getCollisionShape()->getUserPointer())) return c;
    return nullptr;
}

enum class Placement { None, Own, InBody };

struct Collider::Impl {
    PhysicsWorld::Impl* world = nullptr;
    unsigned long long serial = 0;
    Placement placement = Placement::None;
    RigidBody* body = nullptr; // owner while in a compound or a trigger on a body
    bool trigger = false;
    std::unique_ptr<btTriangleMesh> triangles;
    std::unique_ptr<btCollisionShape> shape;
    bool builtAsHull = false;
    std::unique_ptr<btCollisionObject> object; // static solid or trigger
    unsigned placedVersion = 0;
    btDbvtVolume box;              // a trigger's bounds where it was placed last
    std::vector<Collider*> inside; // trigger: what it holds, creation order
    int heldBy = 0;                // the triggers holding it
};

struct RigidBody::Impl {
    PhysicsWorld::Impl* world = nullptr;
    unsigned long long serial = 0;
    bool inWorld = false;
    bool kinematic = false;
    std::unique_ptr<btRigidBody> body;
    // Several parts make a compound; one part is the body's own shape,
    // placed at `offset` from the node.
    std::unique_ptr<btCompoundShape> compound;
    std::vector<Collider*> parts; // solid colliders, creation order
    btTransform offset = btTransform::getIdentity();
    Vec3 velocity; // kept while out of the world
    std::optional<Vec3> pendingMove;
    std::optional<Vec3> walk;
    bool velocitySet = false; // by code since the last step
    unsigned syncedVersion = 0;
    Vec3 syncedPosition;
    Quat syncedRotation;
    // Its bounds where it stands, for queries: Bullet's broadphase boxes
    // bodies only as a step starts. Worked out when a query needs them.
    btDbvtVolume box;
    bool boxed = false;
};

// Column shapes and their closed-form contacts (PhysicsShapes.cpp).

// Builds the collider's Bullet shape from its scene values and its node's
// scale: as a convex hull when it is part of a moving body's compound.
void buildShape(Collider& c, bool asHull);
// Registers the closed-form contacts of upright capsules on floors with the
// dispatcher; `keep` owns them for as long as the dispatcher lives.
void addFloorContacts(btDefaultCollisionConfiguration& config, btCollisionDispatcher& dispatcher,
                      std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>>& keep);
// Convex volumes touch when their cores are no farther apart than their
// margins; a boolean test, no penetration depth needed.
bool overlaps(const btConvexShape* a, const btTransform& ta, const btConvexShape* b, const btTransform& tb);
// Whether a sphere, or a capsule standing upright, touches a prism or a
// ring; nothing for other shapes.
std::optional<bool> columnReach(const btConvexShape& a, const btTransform& ta, const btCollisionShape& b,
                                const btTransform& tb);

// Bullet's world, with a short way for bodies that do not turn: Bullet works
// each step's turn out through a quaternion even at no angular velocity. A
// body sweeping for continuous collisions takes Bullet's own way.
class DynamicsWorld : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

  protected:
    void predictUnconstraintMotion(btScalar dt) override;
    void createPredictiveContacts(btScalar dt) override;
    void integrateTransforms(btScalar dt) override;

  private:
    // Where the body is after dt at its velocity, when it does not turn.
    static bool steadyMove(const btRigidBody& body, btScalar dt, btTransform& out);
};

struct PhysicsWorld::Impl {
    enum Kind { Enter, Stay, Exit };
    struct Report {
        Collider* trigger;
        Collider* other;
        Kind kind;
    };

    explicit Impl(Scene& s);
    ~Impl();
    static btDefaultCollisionConstructionInfo pools();

    Scene& scene;
    btDefaultCollisionConfiguration config{pools()};
    btCollisionDispatcher dispatcher{&config};
    // Upright capsules on floors, both orders of the shapes.
    std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>> floorContacts;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    DynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    std::deque<Collider*> colliders; // creation order, so by serial
    std::vector<RigidBody*> bodies;  // creation order
    unsigned long long nextSerial = 1;
    bool dirty = true;
    std::vector<Report> reports;
    std::vector<Collider*> found;
    std::vector<Collider*> leaving;         // what a trigger held and no longer touches
    std::vector<Collider*> placedOwn;       // static solids, creation order
    std::vector<Collider*> placedTriggers;  // creation order
    std::vector<Collider*> triggers;        // this step's reporting order
    std::uint32_t orderState = 2463534242u; // the same order in every run

    // Membership (PhysicsWorld.cpp).
    void join(Collider& c);
    void join(RigidBody& b);
    // The collider stops touching anything: its triggers and, if it is a
    // trigger, what it holds hear of it now.
    void leave(Collider& c);
    // Drops a part that is going away, without reports.
    void forget(Collider& c);
    void forget(RigidBody& b);
    void takeOut(RigidBody& b);

    // Structure: which collider is where, rebuilt after any change.
    RigidBody* ownerOf(const Collider& c);
    void placeOwn(Collider& c);
    // Takes a collider placed on its own out of the world, if it is there.
    void unplaceOwn(Collider& c);
    void rebuild();
    btTransform partTransform(const Collider& c, const RigidBody& b) const;
    void addBody(RigidBody& b);

    // Steps: code's transforms to the world; with `moves`, also the pending
    // moves and walking velocities that belong to the coming step.
    void syncIn(bool moves);
    static const btDbvtVolume& boxOf(RigidBody::Impl& bi);
    void placeOwnObjects(bool triggers);
    void syncOut();

    // Triggers.
    void shuffleTriggers();
    void reportTriggers();
    void deliver(Collider& trigger, Collider& other, Kind kind);
    static bool bySerial(const Collider* a, const Collider* b) { return a->impl().serial < b->impl().serial; }

    // Queries (PhysicsQueries.cpp).
    btCollisionObject* objectOf(const Collider& c) const;
    struct Candidates : btBroadphaseAabbCallback {
        bool process(const btBroadphaseProxy* proxy) override;
        void consider(const btCollisionObject* other, int mask);
        const btCollisionObject* self = nullptr;
        const btCollisionObject* skipBody = nullptr;
        bool skipStatic = false;
        std::vector<const btCollisionObject*> found;
    };
    Candidates candidates;
    // Colliders in the world touching `object`, in creation order, each once.
    // For a trigger, only those it may hear of: not its own body's, and for a
    // static trigger nothing static.
    void touching(btCollisionObject& object, std::vector<Collider*>& out, const Collider* trigger = nullptr);
};

inline bool isLive(const Collider& c) {
    return c.enabled() && c.node().activeInScene() && !c.node().destroyed();
}
