/*
 * Turns a few numbers, such as radius, height and segment count, into triangle meshes, and exposes
 * them as a scene component. The make functions each fill a local Builder, whose shared vertex
 * arrays are addressed by index, and hand back its data. Vertices must go in before the triangles
 * that name them, and callers count on consecutive calls giving consecutive indices. Shape picks
 * the generator by name, checks its fields when declared, and keeps the first mesh it builds.
 */
#include "platform/Mesh.h"

#include "platform/FloatMath.h"
#include "platform/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr float kPi = 3.14159265358979f;

// Appends vertices and triangles; each triangle is wound so that it faces the
// way its first vertex's normal points.
struct Builder {
    MeshData data;

    // Positions and normals grow together, so one index serves both. disc(), wall() and makeBox()
    // keep only the first index of a group and reach the rest by adding to it, so the order of
    // vertex() calls matters.
    std::uint32_t vertex(Vec3 p, Vec3 n) {
        data.positions.push_back(p);
        data.normals.push_back(n);
        return static_cast<std::uint32_t>(data.positions.size() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Vec3 pa = data.positions[a];
        const Vec3 face = cross(data.positions[b] - pa, data.positions[c] - pa);
        // The cross product is twice the triangle's area in length, so this drops slivers and
        // collapsed triangles. The generators lean on it: sphere poles, a sphere's middle strip
        // and a ring's inner wall at radius 0 all produce triangles without area.
        if (face.sqrLength() < 1e-12f) return;
        const Vec3 n = data.normals[a] + data.normals[b] + data.normals[c];
        // The sum of the three normals decides the winding, so callers may pass corners in either
        // direction.
        if (dot(face, n) < 0) std::swap(b, c);
        data.indices.insert(data.indices.end(), {a, b, c});
    }
    // The corners must follow the outline, since the split runs along the diagonal from a to c.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }
    // A flat disc at height y, facing up or down.
    void disc(float inner, float outer, float y, int segments, bool up) {
        const Vec3 n = up ? Vec3::up() : -Vec3::up();
        // With no hole the disc is a fan around this vertex; with one, the 0 is just a filler that
        // no triangle uses.
        const std::uint32_t centre = inner <= 0 ? vertex({0, y, 0}, n) : 0;
        std::uint32_t first = 0;
        // Runs one step past the last segment, so the closing vertex repeats the first position
        // under its own index. Four segments make five rim vertices and four fan triangles, or
        // eight triangles with a hole.
        for (int i = 0; i <= segments; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
            const float s = sine(a), c = cosine(a);
            const std::uint32_t o = vertex({s * outer, y, c * outer}, n);
            if (inner > 0) vertex({s * inner, y, c * inner}, n);
            if (i > 0) {
                if (inner > 0)
                    quad(first, o, o + 1, first + 1);
                else
                    triangle(centre, first, o);
            }
            // Holds the previous step's outer vertex; with a hole, its inner partner is the next
            // index.
            first = o;
        }
    }
    // A wall around the y axis between two heights, normals outward (or inward).
    void wall(float radius, float y0, float y1, int segments, bool outward) {
        std::uint32_t prev = 0;
        for (int i = 0; i <= segments; ++i) {
            const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
            // Only the normal flips for an inward wall; triangle() then turns the winding to
            // match.
            const Vec3 n = Vec3{sine(a), 0, cosine(a)} * (outward ? 1.0f : -1.0f);
            const Vec3 r{sine(a) * radius, 0, cosine(a) * radius};
            const std::uint32_t lo = vertex({r.x, y0, r.z}, n);
            vertex({r.x, y1, r.z}, n);
            if (i > 0) quad(prev, lo, lo + 1, prev + 1);
            prev = lo;
        }
    }
};

// Fewer than three segments enclose no area, and zero would divide by zero in the angle steps.
int atLeast(int value, int least) {
    return std::max(value, least);
}

} // namespace

MeshData makeBox(Vec3 size) {
    Builder b;
    const Vec3 h = size * 0.5f;
    const Vec3 axes[3] = {Vec3::right(), Vec3::up(), Vec3::forward()};
    for (int a = 0; a < 3; ++a)
        for (float sign : {1.0f, -1.0f}) {
            const Vec3 n = axes[a] * sign;
            const Vec3 u = axes[(a + 1) % 3];
            const Vec3 v = axes[(a + 2) % 3];
            // Works on a cube from -1 to 1 and scales by the half size afterwards. For size (2, 4,
            // 6) the first corner of the +x face is (1, -1, -1), which becomes (1, -2, -3). Each
            // face adds its own four vertices, which keeps the edges hard.
            auto corner = [&](float su, float sv) {
                const Vec3 p = n + u * su + v * sv;
                return b.vertex({p.x * h.x, p.y * h.y, p.z * h.z}, n);
            };
            const std::uint32_t i0 = corner(-1, -1);
            corner(1, -1);
            corner(1, 1);
            corner(-1, 1);
            b.quad(i0, i0 + 1, i0 + 2, i0 + 3);
        }
    return b.data;
}

// The wall and the caps share no vertices, because at the rim their normals differ by a right
// angle.
MeshData makeCylinder(float radius, float height, int segments) {
    segments = atLeast(segments, 3);
    Builder b;
    b.wall(radius, -height / 2, height / 2, segments, true);
    b.disc(0, radius, height / 2, segments, true);
    b.disc(0, radius, -height / 2, segments, false);
    return b.data;
}

MeshData makeRing(float innerRadius, float outerRadius, float height, int segments) {
    segments = atLeast(segments, 3);
    Builder b;
    b.wall(outerRadius, -height / 2, height / 2, segments, true);
    b.wall(innerRadius, -height / 2, height / 2, segments, false);
    b.disc(innerRadius, outerRadius, height / 2, segments, true);
    b.disc(innerRadius, outerRadius, -height / 2, segments, false);
    return b.data;
}

MeshData makeCone(float radius, float height, int segments) {
    segments = atLeast(segments, 3);
    Builder b;
    const float slant = std::sqrt(radius * radius + height * height);
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const float a1 = 2 * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
        const float am = (a0 + a1) / 2;
        // Unit normal perpendicular to the slope. With radius 3 and height 4 the slant is 5, so it
        // points 0.8 outward and 0.6 up.
        auto normal = [&](float a) {
            return Vec3{sine(a) * height / slant, radius / slant, cosine(a) * height / slant};
        };
        const std::uint32_t p0 = b.vertex({sine(a0) * radius, 0, cosine(a0) * radius}, normal(a0));
        const std::uint32_t p1 = b.vertex({sine(a1) * radius, 0, cosine(a1) * radius}, normal(a1));
        // The tip is repeated for each segment, as no single normal would suit all sides; each
        // copy takes the angle midway between its two base vertices.
        const std::uint32_t tip = b.vertex({0, height, 0}, normal(am));
        b.triangle(tip, p0, p1);
    }
    b.disc(0, radius, 0, segments, false);
    return b.data;
}

// A sphere cut at its equator, the halves `straight` apart: rows of vertices
// from the top pole down; the equator row is doubled.
static MeshData makeRound(int rows, int segments, float radius, float straight) {
    Builder b;
    // Needs an even row count, otherwise the cut would miss the equator; both callers round down
    // to one.
    const int half = rows / 2;
    std::vector<std::uint32_t> rowStart;
    auto row = [&](float phi, float yShift) {
        rowStart.push_back(static_cast<std::uint32_t>(b.data.positions.size()));
        for (int j = 0; j <= segments; ++j) {
            const float a = 2 * kPi * static_cast<float>(j) / static_cast<float>(segments);
            const Vec3 n{sine(phi) * sine(a), cosine(phi), sine(phi) * cosine(a)};
            b.vertex(Vec3{n.x * radius, n.y * radius + yShift, n.z * radius}, n);
        }
    };
    for (int i = 0; i <= half; ++i)
        row(kPi * static_cast<float>(i) / static_cast<float>(rows), straight / 2);
    // Starts at `half` again, so the equator appears once shifted up and once down. Four rows give
    // six vertex rows, and the strip between the two equators is the capsule's straight wall. When
    // `straight` is 0 that strip has no area and triangle() drops it.
    for (int i = half; i <= rows; ++i)
        row(kPi * static_cast<float>(i) / static_cast<float>(rows), -straight / 2);
    for (std::size_t r = 0; r + 1 < rowStart.size(); ++r)
        for (int j = 0; j < segments; ++j) {
            const std::uint32_t a = rowStart[r] + j, c = rowStart[r + 1] + j;
            b.quad(a, a + 1, c + 1, c);
        }
    return b.data;
}

// Seven rings become six, and anything below two becomes two.
MeshData makeSphere(float radius, int rings, int segments) {
    return makeRound(atLeast(rings, 2) / 2 * 2, atLeast(segments, 3), radius, 0);
}

MeshData makeCapsule(float radius, float height, int segments) {
    segments = atLeast(segments, 3);
    // Height includes both round ends: height 2 with radius 0.5 leaves a straight part of 1. A
    // height below the diameter is clamped to 0 and gives a plain sphere.
    return makeRound(atLeast(segments / 2, 4) / 2 * 2, segments, radius, std::max(0.0f, height - 2 * radius));
}

MeshData makePlane(float width, float depth) {
    Builder b;
    const float x = width / 2, z = depth / 2;
    const std::uint32_t i0 = b.vertex({-x, 0, -z}, Vec3::up());
    b.vertex({-x, 0, z}, Vec3::up());
    b.vertex({x, 0, z}, Vec3::up());
    b.vertex({x, 0, -z}, Vec3::up());
    b.quad(i0, i0 + 1, i0 + 2, i0 + 3);
    return b.data;
}

const MeshData& Shape::mesh() const {
    // Later changes to the fields do not reach a mesh already built. The flag is set after the
    // build, so a build that throws is tried again on the next call.
    if (!built_) mesh_ = build(segments);
    built_ = true;
    return mesh_;
}

bool Shape::round() const {
    return shape != "box" && shape != "plane";
}

// Leaves the cached mesh alone. Box and plane ignore the segment count, and an unknown name gives
// an empty mesh.
MeshData Shape::build(int roundSegments) const {
    if (shape == "cylinder") return makeCylinder(radius, height, roundSegments);
    if (shape == "ring") return makeRing(innerRadius, radius, height, roundSegments);
    if (shape == "cone") return makeCone(radius, height, roundSegments);
    if (shape == "sphere") return makeSphere(radius, roundSegments / 2, roundSegments);
    if (shape == "capsule") return makeCapsule(radius, height, roundSegments);
    if (shape == "plane") return makePlane(size.x, size.z);
    if (shape == "box") return makeBox(size);
    return {};
}

void Shape::declare(Fields<Shape>& f) {
    f.field("shape", &Shape::shape)
        .field("size", &Shape::size, {0, 10000})
        .field("radius", &Shape::radius, {0, 10000})
        .field("innerRadius", &Shape::innerRadius, {0, 10000})
        .field("height", &Shape::height, {0, 10000})
        .field("segments", &Shape::segments, {3, 1024})
        .check([](const Shape& m, LoadContext& ctx, const std::string& path) {
            // These names must match the ones build() compares against; a new shape also needs its
            // place in the message and the triangle count below.
            static const std::set<std::string> shapes{"box",    "cylinder", "ring", "cone",
                                                      "sphere", "capsule",  "plane"};
            if (!shapes.count(m.shape))
                ctx.fail(path + "/shape",
                         "unknown mesh shape \"" + m.shape +
                             "\" (one of: box, capsule, cone, cylinder, plane, ring, sphere)");
            // Equal radii fail too, as the ring would have no thickness. Other shapes are exempt,
            // so a sphere of radius 0.1 may keep the default innerRadius of 0.25.
            if (m.shape == "ring" && !(m.innerRadius < m.radius))
                ctx.fail(path + "/innerRadius", "a ring's innerRadius must be below its radius");
            // At most: a sphere or a capsule is segments by segments, the others a few rows round.
            const double s = m.segments;
            // The factor 8 comes from the ring: two walls and two holed discs of two triangles per
            // segment each, so 256 for 32 segments. A cylinder needs half of that. The 12 is a
            // box's six faces of two triangles.
            ctx.countTriangles(m.shape == "sphere" || m.shape == "capsule" ? 2 * s * s
                               : m.round()                                 ? 8 * s
                                                                           : 12,
                               path + "/segments");
        });
}

void registerMeshParts() {
    ComponentRegistry::add<Shape>("Shape");
}
