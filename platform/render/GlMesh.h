#pragma once
// Mesh data uploaded once: positions and normals, indexed triangles.
#include "platform/Mesh.h"

#include "platform/render/Gl.h"

class GlMesh {
  public:
    explicit GlMesh(const MeshData& data);
    ~GlMesh();
    GlMesh(const GlMesh&) = delete;
    GlMesh& operator=(const GlMesh&) = delete;

    void draw() const;
    bool empty() const { return count_ == 0; }

  private:
    GLuint vao_ = 0;
    GLuint buffers_[3] = {};
    GLsizei count_ = 0;
};
