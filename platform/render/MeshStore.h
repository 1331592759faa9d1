#pragma once
// Static meshes kept together: their vertices in a few large buffers of one
// layout, each with its vertex array, so that draws of different meshes
// bind the same array, which a frame then binds once or twice in place of
// once a mesh. A mesh takes a stretch of a buffer and gives it back when it
// goes; a buffer is made whenever none has room.
#include "platform/render/Gl.h"

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class MeshStore {
  public:
    struct Vertex {
        glm::vec3 position;
        glm::vec3 normal;
        glm::vec2 part; // posed meshes: which part, of how many; 0 for the others
    };
    // Where a mesh is kept.
    struct Place {
        std::size_t buffer = 0;
        std::size_t firstVertex = 0, vertices = 0;
        std::size_t firstIndex = 0, indices = 0;
    };

    MeshStore() = default;
    ~MeshStore();
    MeshStore(const MeshStore&) = delete;
    MeshStore& operator=(const MeshStore&) = delete;

    // Keeps the triangles; `indices` count from the mesh's first vertex.
    Place add(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices);
    void remove(const Place& place);
    // Draws `instances` copies of the mesh.
    void draw(const Place& place, int instances) const;

  private:
    // Free stretches of a buffer, in order: [start, start + length).
    struct Free {
        std::size_t start, length;
    };
    struct Buffer {
        GLuint vertexArray = 0, vertices = 0, indices = 0;
        std::vector<Free> freeVertices, freeIndices;
    };
    static bool take(std::vector<Free>& free, std::size_t length, std::size_t& start);
    static void give(std::vector<Free>& free, std::size_t start, std::size_t length);
    Buffer& makeBuffer(std::size_t vertices, std::size_t indices);

    std::vector<Buffer> buffers_;
};
