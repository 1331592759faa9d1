#include "platform/render/PosedMesh.h"

#include "platform/render/GlState.h"

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>

namespace {
struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 part; // which part, of how many
};
} // namespace

PosedMesh::PosedMesh(const std::vector<const MeshData*>& parts) {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        const MeshData& data = *parts[part];
        const auto base = static_cast<std::uint32_t>(vertices.size());
        for (std::size_t i = 0; i < data.positions.size(); ++i) {
            const Vec3 p = data.positions[i], n = data.normals[i];
            vertices.push_back({{p.x, p.y, p.z},
                                {n.x, n.y, n.z},
                                {static_cast<float>(part), static_cast<float>(parts.size())}});
        }
        for (const std::uint32_t index : data.indices)
            indices.push_back(base + index);
    }
    count_ = static_cast<GLsizei>(indices.size());
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    gl::bindVertexArray(vao_);
    gl::bindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, part)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    gl::bindVertexArray(0);
}

PosedMesh::~PosedMesh() {
    gl::deleteBuffer(vbo_);
    gl::deleteBuffer(ibo_);
    gl::deleteVertexArray(vao_);
}

void PosedMesh::draw(int models) const {
    if (count_ == 0) return;
    gl::bindVertexArray(vao_);
    glDrawElementsInstanced(GL_TRIANGLES, count_, GL_UNSIGNED_INT, nullptr, models);
}
