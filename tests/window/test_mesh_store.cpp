// Meshes kept in the store read back as they were given, each from its own
// stretch of a shared buffer, with indices that reach its own vertices; a
// removed mesh's stretch is used again, joined with its free neighbours; a
// mesh larger than a buffer's room still fits.
#include "platform/render/MeshStore.h"

#include "support/GlContext.h"

#include <vector>

namespace {

struct Triangles {
    std::vector<MeshStore::Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

// `count` vertices, each told apart by its x, in triangles of neighbours.
Triangles strip(std::size_t count, float tag) {
    Triangles t;
    for (std::size_t i = 0; i < count; ++i)
        t.vertices.push_back({{tag + static_cast<float>(i), 1, 2}, {0, 1, 0}, {0, 0}});
    for (std::uint32_t i = 0; i + 2 < count; ++i)
        t.indices.insert(t.indices.end(), {i, i + 1, i + 2});
    return t;
}

class MeshStores : public GlContext {
  protected:
    // The mesh as the draw reads it: each index's vertex, through the vertex array the draw binds.
    static std::vector<float> drawn(const MeshStore& store, const MeshStore::Place& place) {
        store.draw(place, 0);
        GLint vertices = 0, indices = 0;
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &vertices);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &indices);
        std::vector<std::uint32_t> read(place.indices);
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER,
                           static_cast<GLintptr>(place.firstIndex * sizeof(std::uint32_t)),
                           static_cast<GLsizeiptr>(read.size() * sizeof(std::uint32_t)), read.data());
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(vertices));
        std::vector<MeshStore::Vertex> own(place.vertices);
        glGetBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(place.firstVertex * sizeof own[0]),
                           static_cast<GLsizeiptr>(own.size() * sizeof own[0]), own.data());
        std::vector<float> xs;
        for (const std::uint32_t index : read) {
            // Only the mesh's own vertices.
            EXPECT_GE(index, place.firstVertex);
            EXPECT_LT(index, place.firstVertex + place.vertices);
            xs.push_back(index - place.firstVertex < own.size() ? own[index - place.firstVertex].position.x
                                                                : -1);
        }
        gl::forget();
        return xs;
    }
    static std::vector<float> expected(const Triangles& t) {
        std::vector<float> xs;
        for (const std::uint32_t index : t.indices)
            xs.push_back(t.vertices[index].position.x);
        return xs;
    }
};

TEST_F(MeshStores, MeshesReadBackFromTheirOwnStretches) {
    MeshStore store;
    const Triangles a = strip(5, 100), b = strip(9, 200), c = strip(4, 300);
    const MeshStore::Place pa = store.add(a.vertices, a.indices), pb = store.add(b.vertices, b.indices);
    const MeshStore::Place pc = store.add(c.vertices, c.indices);
    EXPECT_EQ(drawn(store, pa), expected(a));
    EXPECT_EQ(drawn(store, pb), expected(b));
    EXPECT_EQ(drawn(store, pc), expected(c));
    // One buffer for all three, so their draws share a vertex array.
    EXPECT_EQ(pa.buffer, pc.buffer);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshStores, RemovedStretchesAreJoinedAndUsedAgain) {
    MeshStore store;
    const Triangles a = strip(5, 100), b = strip(9, 200), c = strip(4, 300);
    const MeshStore::Place pa = store.add(a.vertices, a.indices), pb = store.add(b.vertices, b.indices);
    const MeshStore::Place pc = store.add(c.vertices, c.indices);
    store.remove(pa);
    store.remove(pb);
    // Where the first two were, joined: room for a mesh larger than either.
    const Triangles d = strip(12, 400);
    const MeshStore::Place pd = store.add(d.vertices, d.indices);
    EXPECT_EQ(pd.firstVertex, pa.firstVertex);
    EXPECT_EQ(pd.firstIndex, pa.firstIndex);
    EXPECT_EQ(drawn(store, pd), expected(d));
    EXPECT_EQ(drawn(store, pc), expected(c));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MeshStores, AMeshLargerThanABufferGetsOneOfItsOwn) {
    MeshStore store;
    const Triangles small = strip(6, 100), large = strip(70000, 1000);
    const MeshStore::Place ps = store.add(small.vertices, small.indices);
    const MeshStore::Place pl = store.add(large.vertices, large.indices);
    EXPECT_NE(ps.buffer, pl.buffer);
    EXPECT_EQ(drawn(store, pl), expected(large));
    EXPECT_EQ(drawn(store, ps), expected(small));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
