#include "platform/Mesh.h"
#include "platform/PhysicsInternal.h"
#include "platform/SceneNode.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

Vec3 absolute(Vec3 v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// A floor column standing along y: its section a regular polygon with its
// corners at `radius`, the first toward +z, less a hole of the same shape
// with its corners at `innerRadius` (0: none).
struct Column {
    Column(int sides, btScalar radius, btScalar innerRadius, btScalar halfHeight)
        : sides(sides), radius(radius), innerRadius(innerRadius), halfHeight(halfHeight),
          step(SIMD_2_PI / btScalar(sides)), toSide(btCos(step / 2)), halfSide(btSin(step / 2)) {
        for (int i = -firstSide(); i <= sides - firstSide() + 1; ++i) {
            const btScalar facing = (btScalar(i) + btScalar(0.5)) * step;
            outward.emplace_back(btSin(facing), 0, btCos(facing));
        }
    }
    // The side facing a point at `angle` around y from +z: its number, from
    // -firstSide() up, as an index into `outward`.
    int sideAt(btScalar angle) const {
        const int i = static_cast<int>(std::floor(angle / step)) + firstSide();
        return std::clamp(i, 0, static_cast<int>(outward.size()) - 1);
    }
    int firstSide() const { return sides / 2 + 1; }

    int sides;
    btScalar radius;
    btScalar innerRadius;
    btScalar halfHeight;
    // Worked out once: a side's angle, and for a corner radius of 1 the
    // distance to a side and half a side's length; the sides' outward normals.
    btScalar step;
    btScalar toSide;
    btScalar halfSide;
    std::vector<btVector3> outward;
};

// A shape's user index says which column it is.
enum ShapeTag { kPrismTag = 1, kRingTag };

class PrismShape : public btConvexHullShape {
  public:
    explicit PrismShape(const Column& c) : column(c) {
        setUserIndex(kPrismTag);
        setMargin(0); // faces where they are drawn, corners sharp
        for (int i = 0; i < c.sides; ++i) {
            const btScalar a = SIMD_2_PI * btScalar(i) / btScalar(c.sides);
            const btVector3 corner(btSin(a) * c.radius, 0, btCos(a) * c.radius);
            addPoint(corner + btVector3(0, c.halfHeight, 0), false);
            addPoint(corner - btVector3(0, c.halfHeight, 0), false);
        }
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
// capsule, the point is on the floor. A distance of kFarFromFloor or more
// may be only a bound, as no contact comes of it.
constexpr btScalar kFarFromFloor = 1; // beyond any contact's breaking threshold
struct FloorContact {
    btVector3 normal;
    btVector3 point;
    btScalar distance;
};

// Against a flat section stretched from -halfHeight to halfHeight along y,
// from the horizontal part worked out: q on the section's outline nearest
// the core, gap the distance to the section (the depth, negated, inside it)
// and the direction that leaves it. Vertically, the core's bottom over the
// top face or its top under the bottom face.
FloorContact slabContact(const Upright& u, btScalar halfHeight, const btVector3& q, const btVector3& away,
                         btScalar gap) {
    const btVector3& c = u.centre;
    const btScalar above = c.y() - u.halfHeight - halfHeight;
    const btScalar below = -halfHeight - c.y() - u.halfHeight;
    const btScalar rise = btMax(above, below);
    const btScalar up = above >= below ? 1 : -1;

    if (gap > 0 && rise > 0) { // past an edge or a corner
        const btScalar d = btSqrt(gap * gap + rise * rise);
        return FloorContact{(away * gap + btVector3(0, up * rise, 0)) / d,
                            q + btVector3(0, up * halfHeight, 0), d - u.radius};
    }
    if (rise > gap) // over or under the section, or inside with the face nearer than the walls
        return FloorContact{{0, up, 0}, {c.x(), up * halfHeight, c.z()}, rise - u.radius};
    const btScalar y = btClamped(c.y(), -halfHeight, halfHeight);
    return FloorContact{away, q + btVector3(0, y, 0), gap - u.radius};
}

// Resting on an upright cylinder or against its side. The rim's edge and a
// capsule below the cylinder's middle are left to the general test.
std::optional<FloorContact> onCylinder(const btCollisionShape& shape, const Upright& u) {
    const btVector3 half = static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin();
    const btVector3& c = u.centre;
    if (c.y() < 0) return std::nullopt;
    const btScalar radial = btSqrt(c.x() * c.x() + c.z() * c.z());
    const btScalar bottom = c.y() - u.halfHeight, top = c.y() + u.halfHeight;
    if (radial <= half.x() && bottom >= half.y())
        return FloorContact{{0, 1, 0}, {c.x(), half.y(), c.z()}, bottom - u.radius - half.y()};
    if (radial > half.x() && bottom <= half.y() && top >= -half.y()) {
        const btVector3 normal = btVector3(c.x(), 0, c.z()) / radial;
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
    if (!column) return std::nullopt;
    const Column& k = *column;
    const btVector3& c = u.centre;

    // Deep in the hole (a fighter on an island inside a rim) the walls are at
    // least the hole's inner circle away: a distance bound is all it takes.
    const btScalar clear = k.innerRadius * k.toSide - u.radius - kFarFromFloor;
    if (clear > 0 && c.x() * c.x() + c.z() * c.z() < clear * clear)
        return FloorContact{{0, 1, 0}, {c.x(), 0, c.z()}, kFarFromFloor};

    // The side facing the core, found by its angle around y, and the nearest
    // point on that side of the polygon with corners at r.
    const btVector3& n = k.outward[k.sideAt(btAtan2(c.x(), c.z()))];
    const btVector3 t(n.z(), 0, -n.x());
    const btVector3 p(c.x(), 0, c.z());
    const btScalar out = p.dot(n), along = p.dot(t);
    const btScalar toSide = k.toSide, halfSide = k.halfSide;
    auto onSide = [&](btScalar r) {
        return n * (r * toSide) + t * btClamped(along, -r * halfSide, r * halfSide);
    };

    // Horizontally (see slabContact).
    btVector3 q, away;
    btScalar gap;
    if (out > k.radius * toSide) {
        q = onSide(k.radius);
        gap = (p - q).length();
        away = gap > SIMD_EPSILON ? (p - q) / gap : n;
    } else if (out < k.innerRadius * toSide) { // in the hole
        gap = k.innerRadius * toSide - out;
        q = p + n * gap;
        away = -n;
    } else { // over the section: out through the outer wall, or into the hole if nearer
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
    return slabContact(u, k.halfHeight, q, away, gap);
}

// Any placement against a box, as against a prism of four sides (its
// margin's rounding of the edges left out).
std::optional<FloorContact> onBox(const btCollisionShape& shape, const Upright& u) {
    const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
    const btVector3& c = u.centre;
    const btVector3 p(c.x(), 0, c.z());
    const btVector3 q(btClamped(c.x(), -half.x(), half.x()), 0, btClamped(c.z(), -half.z(), half.z()));
    if (!(q == p)) {
        const btScalar gap = (p - q).length();
        return slabContact(u, half.y(), q, (p - q) / gap, gap);
    }
    // Over the section: out through the nearest wall.
    const btScalar toX = half.x() - btFabs(c.x()), toZ = half.z() - btFabs(c.z());
    const btVector3 away =
        toX <= toZ ? btVector3(c.x() < 0 ? -1 : 1, 0, 0) : btVector3(0, 0, c.z() < 0 ? -1 : 1);
    const btScalar gap = -btMin(toX, toZ);
    return slabContact(u, half.y(), p - away * gap, away, gap);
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

        const btVector3 axis = tf.getBasis().transpose() * tc.getBasis().getColumn(capsule->getUpAxis());
        std::optional<FloorContact> contact;
        if (btFabs(axis.y()) >= btScalar(0.9999))
            contact = closed_(*floorWrap->getCollisionShape(),
                              {tf.invXform(tc.getOrigin()), capsule->getRadius(), capsule->getHalfHeight()});
        if (!contact) {
            general(w0, w1, info, result);
            return;
        }
        dropGeneral();
        if (!manifold_)
            manifold_ = m_dispatcher->getNewManifold(w0->getCollisionObject(), w1->getCollisionObject());
        result->setPersistentManifold(manifold_);
        if (contact->distance < manifold_->getContactBreakingThreshold()) {
            const btVector3 n = tf.getBasis() * contact->normal;
            const btVector3 p = tf * contact->point;
            // Bullet wants the normal on the second body and a point on it.
            if (capsuleFirst)
                result->addContactPoint(n, p, contact->distance);
            else
                result->addContactPoint(-n, p + n * contact->distance, contact->distance);
        }
        result->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& out) override {
        if (manifold_) out.push_back(manifold_);
        if (generalAlgorithm_) generalAlgorithm_->getAllContactManifolds(out);
    }

    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithmCreateFunc* general = nullptr; // Bullet's, for the same order of shapes
        ClosedForm closed = nullptr;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* a,
                                                       const btCollisionObjectWrapper* b) override {
            void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(UprightCapsuleContact));
            return new (memory) UprightCapsuleContact(ci, a, b, general, closed);
        }
    };

  private:
    void general(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                 const btDispatcherInfo& info, btManifoldResult* result) {
        if (manifold_) manifold_->clearManifold();
        if (!generalAlgorithm_) {
            btCollisionAlgorithmConstructionInfo ci(m_dispatcher, 1);
            ci.m_manifold = nullptr; // that constructor leaves it unset
            generalAlgorithm_ = general_->CreateCollisionAlgorithm(ci, w0, w1);
        }
        generalAlgorithm_->processCollision(w0, w1, info, result);
    }
    void dropGeneral() {
        if (!generalAlgorithm_) return;
        generalAlgorithm_->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(generalAlgorithm_);
        generalAlgorithm_ = nullptr;
    }

    btCollisionAlgorithmCreateFunc* general_;
    ClosedForm closed_;
    btCollisionAlgorithm* generalAlgorithm_ = nullptr;
    btPersistentManifold* manifold_ = nullptr;
};

std::unique_ptr<btTriangleMesh> trianglesOf(const MeshData& mesh, Vec3 scale) {
    auto triangles = std::make_unique<btTriangleMesh>();
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
        triangles->addTriangle(bt(scaled(mesh.positions[mesh.indices[i]], scale)),
                               bt(scaled(mesh.positions[mesh.indices[i + 1]], scale)),
                               bt(scaled(mesh.positions[mesh.indices[i + 2]], scale)));
    return triangles;
}

std::unique_ptr<btConvexHullShape> hullOf(const MeshData& mesh, Vec3 scale) {
    auto hull = std::make_unique<btConvexHullShape>();
    for (Vec3 p : mesh.positions)
        hull->addPoint(bt(scaled(p, scale)), false);
    hull->recalcLocalAabb();
    hull->optimizeConvexHull();
    return hull;
}

// Whether a sphere, or a capsule standing parallel to the cylinder, touches
// it; nothing for other shapes. In the cylinder's frame the distance splits
// into a radial and a vertical gap.
std::optional<bool> cylinderReach(const btConvexShape* a, const btTransform& ta,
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
    const float dr = std::max(0.0f, radial - static_cast<float>(half.x()));
    const float dy =
        std::max(0.0f, std::abs(static_cast<float>(centre.y())) - halfSpan - static_cast<float>(half.y()));
    const float reach = radius + kTouch;
    return dr * dr + dy * dy <= reach * reach;
}

} // namespace

void buildShape(Collider& c, bool asHull) {
    auto& ci = c.impl();
    const Vec3 s = absolute(c.node().worldScale());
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
        shape = std::make_unique<btCapsuleShape>(r, std::max(0.0f, c.height * s.y - 2 * r));
        break;
    }
    case ColliderShape::Cylinder:
        shape = std::make_unique<btCylinderShape>(
            btVector3(c.radius * across, c.height * s.y / 2, c.radius * across));
        break;
    case ColliderShape::Prism:
        shape = std::make_unique<PrismShape>(
            Column(std::max(c.sides, 3), c.radius * across, 0, c.height * s.y / 2));
        break;
    case ColliderShape::Ring: {
        const Column column{std::max(c.sides, 3), c.radius * across, c.innerRadius * across,
                            c.height * s.y / 2};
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
            throw std::runtime_error("collider on \"" + c.node().name() + "\": its mesh has no triangles");
        if (c.shape == ColliderShape::Mesh && !asHull) {
            ci.triangles = trianglesOf(mesh, s);
            shape = std::make_unique<btBvhTriangleMeshShape>(ci.triangles.get(), true);
        } else {
            shape = hullOf(mesh, s);
        }
        break;
    }
    }
    shape->setUserPointer(&c);
    ci.builtAsHull = asHull;
    if (ci.object) ci.object->setCollisionShape(shape.get());
    ci.shape = std::move(shape);
}

void addFloorContacts(btDefaultCollisionConfiguration& config, btCollisionDispatcher& dispatcher,
                      std::vector<std::unique_ptr<btCollisionAlgorithmCreateFunc>>& keep) {
    // Convex hulls and meshes have a closed form when they are prisms and rings.
    const std::pair<int, UprightCapsuleContact::ClosedForm> floors[] = {
        {CYLINDER_SHAPE_PROXYTYPE, onCylinder},
        {BOX_SHAPE_PROXYTYPE, onBox},
        {CONVEX_HULL_SHAPE_PROXYTYPE, onColumn},
        {TRIANGLE_MESH_SHAPE_PROXYTYPE, onColumn}};
    const int capsule = CAPSULE_SHAPE_PROXYTYPE;
    for (const auto& [floor, closed] : floors)
        for (const auto& [a, b] : {std::pair{capsule, floor}, std::pair{floor, capsule}}) {
            auto f = std::make_unique<UprightCapsuleContact::CreateFunc>();
            f->general = config.getCollisionAlgorithmCreateFunc(a, b);
            f->closed = closed;
            dispatcher.registerCollisionCreateFunc(a, b, f.get());
            keep.push_back(std::move(f));
        }
}

bool overlaps(const btConvexShape* a, const btTransform& ta, const btConvexShape* b, const btTransform& tb) {
    // Spheres against spheres and capsules, the common case, in closed form.
    if (b->getShapeType() == SPHERE_SHAPE_PROXYTYPE && a->getShapeType() != SPHERE_SHAPE_PROXYTYPE)
        return overlaps(b, tb, a, ta);
    if (a->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        const float r = static_cast<const btSphereShape*>(a)->getRadius() + kTouch;
        if (b->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
            const float reach = r + static_cast<const btSphereShape*>(b)->getRadius();
            return ta.getOrigin().distance2(tb.getOrigin()) <= reach * reach;
        }
        if (b->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
            const auto* capsule = static_cast<const btCapsuleShape*>(b);
            const btVector3 axis = tb.getBasis().getColumn(capsule->getUpAxis()) * capsule->getHalfHeight();
            const btVector3 from = tb.getOrigin() - axis;
            const btVector3 d = ta.getOrigin() - from;
            const btScalar t = btClamped(d.dot(axis * 2) / (axis * 2).length2(), btScalar(0), btScalar(1));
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
    if (!btGjkEpaSolver2::Distance(a, ta, b, tb, tb.getOrigin() - ta.getOrigin(), result)) return true;
    return result.distance <= a->getMargin() + b->getMargin() + kTouch;
}

std::optional<bool> columnReach(const btConvexShape& a, const btTransform& ta, const btCollisionShape& b,
                                const btTransform& tb) {
    if (!columnOf(b)) return std::nullopt;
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
    return onColumn(b, u)->distance <= kTouch;
}
