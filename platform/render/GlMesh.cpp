#include "platform/render/GlMesh.h"

#include "platform/render/GlState.h"

#include <algorithm>

GlMesh::GlMesh(const MeshData& data) : count_(static_cast<GLsizei>(data.indices.size())) {
    if (!data.positions.empty())
        low_ = high_ = {data.positions[0].x, data.positions[0].y, data.positions[0].z};
    for (const Vec3 p : data.positions) {
        low_ = glm::min(low_, glm::vec3(p.x, p.y, p.z));
        high_ = glm::max(high_, glm::vec3(p.x, p.y, p.z));
    }
    glGenVertexArrays(1, &vao_);
    glGenBuffers(3, buffers_);
    gl::bindVertexArray(vao_);
    gl::bindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    glBufferData(GL_ARRAY_BUFFER, data.positions.size() * sizeof(Vec3), data.positions.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
    gl::bindBuffer(GL_ARRAY_BUFFER, buffers_[1]);
    glBufferData(GL_ARRAY_BUFFER, data.normals.size() * sizeof(Vec3), data.normals.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, data.indices.size() * sizeof(std::uint32_t), data.indices.data(),
                 GL_STATIC_DRAW);
    gl::bindVertexArray(0);
}

GlMesh::~GlMesh() {
    for (const GLuint buffer : buffers_)
        gl::deleteBuffer(buffer);
    gl::deleteVertexArray(vao_);
}

void GlMesh::draw(int instances) const {
    if (count_ == 0) return;
    gl::bindVertexArray(vao_);
    glDrawElementsInstanced(GL_TRIANGLES, count_, GL_UNSIGNED_INT, nullptr, instances);
}
