/*
 * Keeps one sky image and redraws it through a framebuffer of its own when a different colour is
 * asked for. The constructor creates the GL objects and the first bake program; `texture()`
 * compares the colour, draws if needed and hands back the same texture name each time.
 */
#include "platform/render/SkyTexture.h"

#include "platform/render/GlState.h"
#include "platform/render/SceneShaders.h"

SkyTexture::SkyTexture() {
    // Built here too, so a driver that cannot build it fails at start-up.
    bake_.emplace("sky bake", shaders::kWholeViewVertex, shaders::kSkyBakeFragment);
    glGenTextures(1, &texture_);
    gl::editTexture(texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Longitude wraps; height stops at the poles.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &framebuffer_);
    gl::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    gl::bindFramebuffer(GL_FRAMEBUFFER, 0);
    // The bake's vertex shader makes its corners from `gl_VertexID`, so this array has no
    // attributes, but a core profile still needs one bound to draw.
    glGenVertexArrays(1, &vao_);
}

SkyTexture::~SkyTexture() {
    gl::deleteVertexArray(vao_);
    gl::deleteFramebuffer(framebuffer_);
    gl::deleteTexture(texture_);
}

GLuint SkyTexture::texture(glm::vec4 color) {
    // `color_` starts at -1 in all four channels, so the first ordinary colour does not match and
    // is drawn.
    if (color == color_) return texture_;
    color_ = color;
    gl::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl::viewport(0, 0, kWidth, kHeight);
    gl::disable(GL_DEPTH_TEST);
    gl::disable(GL_BLEND);
    gl::disable(GL_CULL_FACE);
    // The first bake uses the constructor's program; later ones build it again, since each bake
    // ends by resetting it.
    if (!bake_) bake_.emplace("sky bake", shaders::kWholeViewVertex, shaders::kSkyBakeFragment);
    bake_->use();
    bake_->set("uColor", glm::vec4(color.r, color.g, color.b, color.a));
    gl::bindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl::bindVertexArray(0);
    gl::bindFramebuffer(GL_FRAMEBUFFER, 0);
    bake_.reset();
    return texture_;
}
