#pragma once
// Geometry generated in code: shared by drawing, mesh colliders and the
// navigation mesh bake. Left-handed, y up; triangles wind clockwise seen
// from the side their normal points to, so the outward normal of a triangle
// (a, b, c) is cross(b - a, c - a). Every vertex carries its normal; flat
// faces and caps get their own vertices.
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/SceneFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct MeshData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<std::uint32_t> indices;
};

// Centred on the origin unless said otherwise.
MeshData makeBox(Vec3 size);
MeshData makeCylinder(float radius, float height, int segments); // axis y
MeshData makeRing(float innerRadius, float outerRadius, float height, int segments);
MeshData makeCone(float radius, float height, int segments); // base at y = 0
MeshData makeSphere(float radius, int rings, int segments);
MeshData makeCapsule(float radius, float height, int segments); // total height, axis y
MeshData makePlane(float width, float depth);                   // at y = 0, facing up

// The shape of a node's mesh, from the scene file: "box" (size), "cylinder"
// (radius, height), "ring" (innerRadius, radius, height), "cone", "sphere",
// "capsule" (radius, height), "plane" (size x and z).
class Shape final : public Component {
  public:
    std::string shape = "box";
    Vec3 size = Vec3::one();
    float radius = 0.5f;
    float innerRadius = 0.25f;
    float height = 1;
    int segments = 32;

    // Built on first use; local space of the node.
    const MeshData& mesh() const;
    // Whether the shape is made of `segments` round its axis (all but box and plane).
    bool round() const;
    // The shape built with `roundSegments` in place of `segments`.
    MeshData build(int roundSegments) const;

    static void declare(Fields<Shape>& f);

  private:
    mutable MeshData mesh_;
    mutable bool built_ = false;
};

// Adds Shape to the component registry.
void registerMeshParts();
