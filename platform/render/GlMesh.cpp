/*
 * Copies a mesh's positions and normals into the shared store, measuring its bounds on the way,
 * and gives the place back on destruction. The store must outlive the mesh, and data needs one
 * normal per position.
 */
#include "platform/render/GlMesh.h"

#include <vector>

GlMesh::GlMesh(const MeshData& data, MeshStore& store) : store_(store) {
    // Starts from a real vertex, since starting from zero would stretch the bounds to the origin;
    // an empty mesh keeps zero bounds.
    if (!data.positions.empty())
        low_ = high_ = {data.positions[0].x, data.positions[0].y, data.positions[0].z};
    std::vector<MeshStore::Vertex> vertices;
    vertices.reserve(data.positions.size());
    for (std::size_t i = 0; i < data.positions.size(); ++i) {
        const Vec3 p = data.positions[i], n = data.normals[i];
        low_ = glm::min(low_, glm::vec3(p.x, p.y, p.z));
        high_ = glm::max(high_, glm::vec3(p.x, p.y, p.z));
        vertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {0, 0}});
    }
    place_ = store_.add(vertices, data.indices);
}

GlMesh::~GlMesh() {
    store_.remove(place_);
}
