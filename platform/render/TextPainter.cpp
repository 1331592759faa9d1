/*
 * Turns strings into glyph quads on a sprite batch. box() takes its wrapped, shrunk lines from
 * layoutOf() and hands them to line(), which walks the glyph run from runOf() and queues a quad
 * per visible glyph. Runs and layouts are cached separately, so drawing a layout's lines can empty
 * the run cache but leaves the layout in use alone. Looking up glyphs may change the font's atlas,
 * so atlas() belongs after the text is queued and before the batch is flushed.
 */
#include "platform/render/TextPainter.h"

#include "platform/render/GlState.h"

#include <algorithm>

TextPainter::TextPainter(Font& font) : font_(font) {
    glGenTextures(1, &texture_);
    gl::editTexture(texture_);
    // The default minifying filter reads mipmaps; none are uploaded, so without this the texture
    // would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

TextPainter::~TextPainter() {
    gl::deleteTexture(texture_);
}

GLuint TextPainter::atlas() {
    // The font's version tells whether the texture is stale, so frames without new glyphs upload
    // nothing.
    if (uploaded_ != font_.version()) {
        gl::editTexture(texture_);
        // Rows are one byte per texel and tightly packed; the default alignment of 4 would skew
        // them at widths that aren't a multiple of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Allocates the storage anew because the atlas height can change between uploads.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, Font::kAtlasSize, font_.atlasHeight(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, font_.atlas().data());
        uploaded_ = font_.version();
    }
    return texture_;
}

std::vector<std::string> TextPainter::wrap(std::string_view text, float size, float maxWidth) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The `<=` lets an empty text, or what follows a final newline, yield one empty line: "a\n"
    // gives "a" and "". box() relies on getting at least one line.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph = text.substr(start, end - start);
        std::string current;
        std::size_t pos = 0;
        while (pos <= paragraph.size()) {
            const std::size_t space = std::min(paragraph.find(' ', pos), paragraph.size());
            std::string word(paragraph.substr(pos, space - pos));
            const std::string candidate = current.empty() ? word : current + " " + word;
            // A `maxWidth` of 0 or less turns wrapping off, leaving just the explicit newlines.
            if (maxWidth <= 0 || font_.measure(candidate, size) <= maxWidth) {
                current = candidate;
            } else {
                if (!current.empty()) lines.push_back(current);
                // A word wider than the line is cut between characters.
                current.clear();
                for (const char32_t cp : decodeUtf8(word)) {
                    const std::string encoded = encodeUtf8(cp);
                    // The first character goes in even when it is wider than the line, so no empty
                    // piece is pushed. What remains in `current` can still be joined by the next
                    // word.
                    if (!current.empty() && font_.measure(current + encoded, size) > maxWidth) {
                        lines.push_back(current);
                        current.clear();
                    }
                    current += encoded;
                }
            }
            pos = space + 1;
        }
        lines.push_back(current);
        start = end + 1;
    }
    return lines;
}

const TextPainter::Run& TextPainter::runOf(std::string_view text) {
    if (const auto it = runs_.find(std::string(text)); it != runs_.end()) return it->second;
    // Clearing invalidates references returned earlier, so a caller must finish with a run before
    // asking for another. The runs hold pointers into the font, whose glyphs must therefore stay
    // where they are.
    if (runs_.size() >= kMaxCached) runs_.clear();
    const std::u32string codepoints = decodeUtf8(text);
    Run run;
    for (std::size_t i = 0; i < codepoints.size(); ++i)
        run.emplace_back(&font_.glyph(codepoints[i]),
                         i + 1 < codepoints.size() ? font_.kerning(codepoints[i], codepoints[i + 1]) : 0.0f);
    return runs_.emplace(text, std::move(run)).first->second;
}

float TextPainter::measure(std::string_view text, float size) {
    const Run& run = runOf(text);
    float width = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        width += run[i].first->advance;
        if (i + 1 < run.size()) width += run[i].second;
    }
    return width * size / Font::kBaseSize;
}

void TextPainter::line(SpriteBatch& batch, std::string_view text, float size, glm::vec3 origin,
                       glm::vec3 right, glm::vec3 up, glm::vec4 color, bool outline) {
    const float k = size / Font::kBaseSize;
    const Run& run = runOf(text);
    float pen = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const Glyph& g = *run[i].first;
        // A glyph without width, such as a space, queues no quad but still moves the pen.
        if (g.width > 0) {
            // `offsetY` counts downward from the baseline: with k = 1, an offset of -30 and a
            // height of 40, the quad spans from 30 above to 10 below.
            const float left = pen + g.offsetX * k, top = -g.offsetY * k;
            const float rightX = left + g.width * k, bottom = top - g.height * k;
            const glm::vec3 corners[4] = {
                origin + right * left + up * bottom, origin + right * rightX + up * bottom,
                origin + right * rightX + up * top, origin + right * left + up * top};
            batch.glyph(corners, glm::vec2(g.x, g.y), glm::vec2(g.x + g.width, g.y + g.height), color,
                        outline ? kOutline : 0);
        }
        pen += g.advance * k;
        if (i + 1 < run.size()) pen += run[i].second * k;
    }
}

const TextPainter::Layout& TextPainter::layoutOf(std::string_view text, float size, float w, float h) {
    std::string key(text);
    // The raw bytes of the asked size and the box make up the key's last 12 bytes, so equal texts
    // in different boxes get layouts of their own.
    for (const float value : {size, w, h})
        key.append(reinterpret_cast<const char*>(&value), sizeof value);
    if (const auto it = layouts_.find(key); it != layouts_.end()) return it->second;
    if (layouts_.size() >= kMaxCached) layouts_.clear();
    Layout layout;
    for (int attempt = 0; attempt < 8; ++attempt) {
        layout.lines = wrap(text, size, w);
        layout.lineHeight = font_.lineHeight() * size / Font::kBaseSize;
        // Five percent of overflow is tolerated, so h = 100 accepts 105. Otherwise the text is
        // wrapped again at 85% of the size: 40, 34, 28.9 and so on, until it fits or falls below
        // 6.
        if (layout.lineHeight * static_cast<float>(layout.lines.size()) <= h * 1.05f || size < 6) break;
        size *= 0.85f;
    }
    layout.size = size;
    for (const std::string& l : layout.lines)
        layout.widths.push_back(font_.measure(l, size));
    return layouts_.emplace(std::move(key), std::move(layout)).first->second;
}

glm::vec2 TextPainter::box(SpriteBatch& batch, std::string_view text, float size, float x, float y, float w,
                           float h, TextAlign align, glm::vec4 color, bool outline) {
    const Layout& layout = layoutOf(text, size, w, h);
    const std::vector<std::string>& lines = layout.lines;
    size = layout.size;
    const float lineHeight = layout.lineHeight;
    const float ascent = font_.ascent() * size / Font::kBaseSize;
    const float descent = font_.descent() * size / Font::kBaseSize;
    // From the first line's ascent to the last line's descent, which is negative below the
    // baseline. With line height 50, ascent 40, descent -10 and two lines this is 100; in a box at
    // y = 0 with h = 200 the baselines are 110 and 60.
    const float total = lineHeight * static_cast<float>(lines.size() - 1) + ascent - descent;
    float baseline = y + h * 0.5f + total * 0.5f - ascent;
    glm::vec2 end(x, baseline);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const float width = layout.widths[i];
        float left = x;
        if (align == TextAlign::Center) left = x + (w - width) * 0.5f;
        if (align == TextAlign::Right) left = x + w - width;
        line(batch, l, size, {left, baseline, 0}, {1, 0, 0}, {0, 1, 0}, color, outline);
        end = {left + width, baseline};
        baseline -= lineHeight;
    }
    return end;
}
