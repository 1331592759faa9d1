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

    // One draw of a run of them: `instances` copies of the mesh kept at `place`.
    struct Draw {
        const Place* place;
        int instances;
    };

    MeshStore();
    ~MeshStore();
    MeshStore(const MeshStore&) = delete;
    MeshStore& operator=(const MeshStore&) = delete;

    // Keeps the triangles; `indices` count from the mesh's first vertex.
    Place add(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices);
    void remove(const Place& place);
    // Draws `instances` copies of the mesh.
    void draw(const Place& place, int instances) const;
    // Whether the store sends a run of draws as one call, where a vertex
    // shader tells them apart by gl_DrawID; else one call a draw.
    bool drawsTogether() const { return together_; }
    // Draws in order, all of one buffer and none empty.
    void draw(std::span<const Draw> draws) const;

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
    bool together_ = false;
    // The run's counts, first indices and instances, as the one call takes them.
    mutable std::vector<GLsizei> counts_, instances_;
    mutable std::vector<const void*> offsets_;
};
