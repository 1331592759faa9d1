/*
 * Hands the lifecycle of bodies and colliders to the scene's physics world and describes their
 * scene fields with the checks made on load. Creation, activation and set-up each call join, so a
 * part can reach it more than once. Velocity, pending moves and walking velocity set by code are
 * kept in the body's Impl, where the world's step finds them. Colliders go out through leave,
 * while destruction of either part ends in forget.
 */
#include "platform/Mesh.h"
#include "platform/PhysicsInternal.h"
#include "platform/Scene.h"
#include "platform/SceneNode.h"

// RigidBody

RigidBody::RigidBody() : impl_(std::make_unique<Impl>()) {}

RigidBody::~RigidBody() {
    // The world keeps raw pointers to its parts, so it must drop this one before the memory goes.
    // A body no world has taken up still has a null pointer here and needs no call.
    if (impl_->world) impl_->world->forget(*this);
}

Vec3 RigidBody::velocity() const {
    // In the world Bullet's value counts, since steps change it; the stored copy may be older.
    return impl_->inWorld ? vec(impl_->body->getLinearVelocity()) : impl_->velocity;
}

void RigidBody::setVelocity(Vec3 v) {
    impl_->velocity = v;
    // Lets a shove survive the end of a walk: after setVelocity({3, 0, 0}), clearing the walk
    // before the next step leaves the 3.
    impl_->velocitySet = true;
    if (impl_->inWorld) impl_->body->setLinearVelocity(bt(v));
}

void RigidBody::movePosition(Vec3 p) {
    impl_->pendingMove = p;
}

void RigidBody::setWalkVelocity(std::optional<Vec3> v) {
    // Must be read before walk is overwritten. Clearing when no walk was set stops nothing, so a
    // sliding body keeps its speed.
    const bool stops = impl_->walk && !v;
    impl_->walk = v;
    if (stops && !impl_->velocitySet) {
        const Vec3 now = velocity();
        // A velocity of (2, -5, 1) becomes (0, -5, 0), so a fall goes on. Written directly because
        // setVelocity would also mark the velocity as set by code.
        impl_->velocity = {0, now.y, 0};
        if (impl_->inWorld) impl_->body->setLinearVelocity(bt(impl_->velocity));
    }
}

void RigidBody::onCreate() {
    scene().physics().impl().join(*this);
}

void RigidBody::onActivate() {
    scene().physics().impl().join(*this);
}

void RigidBody::onDeactivate() {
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
            // The negated comparison also catches NaN, which `mass <= 0` would let through. Bullet
            // treats a mass of zero as a static body.
            if (!(b.mass > 0)) ctx.fail(path + "/mass", "a body's mass must be positive");
        });
}

// Collider

Collider::Collider() : impl_(std::make_unique<Impl>()) {}

Collider::~Collider() {
    if (impl_->world) impl_->world->forget(*this);
}

RigidBody* Collider::attachedRigidBody() const {
    // Starts at the collider's own node, so a body there wins over one on an ancestor.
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
            // Only the values the chosen shape uses are checked: a sphere with height 0 passes.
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
                // With the default innerRadius of 0.25, a radius of 0.5 passes but 0.2 fails, as
                // the hole would be wider than the ring.
                if (c.shape == ColliderShape::Ring && !(c.innerRadius > 0 && c.innerRadius < c.radius))
                    ctx.fail(path + "/innerRadius",
                             "a ring's innerRadius must be above 0 and below its radius");
                break;
            case ColliderShape::Mesh:
            case ColliderShape::ConvexHull:
                // Looks at the node itself, so its Shape must already be there when the check
                // runs.
                if (!c.node().get<Shape>())
                    ctx.fail(path + "/shape", "a mesh or convex hull collider needs a Shape on its node");
                break;
            }
        });
}

void registerPhysicsParts() {
    ComponentRegistry::add<RigidBody>("RigidBody");
    ComponentRegistry::add<Collider>("Collider");
}
