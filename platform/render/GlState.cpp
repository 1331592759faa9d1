/*
 * Keeps a copy of the GL context's state and passes a call on when it would change something. The
 * functions in gl compare their arguments with the copy, update it and then call GL; the delete
 * functions also correct it for what deletion unbinds. There is one copy for the process, so it
 * describes a single context. State changed by direct GL calls goes unnoticed, and forget() must
 * follow so that values are sent again.
 */
#include "platform/render/GlState.h"

#include <array>
#include <limits>

namespace {

// Equal to no value, so the first call of any value is sent.
constexpr GLfloat kUnknown = std::numeric_limits<GLfloat>::quiet_NaN();

// What is known of the context's state. Unknown values (a fresh context
// holds GL's defaults, but nothing relies on them) are sent the first time.
struct Known {
    std::array<int, 4> enabled{-1, -1, -1, -1}; // by capability: 0 off, 1 on, -1 unknown
    int depthMask = -1;
    // 0 is not a valid depth function, cull face or winding, so it can stand for unknown here.
    GLenum depthFunc = 0, cullFace = 0, frontFace = 0;
    std::array<GLenum, 4> blend{};
    std::array<GLint, 4> viewport{-1, -1, -1, -1};
    std::array<GLfloat, 2> polygonOffset{kUnknown, kUnknown};
    std::array<GLfloat, 4> clearColor{kUnknown, kUnknown, kUnknown, kUnknown};
    // 0 is a real binding, the default framebuffer or no object, so unknown needs a different
    // value: all bits set.
    GLuint readFramebuffer = ~0u, drawFramebuffer = ~0u;
    GLuint vertexArray = ~0u;
    GLuint arrayBuffer = ~0u, uniformBuffer = ~0u;
    struct Range {
        GLuint buffer = ~0u;
        GLintptr offset = -1;
        GLsizeiptr size = -1;
    };
    // One entry for each uniform binding point from 0 to 3; a higher index makes at() throw
    // std::out_of_range.
    std::array<Range, 4> ranges{};
    GLuint activeUnit = ~0u;
    std::array<GLuint, 8> textures{~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
};
Known known;

// The capability's place in Known::enabled, or -1 for one not kept there.
int slotOf(GLenum capability) {
    switch (capability) {
    case GL_DEPTH_TEST:
        return 0;
    case GL_BLEND:
        return 1;
    case GL_CULL_FACE:
        return 2;
    case GL_POLYGON_OFFSET_FILL:
        return 3;
    default:
        return -1;
    }
}

// A capability without a slot is passed to GL on each call, since nothing is known about its
// state.
void setEnabled(GLenum capability, bool on) {
    if (const int slot = slotOf(capability); slot >= 0) {
        int& held = known.enabled[static_cast<std::size_t>(slot)];
        if (held == static_cast<int>(on)) return;
        held = on;
    }
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// Sets `held` to `value`; whether it changed.
template <class T> bool change(T& held, const T& value) {
    // The NaN in a fresh Known compares unequal even to itself, so the first clear colour or
    // polygon offset gets through. Arrays compare element by element, so one differing component
    // resends the whole group.
    if (held == value) return false;
    held = value;
    return true;
}

// The texture bound on `unit`, that unit active.
void bindOn(GLuint unit, GLuint texture) {
    // The unit has to be switched first, because glBindTexture acts on the active unit.
    if (change(known.activeUnit, unit)) glActiveTexture(GL_TEXTURE0 + unit);
    if (change(known.textures.at(unit), texture)) glBindTexture(GL_TEXTURE_2D, texture);
}

} // namespace

namespace gl {

// Puts every entry back to its starting value. Needed after a new context is made or after other
// code has touched the state.
void forget() {
    known = {};
}

void enable(GLenum capability) {
    setEnabled(capability, true);
}

void disable(GLenum capability) {
    setEnabled(capability, false);
}

void depthMask(bool write) {
    if (change(known.depthMask, static_cast<int>(write))) glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void depthFunc(GLenum func) {
    if (change(known.depthFunc, func)) glDepthFunc(func);
}

void cullFace(GLenum face) {
    if (change(known.cullFace, face)) glCullFace(face);
}

void frontFace(GLenum face) {
    if (change(known.frontFace, face)) glFrontFace(face);
}

void blendFunc(GLenum source, GLenum destination) {
    blendFuncSeparate(source, destination, source, destination);
}

void blendFuncSeparate(GLenum sourceColor, GLenum destinationColor, GLenum sourceAlpha,
                       GLenum destinationAlpha) {
    if (change(known.blend, {sourceColor, destinationColor, sourceAlpha, destinationAlpha}))
        glBlendFuncSeparate(sourceColor, destinationColor, sourceAlpha, destinationAlpha);
}

void viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (change(known.viewport, {x, y, width, height})) glViewport(x, y, width, height);
}

void polygonOffset(GLfloat factor, GLfloat units) {
    if (change(known.polygonOffset, {factor, units})) glPolygonOffset(factor, units);
}

void clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    if (change(known.clearColor, {red, green, blue, alpha})) glClearColor(red, green, blue, alpha);
}

void bindFramebuffer(GLenum target, GLuint framebuffer) {
    // GL_FRAMEBUFFER stands for both targets, so it sets both flags, while each specific target
    // clears the other's.
    const bool read = target != GL_DRAW_FRAMEBUFFER, draw = target != GL_READ_FRAMEBUFFER;
    const bool readChanges = read && known.readFramebuffer != framebuffer;
    const bool drawChanges = draw && known.drawFramebuffer != framebuffer;
    if (!readChanges && !drawChanges) return;
    // Both asked and only one differs: bind just that one.
    const GLenum sent = read && draw && readChanges != drawChanges
                            ? (readChanges ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER)
                            : target;
    if (read) known.readFramebuffer = framebuffer;
    if (draw) known.drawFramebuffer = framebuffer;
    glBindFramebuffer(sent, framebuffer);
}

void bindVertexArray(GLuint vertexArray) {
    if (change(known.vertexArray, vertexArray)) glBindVertexArray(vertexArray);
}

void bindBuffer(GLenum target, GLuint buffer) {
    GLuint& held = target == GL_UNIFORM_BUFFER ? known.uniformBuffer : known.arrayBuffer;
    if (change(held, buffer)) glBindBuffer(target, buffer);
}

void bindBufferRange(GLuint binding, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    Known::Range& range = known.ranges.at(binding);
    known.uniformBuffer = buffer;
    if (range.buffer == buffer && range.offset == offset && range.size == size) return;
    range = {buffer, offset, size};
    glBindBufferRange(GL_UNIFORM_BUFFER, binding, buffer, offset, size);
}

void bindTexture(GLuint unit, GLuint texture) {
    // Checks the texture before the unit, so one already in place costs no unit switch. The active
    // unit may therefore not be `unit` afterwards; code about to change a texture goes through
    // editTexture() instead.
    if (known.textures.at(unit) != texture) bindOn(unit, texture);
}

void editTexture(GLuint texture) {
    // Leaves unit 0 active with the texture bound, so that the GL upload and parameter calls that
    // follow reach this texture. It replaces whatever unit 0 held, and the copy records that.
    bindOn(0, texture);
}

// Records the attribute in the bound vertex array, sourced from the bound array buffer, so bind
// both first. The offset is in bytes within that buffer and is passed as a pointer because GL's
// signature asks for one.
void floatAttribute(GLuint index, GLint size, GLsizei stride, std::size_t offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
}

void deleteFramebuffer(GLuint framebuffer) {
    if (!framebuffer) return;
    // Deleting a bound framebuffer makes GL fall back to 0, and the copy follows. GL may also hand
    // the freed name out again; with a stale entry, binding the new object would be skipped as
    // already done.
    if (known.readFramebuffer == framebuffer) known.readFramebuffer = 0;
    if (known.drawFramebuffer == framebuffer) known.drawFramebuffer = 0;
    glDeleteFramebuffers(1, &framebuffer);
}

void deleteVertexArray(GLuint vertexArray) {
    if (!vertexArray) return;
    if (known.vertexArray == vertexArray) known.vertexArray = 0;
    glDeleteVertexArrays(1, &vertexArray);
}

void deleteBuffer(GLuint buffer) {
    if (!buffer) return;
    // A buffer can be held under several targets and ranges at once, so each place is checked.
    for (GLuint* held : {&known.arrayBuffer, &known.uniformBuffer})
        if (*held == buffer) *held = 0;
    for (Known::Range& range : known.ranges)
        if (range.buffer == buffer) range = {0, 0, 0};
    glDeleteBuffers(1, &buffer);
}

void deleteTexture(GLuint texture) {
    if (!texture) return;
    // The same texture may be bound on more than one unit, so all of them are searched.
    for (GLuint& held : known.textures)
        if (held == texture) held = 0;
    glDeleteTextures(1, &texture);
}

} // namespace gl
