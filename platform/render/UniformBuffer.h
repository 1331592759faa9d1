#pragma once
// Blocks of uniforms, many a frame in one buffer: a frame adds its blocks,
// writes them all with one upload, then binds each by its range to the
// binding point of the draws that read it. The buffer is renewed each frame,
// so nothing waits on the draws of the frame before.
#include "platform/render/Gl.h"

#include <cstddef>
#include <utility>
#include <vector>

class UniformBuffer {
  public:
    // `largestBlock`: the size of the largest block the shaders declare.
    explicit UniformBuffer(std::size_t largestBlock);
    ~UniformBuffer();
    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;

    void beginFrame();
    // Queues `bytes` for the next upload; returns the block's handle.
    std::size_t add(const void* data, std::size_t bytes);
    // Room for a block of `bytes` in the next upload: its handle, and where
    // to write the block before anything else is added.
    std::pair<std::size_t, std::byte*> reserve(std::size_t bytes);
    // Writes what was added since the last upload.
    void upload();
    // Binds `blockBytes` from the block of `handle`, added before the last
    // upload, to `binding`; that is the block's size as the shaders declare it.
    void bind(GLuint binding, std::size_t handle, std::size_t blockBytes) const;

  private:
    GLuint buffer_ = 0;
    std::size_t largestBlock_, alignment_ = 256;
    std::size_t capacity_ = 0; // bytes of the buffer's storage
    std::size_t used_ = 0;     // bytes of this frame already uploaded
    std::size_t base_ = 0;     // where the last upload went
    bool renew_ = false;       // the frame's first upload renews the storage
    std::vector<std::byte> pending_;
};
