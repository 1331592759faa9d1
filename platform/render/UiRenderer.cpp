/*
 * Converts interface elements from reference units to pixels and queues them as shapes and text on
 * one sprite batch. begin() must come first, since its scale is applied as elements are queued and
 * its pixel size sets the projection in flush(). Between the two, queue order is paint order: what
 * is drawn later covers what came before. The text painter shares the batch, so panels and glyphs
 * keep that order among themselves.
 */
#include "platform/render/UiRenderer.h"

#include "platform/SceneNode.h"
#include "platform/render/GlState.h"
#include "platform/render/Joystick.h"
#include "platform/render/UiInput.h"
#include "platform/render/UiLayout.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace {
glm::vec4 vec(Rgba c) {
    return {c.r, c.g, c.b, c.a};
}
} // namespace

void UiRenderer::begin(int pixelWidth, int pixelHeight, float scale) {
    width_ = pixelWidth;
    height_ = pixelHeight;
    scale_ = scale;
}

void UiRenderer::image(const Image& image, float x, float y, float w, float h, float angle, float alpha) {
    glm::vec4 color = vec(image.color);
    // The image's own alpha times that of the groups above it; what ends up invisible is not
    // queued.
    color.a *= alpha;
    if (color.a <= 0) return;
    const std::string& shape = image.shape;
    const float s = scale_;
    if (shape == "rounded") {
        batch_.rect(x * s, y * s, w * s, h * s, color, SpriteKind::Rounded, image.cornerRadius * s, angle);
    } else if (shape == "circle") {
        // Round shapes use the largest centred square: a 100 x 60 box gives a circle of 60, moved
        // right by 20.
        const float d = std::min(w, h);
        batch_.rect((x + (w - d) * 0.5f) * s, (y + (h - d) * 0.5f) * s, d * s, d * s, color,
                    SpriteKind::Circle, 0, angle);
    } else if (shape == "spinner" || shape == "joystick") {
        const float d = std::min(w, h);
        const SpriteKind kind = shape == "spinner" ? SpriteKind::Spinner : SpriteKind::Ring;
        // The line is 16% of the diameter, so a ring of 100 units at scale 2 is 32 pixels thick.
        batch_.rect((x + (w - d) * 0.5f) * s, (y + (h - d) * 0.5f) * s, d * s, d * s, color, kind,
                    d * 0.16f * s, angle);
    } else if (shape == "crown") {
        crown(x * s, y * s, w * s, h * s, color);
    } else {
        // A shape name not matched above falls back to a plain rectangle.
        batch_.rect(x * s, y * s, w * s, h * s, color, SpriteKind::Solid, 0, angle);
    }
}

// Takes pixels, unlike the overload with an Rgba, which scales its units and then calls this one.
void UiRenderer::crown(float x, float y, float w, float h, glm::vec4 color) {
    const float band = h * 0.32f;
    batch_.rect(x, y, w, band, color, SpriteKind::Solid);
    const float peaks[3] = {0.12f, 0.5f, 0.88f};
    for (const float p : peaks) {
        const float cx = x + w * p;
        // The three bases overlap along the band: for w = 100 they run from -10 to 34, 28 to 72
        // and 66 to 110. The tips end at 86% of the height, inside the circles, which reach from
        // 84% to 100%.
        batch_.triangle({cx - w * 0.22f, y + band}, {cx + w * 0.22f, y + band}, {cx, y + h * 0.86f}, color);
        batch_.rect(cx - h * 0.08f, y + h * 0.84f, h * 0.16f, h * 0.16f, color, SpriteKind::Circle);
    }
}

void UiRenderer::drawScene(const UiLayout& layout, const UiInput& input, double realTime) {
    // The layout lists parents before children, so contents are painted over their panel.
    for (const UiBox& box : layout.boxes()) {
        const SceneNode& node = *box.node;
        if (const Image* img = node.get<Image>())
            image(*img, box.x, box.y, box.width, box.height, box.angle, box.alpha);
        const TextLabel* text = node.get<TextLabel>();
        if (const InputField* field = node.get<InputField>()) {
            // The field's own label, when it has one, gives the style of its text.
            const float size = text ? text->fontSize : box.height * 0.5f;
            const Rgba color = text ? text->color : Rgba{0.1f, 0.1f, 0.15f, 1};
            const TextAlign align = text ? text->align : TextAlign::Center;
            const bool editing = input.editing() == field;
            // Keeps the text 16 units from either side: a field 300 wide leaves 268 for it.
            const float pad = 16;
            const float x = (box.x + pad) * scale_, y = box.y * scale_;
            const float w = (box.width - 2 * pad) * scale_, h = box.height * scale_;
            if (input.selectedAll()) {
                // The selection behind the text: typing replaces it.
                const float width = text_.measure(field->text, size * scale_);
                const float left = align == TextAlign::Left    ? x
                                   : align == TextAlign::Right ? x + w - width
                                                               : x + (w - width) * 0.5f;
                const float selectionH = size * scale_ * 1.25f;
                batch_.rect(left - 4 * scale_, y + (h - selectionH) * 0.5f, width + 8 * scale_, selectionH,
                            {0.3f, 0.55f, 1, 0.45f}, SpriteKind::Rounded, 6 * scale_);
            }
            glm::vec2 end;
            // The placeholder, at half opacity, gives way as soon as editing starts, even while
            // the field is still empty.
            if (field->text.empty() && !editing) {
                Rgba faded = color;
                faded.a *= 0.5f;
                end = text_.box(batch_, field->placeholder, size * scale_, x, y, w, h, align, vec(faded),
                                false);
            } else {
                end = text_.box(batch_, field->text, size * scale_, x, y, w, h, align, vec(color),
                                text && text->outline);
            }
            // The caret blinks, and stays lit while the text is selected.
            if (editing && (input.selectedAll() || std::fmod(realTime, 1.0) < 0.7)) {
                if (field->text.empty())
                    end.x = align == TextAlign::Left ? x : (align == TextAlign::Right ? x + w : x + w * 0.5f);
                // `end.y` is the baseline, so the caret starts a little below it: size 40 at scale
                // 1 gives a caret of 46, from about 10 below to 36 above.
                const float caretH = size * scale_ * 1.15f;
                batch_.rect(end.x + 3 * scale_, end.y - caretH * 0.22f, 4 * scale_, caretH,
                            {0.16f, 0.42f, 1, 1}, SpriteKind::Solid);
            }
        } else if (text && !text->text.empty() && text->color.a * box.alpha > 0) {
            glm::vec4 color = vec(text->color);
            // Labels fade together with the canvas groups above them.
            color.a *= box.alpha;
            text_.box(batch_, text->text, text->fontSize * scale_, box.x * scale_, box.y * scale_,
                      box.width * scale_, box.height * scale_, text->align, color, text->outline);
        }
    }
}

void UiRenderer::drawJoystick(const Joystick& joystick) {
    if (!joystick.held()) return;
    const float s = scale_, r = Joystick::kRadius;
    // Queued from back to front: a dark disc, a light ring on its rim, then the knob at 45% of the
    // radius.
    batch_.rect((joystick.baseX() - r) * s, (joystick.baseY() - r) * s, 2 * r * s, 2 * r * s,
                {0, 0, 0, 0.18f}, SpriteKind::Circle);
    batch_.rect((joystick.baseX() - r) * s, (joystick.baseY() - r) * s, 2 * r * s, 2 * r * s,
                {1, 1, 1, 0.55f}, SpriteKind::Ring, 6 * s);
    const float k = r * 0.45f;
    batch_.rect((joystick.knobX() - k) * s, (joystick.knobY() - k) * s, 2 * k * s, 2 * k * s, {1, 1, 1, 0.8f},
                SpriteKind::Circle);
}

void UiRenderer::panel(float x, float y, float w, float h, Rgba color, float radius) {
    batch_.rect(x * scale_, y * scale_, w * scale_, h * scale_, vec(color), SpriteKind::Rounded,
                radius * scale_);
}

void UiRenderer::label(std::string_view text, float x, float y, float w, float h, float size, Rgba color,
                       TextAlign align, bool outline) {
    text_.box(batch_, text, size * scale_, x * scale_, y * scale_, w * scale_, h * scale_, align, vec(color),
              outline);
}

void UiRenderer::crown(float x, float y, float w, float h, Rgba color) {
    crown(x * scale_, y * scale_, w * scale_, h * scale_, vec(color));
}

void UiRenderer::triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgba color) {
    batch_.triangle(a * scale_, b * scale_, c * scale_, vec(color));
}

float UiRenderer::measure(std::string_view text, float size) {
    // No scale is applied: the width comes back in the unit of `size`, so a size in reference
    // units gives a width in reference units.
    return text_.measure(text, size);
}

void UiRenderer::flush() {
    // Depth plays no part here; the queued order alone decides what covers what.
    gl::disable(GL_DEPTH_TEST);
    gl::disable(GL_CULL_FACE);
    gl::enable(GL_BLEND);
    // Alpha gets a source factor of 1 so that the target's coverage adds up: 0.5 over an opaque
    // pixel gives 0.5 + 0.5 = 1, where the colour factors would give 0.25 + 0.5 = 0.75.
    gl::blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const glm::mat4 projection =
        glm::ortho(0.0f, static_cast<float>(width_), 0.0f, static_cast<float>(height_));
    // Fetched after the text is queued, so glyphs added to the font meanwhile are in the texture
    // before the draw.
    const GLuint atlas = text_.atlas();
    batch_.flush(projection, atlas);
}
