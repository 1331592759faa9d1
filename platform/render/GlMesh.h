#pragma once
// Mesh data uploaded once: positions and normals, indexed triangles.
#include "platform/Mesh.h"

#include "platform/render/Gl.h"

#include <glm/glm.hpp>

class GlMesh {
  public:
    explicit GlMesh(const MeshData& data);
    ~GlMesh();
    GlMesh(const GlMesh&) = delete;
    GlMesh& operator=(const GlMesh&) = delete;

    // Draws `instances` copies; the shader tells them apart by gl_InstanceID.
    void draw(int instances = 1) const;
    bool empty() const { return count_ == 0; }
    // Bounds of the positions, in the mesh's own space.
    glm::vec3 low() const { return low_; }
    glm::vec3 high() const { return high_; }

  private:
    GLuint vao_ = 0;
    GLuint buffers_[3] = {};
    GLsizei count_ = 0;
    glm::vec3 low_{0}, high_{0};
};
