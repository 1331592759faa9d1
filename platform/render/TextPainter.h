#pragma once
// Lays out text with the font's glyphs and queues it on a sprite batch:
// single lines on any plane (world labels) and boxed, wrapped screen text.
#include "platform/Ui.h"
#include "platform/render/Font.h"
#include "platform/render/SpriteBatch.h"

#include <string>
#include <string_view>
#include <vector>

class TextPainter {
  public:
    // Outline width in distance-field units.
    static constexpr float kOutline = 0.2f;

    explicit TextPainter(Font& font);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    Font& font() { return font_; }
    // The atlas texture, uploaded again when glyphs were added.
    GLuint atlas();

    // Breaks at spaces (and inside words that are wider than the line) so that
    // each line fits `maxWidth`; explicit newlines always break.
    std::vector<std::string> wrap(std::string_view text, float size, float maxWidth);
    // One line, its baseline starting at `origin`; `size` is the pixel height in plane units.
    void line(SpriteBatch& batch, std::string_view text, float size, glm::vec3 origin, glm::vec3 right,
              glm::vec3 up, glm::vec4 color, bool outline);
    // Screen text in a box (pixels, bottom-left origin): wrapped, shrunk until
    // it fits, aligned, centred vertically. Returns the end of the last line
    // (where a caret goes).
    glm::vec2 box(SpriteBatch& batch, std::string_view text, float size, float x, float y, float w, float h,
                  TextAlign align, glm::vec4 color, bool outline);

  private:
    Font& font_;
    GLuint texture_ = 0;
    unsigned uploaded_ = 0;
};
