#pragma once
// Lays out text with the font's glyphs and queues it on a sprite batch:
// single lines on any plane (world labels) and boxed, wrapped screen text.
#include "platform/Ui.h"
#include "platform/render/Font.h"
#include "platform/render/SpriteBatch.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

    // Width of one line at `size`, as Font::measure gives it.
    float measure(std::string_view text, float size);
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
    // A text's glyphs in order, each with its kerning to the next.
    using Run = std::vector<std::pair<const Glyph*, float>>;
    // A box's text as wrapped and shrunk to fit: the size, its lines and their widths.
    struct Layout {
        float size, lineHeight;
        std::vector<std::string> lines;
        std::vector<float> widths;
    };
    // Most texts show unchanged frame after frame: each is looked up and laid
    // out once. Both caches start over when they grow past kMaxCached.
    static constexpr std::size_t kMaxCached = 512;
    const Run& runOf(std::string_view text);
    const Layout& layoutOf(std::string_view text, float size, float w, float h);

    Font& font_;
    GLuint texture_ = 0;
    unsigned uploaded_ = 0;
    std::unordered_map<std::string, Run> runs_;
    std::unordered_map<std::string, Layout> layouts_;
};
