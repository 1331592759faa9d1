// Sprites drawn with glyphs apart (a program for shapes, one for glyphs, a
// draw a run) give the picture one program gives, in the order they were queued.
#include "platform/render/SpriteBatch.h"
#include "platform/render/TextPainter.h"

#include "support/GlContext.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace {

constexpr int kWidth = 160, kHeight = 80;
using Picture = std::array<unsigned char, kWidth * kHeight * 3>;

class SpriteDrawing : public GlContext {
  protected:
    SpriteDrawing() { readBack(kWidth, kHeight); }
    void SetUp() override {
        GlContext::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        font_.emplace(Font::find());
        text_.emplace(*font_);
    }
    void TearDown() override {
        text_.reset();
        font_.reset();
        GlContext::TearDown();
    }
    // Shapes of every kind and text, overlapping, queued shape, text, shape,
    // text, ending in a red square over the middle of the text.
    Picture draw(bool glyphsApart) {
        SpriteBatch batch(glyphsApart);
        const glm::vec4 white(1), blue(0.2f, 0.4f, 1, 1), red(1, 0, 0, 1);
        batch.rect(4, 4, 60, 40, blue, SpriteKind::Rounded, 10);
        batch.rect(30, 20, 50, 50, white, SpriteKind::Circle);
        text_->line(batch, "Ring", 40, {10, 30, 0}, {1, 0, 0}, {0, 1, 0}, white, true);
        batch.rect(90, 10, 60, 60, blue, SpriteKind::Ring, 8);
        batch.rect(95, 15, 50, 50, white, SpriteKind::Spinner, 6);
        batch.rect(100, 30, 40, 40, white, SpriteKind::Soft);
        text_->line(batch, "out", 30, {95, 35, 0}, {1, 0, 0}, {0, 1, 0}, blue, false);
        batch.triangle({2, 70}, {40, 70}, {20, 78}, white);
        batch.rect(30, 34, 8, 8, red, SpriteKind::Solid);

        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gl::disable(GL_DEPTH_TEST);
        gl::disable(GL_CULL_FACE);
        gl::enable(GL_BLEND);
        gl::blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        batch.flush(glm::ortho(0.0f, static_cast<float>(kWidth), 0.0f, static_cast<float>(kHeight)),
                    text_->atlas());
        Picture pixels{};
        glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return pixels;
    }
    static std::array<int, 3> at(const Picture& p, int x, int y) {
        const auto i = static_cast<std::size_t>((y * kWidth + x) * 3);
        return {p[i], p[i + 1], p[i + 2]};
    }

    std::optional<Font> font_;
    std::optional<TextPainter> text_;
};

TEST_F(SpriteDrawing, GlyphsApartDrawWhatOneProgramDraws) {
    const Picture one = draw(false), apart = draw(true);
    int differing = 0, lit = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        differing += std::abs(one[i] - apart[i]) > 2;
        lit += apart[i] > 0;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, kWidth * kHeight / 4); // something was drawn
    // The last square queued covers the text under it.
    EXPECT_EQ(at(apart, 34, 38), (std::array<int, 3>{255, 0, 0}));
}

} // namespace
