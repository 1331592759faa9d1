#pragma once
// Blocks of uniforms for one binding point, many a frame in one buffer: a
// pass adds its blocks, writes them all with one upload, then binds each by
// its range before the draw that reads it. The buffer is renewed each frame,
// so nothing waits on the draws of the frame before.
#include "platform/render/Gl.h"

#include <cstddef>
#include <vector>

class UniformBuffer {
  public:
    // `blockBytes`: the size of the block as the shaders declare it; every
    // range bound is that long.
    UniformBuffer(GLuint binding, std::size_t blockBytes);
    ~UniformBuffer();
    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;

    void beginFrame();
    // Queues `bytes` (at most a block) for the next upload; returns the block's handle.
    std::size_t add(const void* data, std::size_t bytes);
    // Writes what was added since the last upload.
    void upload();
    // Binds the block of `handle`, added before the last upload.
    void bind(std::size_t handle) const;

  private:
    GLuint binding_, buffer_ = 0;
    std::size_t blockBytes_, alignment_ = 256;
    std::size_t capacity_ = 0; // bytes of the buffer
    std::size_t used_ = 0;     // bytes of this frame already uploaded
    std::size_t base_ = 0;     // where the last upload went
    bool renew_ = false;       // the frame's first upload renews the storage
    std::vector<std::byte> pending_;
};
