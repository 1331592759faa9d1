/*
 * Joins a model's parts into one mesh held by the store for as long as this object lives; the
 * store is kept by reference and must outlive it.
 */
#include "platform/render/PosedMesh.h"

#include <cstdint>

PosedMesh::PosedMesh(const std::vector<const MeshData*>& parts, MeshStore& store) : store_(store) {
    std::vector<MeshStore::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        const MeshData& data = *parts[part];
        const auto base = static_cast<std::uint32_t>(vertices.size());
        for (std::size_t i = 0; i < data.positions.size(); ++i) {
            const Vec3 p = data.positions[i], n = data.normals[i];
            // Positions stay in the part's own space, to be posed when drawn. Each vertex of the
            // third of five parts carries (2, 5).
            vertices.push_back({{p.x, p.y, p.z},
                                {n.x, n.y, n.z},
                                {static_cast<float>(part), static_cast<float>(parts.size())}});
        }
        for (const std::uint32_t index : data.indices)
            indices.push_back(base + index);
    }
    place_ = store_.add(vertices, indices);
}

PosedMesh::~PosedMesh() {
    store_.remove(place_);
}
