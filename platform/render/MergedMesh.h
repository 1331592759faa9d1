#pragma once
// Many small opaque parts (the built-in models' pieces) placed on the CPU
// into one buffer, so a frame draws them all in one call per pass.
#include "platform/render/DrawItem.h"

#include "platform/render/Gl.h"

#include <vector>

class MergedMesh {
  public:
    MergedMesh();
    ~MergedMesh();
    MergedMesh(const MergedMesh&) = delete;
    MergedMesh& operator=(const MergedMesh&) = delete;

    // Items must carry their mesh data; colour and emission become vertex data.
    void build(const std::vector<const DrawItem*>& items);
    void draw() const;
    bool empty() const { return count_ == 0; }

  private:
    struct Vertex {
        glm::vec3 position;
        glm::vec3 normal;
        glm::vec4 color; // rgb, emission in a
    };
    std::vector<Vertex> vertices_;
    std::vector<std::uint32_t> indices_;
    GLuint vao_ = 0, vbo_ = 0, ibo_ = 0;
    std::size_t vertexCapacity_ = 0, indexCapacity_ = 0;
    GLsizei count_ = 0;
};
