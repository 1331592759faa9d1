#pragma once
// Flat shapes and glyphs in one dynamic buffer: screen panels and text,
// name labels in the world, particles. One draw call per flush, or with
// glyphs apart one for each run of glyphs or of shapes, in queued order.
#include "platform/render/GlProgram.h"

#include <glm/glm.hpp>

#include <optional>
#include <vector>

enum class SpriteKind : int { Solid = 0, Rounded = 1, Circle = 2, Ring = 3, Spinner = 4, Text = 5, Soft = 6 };

class SpriteBatch {
  public:
    struct Vertex {
        glm::vec3 position;
        glm::vec2 local; // position relative to the shape's centre, in the shape's units
        glm::vec2 half;  // half size in those units
        glm::vec4 color;
        glm::vec2 uv;     // glyphs: atlas pixels
        glm::vec4 params; // kind, corner radius or ring thickness, outline width, unused
    };

    // `glyphsApart`: glyphs and shapes drawn by programs of their own.
    explicit SpriteBatch(bool glyphsApart = false);
    ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    // A shape on the plane spanned by `right` and `up` (unit vectors) around `centre`.
    void shape(glm::vec3 centre, glm::vec3 right, glm::vec3 up, glm::vec2 half, glm::vec4 color,
               SpriteKind kind, float param = 0);
    // An axis-aligned screen rectangle, turned by `angle` radians about its centre.
    void rect(float x, float y, float w, float h, glm::vec4 color, SpriteKind kind, float param = 0,
              float angle = 0);
    // One glyph quad: corners in order bottom-left, bottom-right, top-right, top-left;
    // `uv0` and `uv1` in atlas pixels, so they hold while the atlas grows.
    void glyph(const glm::vec3 corners[4], glm::vec2 uv0, glm::vec2 uv1, glm::vec4 color, float outline);
    void triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec4 color);

    bool empty() const { return vertices_.empty(); }
    // Binds the batch's vertex array, for a draw that reads no vertices.
    void bindVertices() const;
    // Draws everything queued with the matrix and the glyph atlas, then empties the queue.
    void flush(const glm::mat4& viewProjection, GLuint atlas);

  private:
    void draw(GlProgram& program, const glm::mat4& viewProjection, std::size_t first, std::size_t count);

    std::vector<Vertex> vertices_;
    GlProgram program_;               // every sprite, or with glyphs apart the shapes
    std::optional<GlProgram> glyphs_; // with glyphs apart
    GLuint vao_ = 0, vbo_ = 0;
    std::size_t capacity_ = 0;
};
