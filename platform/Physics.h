#pragma once
// Rigid bodies, colliders, triggers and queries on Bullet.
#include "platform/Component.h"
#include "platform/Math.h"

#include <memory>
#include <vector>

class Scene;
class Collider;

class RigidBody : public Component {
  public:
    // Scene values.
    float mass = 1;
    float drag = 0;
    bool useGravity = true;
    bool freezeRotation = true; // upright: only code turns the body
    bool isKinematic = false;

    RigidBody();
    ~RigidBody() override;

    Vec3 velocity() const;
    void setVelocity(Vec3 v);
    // Puts the body at p for the next step; its velocity is kept.
    void movePosition(Vec3 p);
    void setKinematic(bool kinematic);

    void onCreate() override;
    void onActivate() override;
    void onDeactivate() override;
    void onDestroy() override;

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

enum class ColliderShape { Box, Sphere, Capsule, Cylinder, Mesh, ConvexHull };

class Collider : public Component {
  public:
    // Scene values. Capsule and cylinder stand along y; mesh and convex hull
    // take the node's MeshFilter.
    ColliderShape shape = ColliderShape::Box;
    Vec3 center;
    Vec3 size = Vec3::one();
    float radius = 0.5f;
    float height = 2;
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
    void onDestroy() override;

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

class PhysicsWorld {
  public:
    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld();

    // One fixed step: transforms set by code reach the bodies, the world
    // steps, simulated placements return to the nodes, then trigger reports
    // (enter, stay, exit) reach the set-up components on each trigger's node.
    void step(float dt);
    // Every collider whose volume touches the sphere, triggers included, in a
    // fixed order.
    std::vector<Collider*> overlapSphere(Vec3 center, float radius) const;

    Vec3 gravity() const;
    void setGravity(Vec3 g);

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

// Adds RigidBody and Collider to the component registry.
void registerPhysicsParts();
