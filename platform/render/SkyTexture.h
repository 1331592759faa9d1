#pragma once
// The sky's gradient and clouds over the whole sphere, drawn once per sky
// colour, so the sky pass is one lookup a pixel.
#include "platform/render/GlProgram.h"

#include <glm/glm.hpp>

#include <optional>

class SkyTexture {
  public:
    SkyTexture();
    ~SkyTexture();
    SkyTexture(const SkyTexture&) = delete;
    SkyTexture& operator=(const SkyTexture&) = delete;

    // The texture for a sky of `color`, drawn again only when the colour
    // changes. Leaves the framebuffer and viewport unbound. The program that
    // draws it is let go after each bake: a new colour comes with a new arena.
    GLuint texture(glm::vec4 color);
    bool baked(glm::vec4 color) const { return color == color_; }
    // Below this height of the sphere's unit direction the texture holds the
    // horizon colour alone: the gradient and clouds start at -0.1, and
    // filtering reaches one texel (1/256) further.
    static constexpr float kPlainBelow = -0.11f;
    // That colour, as the bake works it out.
    static glm::vec3 horizon(glm::vec4 color) { return glm::vec3(color) * (1 - 0.6f) + glm::vec3(0.6f); }

  private:
    static constexpr int kWidth = 512, kHeight = 256;
    std::optional<GlProgram> bake_;
    GLuint texture_ = 0, framebuffer_ = 0, vao_ = 0;
    glm::vec4 color_{-1};
};
