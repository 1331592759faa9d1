#pragma once
// Mesh data uploaded once: positions and normals, indexed triangles, kept in
// the renderer's mesh store.
#include "platform/Mesh.h"

#include "platform/render/MeshStore.h"

#include <glm/glm.hpp>

class GlMesh {
  public:
    GlMesh(const MeshData& data, MeshStore& store);
    ~GlMesh();
    GlMesh(const GlMesh&) = delete;
    GlMesh& operator=(const GlMesh&) = delete;

    bool empty() const { return place_.indices == 0; }
    // Bounds of the positions, in the mesh's own space.
    glm::vec3 low() const { return low_; }
    glm::vec3 high() const { return high_; }

    const MeshStore::Place& place() const { return place_; }

  private:
    MeshStore& store_;
    MeshStore::Place place_;
    glm::vec3 low_{0}, high_{0};
};
