#include "platform/render/UniformBuffer.h"

#include "platform/render/GlState.h"

#include <algorithm>
#include <cstring>

namespace {
std::size_t alignUp(std::size_t bytes, std::size_t alignment) {
    return (bytes + alignment - 1) / alignment * alignment;
}
} // namespace

UniformBuffer::UniformBuffer(GLuint binding, std::size_t blockBytes)
    : binding_(binding), blockBytes_(blockBytes) {
    GLint alignment = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    if (alignment > 0) alignment_ = static_cast<std::size_t>(alignment);
    glGenBuffers(1, &buffer_);
}

UniformBuffer::~UniformBuffer() {
    gl::deleteBuffer(buffer_);
}

void UniformBuffer::beginFrame() {
    used_ = 0;
    pending_.clear();
    renew_ = true;
}

std::size_t UniformBuffer::add(const void* data, std::size_t bytes) {
    const std::size_t at = alignUp(pending_.size(), alignment_);
    pending_.resize(at + bytes);
    std::memcpy(pending_.data() + at, data, bytes);
    return at;
}

void UniformBuffer::upload() {
    if (pending_.empty()) return;
    base_ = alignUp(used_, alignment_);
    // The last block is bound whole, so the buffer reaches a block past its start.
    const std::size_t end = base_ + pending_.size() + blockBytes_;
    gl::bindBuffer(GL_UNIFORM_BUFFER, buffer_);
    // Fresh storage for the frame's first upload, and for one that does not
    // fit: draws already made keep the old.
    if (renew_ || end > capacity_) {
        if (end > capacity_) {
            capacity_ = std::max(end - base_, capacity_) * 2;
            base_ = 0;
        }
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(capacity_), nullptr, GL_DYNAMIC_DRAW);
        renew_ = false;
    }
    glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(base_), static_cast<GLsizeiptr>(pending_.size()),
                    pending_.data());
    used_ = base_ + pending_.size();
    pending_.clear();
}

void UniformBuffer::bind(std::size_t handle) const {
    gl::bindBufferRange(binding_, buffer_, static_cast<GLintptr>(base_ + handle),
                        static_cast<GLsizeiptr>(blockBytes_));
}
