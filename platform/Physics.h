#pragma once
// Rigid bodies, colliders, triggers and queries on Bullet.
//
// Parts join the world by themselves: a collider or body takes part from its
// creation step (onCreate, onActivate) or, when code just adds it to an
// active node, from its set-up, which runs before the next physics step. A
// collider is in the world while its node is active in the scene and the
// collider is enabled. A collider without a RigidBody on its own node belongs
// to the body of its nearest ancestor that has one (one compound body), else
// it is static. Scale is read when a collider joins the world.
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/SceneFile.h"

#include <memory>
#include <optional>
#include <vector>

class Scene;
class Collider;
class btCollisionObject;
class btDispatcher;
struct btDispatcherInfo;

class RigidBody : public Component {
  public:
    // Scene values.
    float mass = 1;
    float drag = 0; // velocity decays as exp(-drag * t)
    bool useGravity = true;
    bool freezeRotation = true; // upright: only code turns the body
    bool isKinematic = false;   // moved only by code, pushes others

    RigidBody();
    ~RigidBody() override;

    Vec3 velocity() const;
    void setVelocity(Vec3 v);
    // Puts the body at p for the next step; its velocity is kept.
    void movePosition(Vec3 p);
    // While set, every step starts with the horizontal velocity replaced by
    // this one (x and z; the height stays physical). A walking agent uses it.
    // Clearing it ends the walk: the horizontal velocity drops to zero unless
    // code has set a velocity since the last step (a shove is kept).
    void setWalkVelocity(std::optional<Vec3> v);

    void onCreate() override;
    void onActivate() override;
    void onDeactivate() override;
    void setup() override;
    void onDestroy() override;

    static void declare(Fields<RigidBody>& f);

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

enum class ColliderShape { Box, Sphere, Capsule, Cylinder, Prism, Ring, Mesh, ConvexHull };

class Collider : public Component {
  public:
    // Scene values. Capsule, cylinder, prism and ring stand along y. A prism
    // is a regular polygon of `sides` with its corners at `radius`, the first
    // toward +z, as a cylinder mesh of that many segments; a ring is such a
    // prism with a hole of the same shape, its corners at `innerRadius`.
    // Mesh and convex hull take the node's Shape (a mesh or ring on a
    // moving body is used as its convex hull). Touching colliders use the
    // mean of their friction and of their restitution.
    ColliderShape shape = ColliderShape::Box;
    Vec3 center;
    Vec3 size = Vec3::one();
    float radius = 0.5f;
    float innerRadius = 0.25f;
    float height = 2;
    int sides = 32;
    bool isTrigger = false;
    float friction = 0.5f;
    float restitution = 0;
    bool walkable = false; // part of the navigation mesh bake

    Collider();
    ~Collider() override;

    // The body of this node or its nearest ancestor with one; null when static.
    RigidBody* attachedRigidBody() const;

    void onCreate() override;
    void onActivate() override;
    void onDeactivate() override;
    void onEnabledChanged() override;
    void setup() override;
    void onDestroy() override;

    static void declare(Fields<Collider>& f);

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

class PhysicsWorld {
  public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld();

    // One fixed step: transforms set by code reach the bodies (a changed
    // position is a teleport: no sweep, no old contacts), the world steps,
    // simulated placements return to the nodes, then trigger reports (enter,
    // stay, exit) reach the set-up components on each trigger's node, trigger
    // by trigger in an order shuffled afresh every step (the same in every
    // run), each trigger's colliders in creation order. A collider leaving the world (deactivated, disabled,
    // destroyed) reports its exits at once; so does a trigger for what it holds.
    void step(float dt);
    // Every collider whose volume touches the sphere, triggers included, in
    // creation order. Sees the transforms code has set since the last step.
    std::vector<Collider*> overlapSphere(Vec3 center, float radius) const;

    // The deepest contact point the step finds between the colliders' shapes
    // where they stand now (a collider on a body brings the body's whole
    // shape): the point on b, the normal from b toward a, the distance
    // (negative when they overlap). Nothing when they are farther apart than
    // contacts reach or either is out of the world.
    struct Contact {
        Vec3 point;
        Vec3 normal;
        float distance = 0;
    };
    std::optional<Contact> contact(const Collider& a, const Collider& b) const;

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// The deepest point the dispatcher's contact algorithm for the pair finds
// from a fresh start, as PhysicsWorld::contact reports it.
std::optional<PhysicsWorld::Contact> deepestContact(btDispatcher& dispatcher, const btDispatcherInfo& info,
                                                    const btCollisionObject& a, const btCollisionObject& b);

// Adds RigidBody and Collider to the component registry.
void registerPhysicsParts();
