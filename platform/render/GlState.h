#pragma once
// The OpenGL state the renderer sets every frame, as last set, so that a call
// that would change nothing is never sent: in the browser each call costs a
// round through WebGL's checks. All of this state is set through here, in
// the current context.
#include "platform/render/Gl.h"

#include <cstddef>

namespace gl {

// A new context is current: nothing is known of its state.
void forget();

// GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE and GL_POLYGON_OFFSET_FILL are kept;
// any other capability is sent every time.
void enable(GLenum capability);
void disable(GLenum capability);
void depthMask(bool write);
void depthFunc(GLenum func);
void cullFace(GLenum face);
void frontFace(GLenum face);
void blendFunc(GLenum source, GLenum destination);
void blendFuncSeparate(GLenum sourceColor, GLenum destinationColor, GLenum sourceAlpha,
                       GLenum destinationAlpha);
void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void polygonOffset(GLfloat factor, GLfloat units);
void clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);

// GL_FRAMEBUFFER binds both the read and the draw framebuffer.
void bindFramebuffer(GLenum target, GLuint framebuffer);
void bindVertexArray(GLuint vertexArray);
// GL_ARRAY_BUFFER or GL_UNIFORM_BUFFER.
void bindBuffer(GLenum target, GLuint buffer);
// A uniform block's range; binds the buffer to GL_UNIFORM_BUFFER too, as GL does.
void bindBufferRange(GLuint binding, GLuint buffer, GLintptr offset, GLsizeiptr size);
// A 2D texture on texture unit `unit` (0 for GL_TEXTURE0) for the draws
// to sample; the active unit changes only when the texture must be bound.
void bindTexture(GLuint unit, GLuint texture);
// A 2D texture bound on unit 0, that unit active, for the calls that change
// the texture bound there (its image, its parameters).
void editTexture(GLuint texture);
// A float attribute of the bound vertex array, read from the bound array
// buffer: `size` floats at `offset` in vertices `stride` bytes apart.
void floatAttribute(GLuint index, GLint size, GLsizei stride, std::size_t offset);

// Deleting a bound object unbinds it, and its name may be given again.
void deleteFramebuffer(GLuint framebuffer);
void deleteVertexArray(GLuint vertexArray);
void deleteBuffer(GLuint buffer);
void deleteTexture(GLuint texture);

} // namespace gl
