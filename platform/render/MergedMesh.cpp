/*
 * Bakes a list of items into one world-space triangle list and draws it with a single call.
 * build() transforms each item's vertices on the CPU, uploads them and sets count_, which draw()
 * and empty() rely on. Buffers and attribute layout are made once in the constructor, so a GL
 * context must be current by then.
 */
#include "platform/render/MergedMesh.h"

#include "platform/Mesh.h"

#include <cstddef>

MergedMesh::MergedMesh() {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The vertex array records this index buffer, so build() and draw() get it back by binding
    // vao_ alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
    glBindVertexArray(0);
}

MergedMesh::~MergedMesh() {
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ibo_);
    glDeleteVertexArrays(1, &vao_);
}

void MergedMesh::build(const std::vector<const DrawItem*>& items) {
    vertices_.clear();
    indices_.clear();
    for (const DrawItem* item : items) {
        const MeshData& data = *item->data;
        // The inverse transpose keeps normals perpendicular to their surface when the model scales
        // its axes unequally.
        const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(item->model)));
        const glm::vec4 color(item->color.r, item->color.g, item->color.b, item->emission);
        // Each mesh counts its indices from 0: after an item of 24 vertices, the next one's index
        // 0 becomes 24.
        const auto base = static_cast<std::uint32_t>(vertices_.size());
        for (std::size_t i = 0; i < data.positions.size(); ++i) {
            const Vec3 p = data.positions[i], n = data.normals[i];
            vertices_.push_back({glm::vec3(item->model * glm::vec4(p.x, p.y, p.z, 1)),
                                 glm::normalize(normalMatrix * glm::vec3(n.x, n.y, n.z)), color});
        }
        for (const std::uint32_t index : data.indices)
            indices_.push_back(base + index);
    }
    count_ = static_cast<GLsizei>(indices_.size());
    // With nothing to draw the buffers keep their old contents, and a count of 0 makes draw() skip
    // them.
    if (count_ == 0) return;
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Room grows to twice the need: 1,000 vertices reserve 2,000, and later builds up to that size
    // only refill the buffer.
    if (vertices_.size() > vertexCapacity_) {
        vertexCapacity_ = vertices_.size() * 2;
        glBufferData(GL_ARRAY_BUFFER, vertexCapacity_ * sizeof(Vertex), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, vertices_.size() * sizeof(Vertex), vertices_.data());
    if (indices_.size() > indexCapacity_) {
        indexCapacity_ = indices_.size() * 2;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexCapacity_ * sizeof(std::uint32_t), nullptr,
                     GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indices_.size() * sizeof(std::uint32_t), indices_.data());
    glBindVertexArray(0);
}

void MergedMesh::draw() const {
    if (count_ == 0) return;
    glBindVertexArray(vao_);
    glDrawElements(GL_TRIANGLES, count_, GL_UNSIGNED_INT, nullptr);
}
