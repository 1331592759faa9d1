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

  private:
    static constexpr int kWidth = 512, kHeight = 256;
    std::optional<GlProgram> bake_;
    GLuint texture_ = 0, framebuffer_ = 0, vao_ = 0;
    glm::vec4 color_{-1};
};
