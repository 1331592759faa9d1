/*
 * Packs uniform blocks into a CPU-side byte vector at aligned offsets and sends the whole batch to
 * OpenGL in one upload. A frame runs beginFrame, then add or reserve, then upload, then bind. A
 * handle is an offset within its batch and bind adds that batch's base, so handles are valid only
 * until the next upload.
 */
#include "platform/render/UniformBuffer.h"

#include "platform/render/GlState.h"

#include <cstring>

namespace {
// Rounds up to a multiple: 300 bytes at alignment 256 give 555 / 256 = 2, so 512.
std::size_t alignUp(std::size_t bytes, std::size_t alignment) {
    return (bytes + alignment - 1) / alignment * alignment;
}
} // namespace

UniformBuffer::UniformBuffer(std::size_t largestBlock) : largestBlock_(largestBlock) {
    GLint alignment = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    // The header's default of 256 stays if the driver reports nothing usable.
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
    const auto [handle, block] = reserve(bytes);
    std::memcpy(block, data, bytes);
    return handle;
}

std::pair<std::size_t, std::byte*> UniformBuffer::reserve(std::size_t bytes) {
    // Range offsets must be multiples of the driver's alignment, so padding goes before the block.
    const std::size_t at = alignUp(pending_.size(), alignment_);
    // Growing the vector may move it, which ends the life of pointers returned earlier.
    pending_.resize(at + bytes);
    return {at, pending_.data() + at};
}

void UniformBuffer::upload() {
    if (pending_.empty()) return;
    base_ = alignUp(used_, alignment_);
    gl::bindBuffer(GL_UNIFORM_BUFFER, buffer_);
    if (!renew_ && base_ + pending_.size() + largestBlock_ <= capacity_) {
        glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(base_),
                        static_cast<GLsizeiptr>(pending_.size()), pending_.data());
    } else {
        // Fresh storage, written as it is made, for the frame's first upload
        // and for one that does not fit: draws already made keep the old.
        // Any block is bound whole, so the storage reaches the largest past the last start.
        base_ = 0;
        pending_.resize(pending_.size() + largestBlock_);
        capacity_ = pending_.size();
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(capacity_), pending_.data(), GL_DYNAMIC_DRAW);
        // Drops the tail again so that used_ counts only the blocks.
        pending_.resize(capacity_ - largestBlock_);
        renew_ = false;
    }
    used_ = base_ + pending_.size();
    pending_.clear();
}

void UniformBuffer::bind(GLuint binding, std::size_t handle, std::size_t blockBytes) const {
    gl::bindBufferRange(binding, buffer_, static_cast<GLintptr>(base_ + handle),
                        static_cast<GLsizeiptr>(blockBytes));
}
