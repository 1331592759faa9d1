// Blocks added to a uniform buffer are bound at ranges that hold what was
// added, aligned as the driver asks and a whole block long, across uploads,
// the buffer's growth, frames and binding points of blocks of other sizes.
#include "platform/render/UniformBuffer.h"

#include "support/GlContext.h"

#include <array>
#include <vector>

namespace {

constexpr GLuint kBinding = 3, kSmallBinding = 1;
constexpr std::size_t kBlockBytes = 1024, kSmallBlockBytes = 192;

class UniformBuffers : public GlContext {
  protected:
    // What the binding reads now: its buffer's bytes over the bound range.
    static std::vector<int> bound(std::size_t count, GLuint binding = kBinding,
                                  std::size_t blockBytes = kBlockBytes) {
        GLint buffer = 0;
        GLint64 start = 0, size = 0, bufferSize = 0, alignment = 0;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &buffer);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_START, binding, &start);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, binding, &size);
        glGetInteger64v(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
        glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(buffer));
        glGetBufferParameteri64v(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &bufferSize);
        EXPECT_EQ(start % alignment, 0);
        EXPECT_EQ(size, static_cast<GLint64>(blockBytes));
        EXPECT_LE(start + size, bufferSize); // a shorter range fails the draw in WebGL
        std::vector<int> values(count);
        glGetBufferSubData(GL_UNIFORM_BUFFER, start, static_cast<GLsizeiptr>(count * sizeof(int)),
                           values.data());
        return values;
    }
    static std::vector<int> block(int first, std::size_t count) {
        std::vector<int> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = first + static_cast<int>(i);
        return values;
    }
};

TEST_F(UniformBuffers, EachBlockIsBoundWhereItsBytesAre) {
    UniformBuffer buffer(kBlockBytes);
    for (int frame = 0; frame < 3; ++frame) {
        buffer.beginFrame();
        // Blocks of uneven sizes, two uploads a frame, the second larger than
        // the whole first frame's buffer.
        for (const std::size_t blocks : {3, 40}) {
            std::vector<std::size_t> handles;
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::vector<int> values = block(frame * 1000 + static_cast<int>(b) * 10, 1 + b % 7);
                handles.push_back(buffer.add(values.data(), values.size() * sizeof(int)));
            }
            buffer.upload();
            for (std::size_t b = 0; b < blocks; ++b) {
                buffer.bind(kBinding, handles[b], kBlockBytes);
                EXPECT_EQ(bound(1 + b % 7), block(frame * 1000 + static_cast<int>(b) * 10, 1 + b % 7))
                    << "frame " << frame << ", block " << b << " of " << blocks;
            }
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(UniformBuffers, AnUploadWithNothingAddedKeepsTheBlocksBound) {
    UniformBuffer buffer(kBlockBytes);
    buffer.beginFrame();
    const std::array<int, 2> values{7, 8};
    const std::size_t handle = buffer.add(values.data(), sizeof values);
    buffer.upload();
    buffer.upload();
    buffer.bind(kBinding, handle, kBlockBytes);
    EXPECT_EQ(bound(2), std::vector<int>(values.begin(), values.end()));
}

// A frame's small blocks (the view's) and large ones (the placements') share
// the buffer and its one upload; the last added, a small one, still has a
// large block's room after it, as any block may be bound whole.
TEST_F(UniformBuffers, BlocksOfTwoSizesShareOneUpload) {
    UniformBuffer buffer(kBlockBytes);
    for (int frame = 0; frame < 2; ++frame) {
        buffer.beginFrame();
        const std::vector<int> view = block(frame * 100, 3), placements = block(frame * 100 + 50, 9),
                               last = block(frame * 100 + 90, 2);
        const std::size_t viewAt = buffer.add(view.data(), view.size() * sizeof(int));
        const std::size_t placementsAt = buffer.add(placements.data(), placements.size() * sizeof(int));
        const std::size_t lastAt = buffer.add(last.data(), last.size() * sizeof(int));
        buffer.upload();
        buffer.bind(kSmallBinding, viewAt, kSmallBlockBytes);
        buffer.bind(kBinding, placementsAt, kBlockBytes);
        EXPECT_EQ(bound(3, kSmallBinding, kSmallBlockBytes), view) << "frame " << frame;
        EXPECT_EQ(bound(9), placements) << "frame " << frame;
        buffer.bind(kBinding, lastAt, kBlockBytes);
        EXPECT_EQ(bound(2), last) << "frame " << frame;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
