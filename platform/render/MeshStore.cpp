/*
 * Shares a few large vertex and index buffers among many meshes. add() finds the first buffer with
 * room for both the vertices and the indices, shifts the indices to their new position and
 * uploads; the Place it returns is what draw() and remove() work from. Each buffer's free
 * stretches are lists sorted by start, cut by take() and merged again by give(). Removing a mesh
 * changes these lists alone: its bytes stay in the buffer until another mesh overwrites them.
 */
#include "platform/render/MeshStore.h"

#include "platform/render/GlState.h"

#include <algorithm>

#ifdef __EMSCRIPTEN__
#include <emscripten/html5_webgl.h>
#include <webgl/webgl1_ext.h>
#endif

namespace {
// A buffer's room: every shape of an arena and the models' parts, with a
// quarter to spare (the largest arena needs 18,200 vertices and 62,800
// indices). On a software rasteriser a buffer is kept in the game's memory,
// so it is no larger than that.
constexpr std::size_t kBufferVertices = 3 << 13, kBufferIndices = 5 << 14;
} // namespace

// The desktop sends each draw on its own: there a call costs little beside its
// drawing, and gl_DrawID needs more than OpenGL 3.3.
MeshStore::MeshStore() {
#ifdef __EMSCRIPTEN__
    // The answer holds for the context current now, so that context must exist before the store is
    // made.
    together_ = emscripten_webgl_enable_WEBGL_multi_draw(emscripten_webgl_get_current_context());
#endif
}

MeshStore::~MeshStore() {
    for (const Buffer& b : buffers_) {
        gl::deleteBuffer(b.vertices);
        gl::deleteBuffer(b.indices);
        gl::deleteVertexArray(b.vertexArray);
    }
}

// First fit.
bool MeshStore::take(std::vector<Free>& free, std::size_t length, std::size_t& start) {
    // Cutting from the front keeps the list sorted: taking 30 from the stretch at 0 of length 100
    // returns start 0 and leaves 70 at 30.
    const auto it = std::find_if(free.begin(), free.end(), [&](const Free& f) { return f.length >= length; });
    if (it == free.end()) return false;
    start = it->start;
    it->start += length;
    it->length -= length;
    if (it->length == 0) free.erase(it);
    return true;
}

// Joined with the free stretches on either side.
void MeshStore::give(std::vector<Free>& free, std::size_t start, std::size_t length) {
    // With free stretches [0, 10) and [30, 50), giving back start 10, length 20 first absorbs the
    // later one, then extends the earlier one, leaving [0, 50). Without the merging, room would
    // split into pieces too short for a large mesh.
    auto next = std::find_if(free.begin(), free.end(), [&](const Free& f) { return f.start > start; });
    if (next != free.end() && start + length == next->start) {
        length += next->length;
        next = free.erase(next);
    }
    if (next != free.begin() && std::prev(next)->start + std::prev(next)->length == start) {
        std::prev(next)->length += length;
        return;
    }
    free.insert(next, {start, length});
}

// The returned reference holds only until buffers_ grows again.
MeshStore::Buffer& MeshStore::makeBuffer(std::size_t vertices, std::size_t indices) {
    Buffer& b = buffers_.emplace_back();
    b.freeVertices.push_back({0, vertices});
    b.freeIndices.push_back({0, indices});
    glGenVertexArrays(1, &b.vertexArray);
    glGenBuffers(1, &b.vertices);
    glGenBuffers(1, &b.indices);
    // Bound first, because the attribute pointers and the index buffer below are recorded in the
    // bound vertex array.
    gl::bindVertexArray(b.vertexArray);
    gl::bindBuffer(GL_ARRAY_BUFFER, b.vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * sizeof(Vertex)), nullptr,
                 GL_STATIC_DRAW);
    gl::floatAttribute(0, 3, sizeof(Vertex), offsetof(Vertex, position));
    gl::floatAttribute(1, 3, sizeof(Vertex), offsetof(Vertex, normal));
    gl::floatAttribute(2, 2, sizeof(Vertex), offsetof(Vertex, part));
    // Sent directly: the index buffer binding belongs to the vertex array, and gl::bindBuffer
    // takes only array and uniform buffers.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices * sizeof(std::uint32_t)), nullptr,
                 GL_STATIC_DRAW);
    return b;
}

MeshStore::Place MeshStore::add(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices) {
    Place p{0, 0, vertices.size(), 0, indices.size()};
    // An empty mesh takes no room; its index count of 0 is what makes remove() and draw() pass
    // over it.
    if (indices.empty()) return p;
    for (; p.buffer < buffers_.size(); ++p.buffer) {
        Buffer& b = buffers_[p.buffer];
        if (!take(b.freeVertices, vertices.size(), p.firstVertex)) continue;
        if (take(b.freeIndices, indices.size(), p.firstIndex)) break;
        // Vertices fitted but indices did not: the vertex stretch goes back before the next buffer
        // is tried, or it would be lost.
        give(b.freeVertices, p.firstVertex, vertices.size());
    }
    // No buffer had room, so p.buffer is already the index of the one about to be appended. A mesh
    // above the usual size gets a buffer of its own size: 30,000 vertices reserve 30,000 instead
    // of 24,576.
    if (p.buffer == buffers_.size()) {
        Buffer& b =
            makeBuffer(std::max(kBufferVertices, vertices.size()), std::max(kBufferIndices, indices.size()));
        // Both succeed: a new buffer is one free stretch at least as long as asked for.
        take(b.freeVertices, vertices.size(), p.firstVertex);
        take(b.freeIndices, indices.size(), p.firstIndex);
    }
    const Buffer& b = buffers_[p.buffer];
    // The indices count from the buffer's first vertex.
    std::vector<std::uint32_t> placed(indices.begin(), indices.end());
    // A mesh placed at vertex 500 has its index 2 stored as 502, so draws need no base vertex.
    for (std::uint32_t& index : placed)
        index += static_cast<std::uint32_t>(p.firstVertex);
    gl::bindVertexArray(b.vertexArray);
    gl::bindBuffer(GL_ARRAY_BUFFER, b.vertices);
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(p.firstVertex * sizeof(Vertex)),
                    static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data());
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(p.firstIndex * sizeof(std::uint32_t)),
                    static_cast<GLsizeiptr>(placed.size() * sizeof(std::uint32_t)), placed.data());
    return p;
}

// Takes a place from this store's add(), once: giving it back twice would leave overlapping free
// stretches, and two later meshes could share them.
void MeshStore::remove(const Place& place) {
    if (place.indices == 0) return;
    Buffer& b = buffers_.at(place.buffer);
    give(b.freeVertices, place.firstVertex, place.vertices);
    give(b.freeIndices, place.firstIndex, place.indices);
}

void MeshStore::draw(const Place& place, int instances) const {
    if (place.indices == 0) return;
    gl::bindVertexArray(buffers_[place.buffer].vertexArray);
    glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(place.indices), GL_UNSIGNED_INT,
                            reinterpret_cast<void*>(place.firstIndex * sizeof(std::uint32_t)), instances);
}

void MeshStore::draw(std::span<const Draw> draws) const {
    if (draws.empty()) return;
    if (!together_ || draws.size() == 1) {
        for (const Draw& d : draws)
            draw(*d.place, d.instances);
        return;
    }
    // Scratch lists kept between calls to reuse their memory, so this const method still changes
    // state.
    counts_.clear();
    instances_.clear();
    offsets_.clear();
    for (const Draw& d : draws) {
        counts_.push_back(static_cast<GLsizei>(d.place->indices));
        instances_.push_back(d.instances);
        // GL wants the offset in bytes: first index 300 becomes 1,200.
        offsets_.push_back(reinterpret_cast<const void*>(d.place->firstIndex * sizeof(std::uint32_t)));
    }
    // Only the first draw's vertex array is bound, which is why the whole run must lie in one
    // buffer.
    gl::bindVertexArray(buffers_[draws.front().place->buffer].vertexArray);
#ifdef __EMSCRIPTEN__
    glMultiDrawElementsInstancedWEBGL(GL_TRIANGLES, counts_.data(), GL_UNSIGNED_INT, offsets_.data(),
                                      instances_.data(), static_cast<GLsizei>(draws.size()));
#endif
}
