#pragma once
// Draws the screen user interface of the scene from its layout, then the
// window's own overlays (joystick, pause menu, house advert), in pixels.
#include "platform/Math.h"
#include "platform/Ui.h"
#include "platform/render/SpriteBatch.h"
#include "platform/render/TextPainter.h"

#include <string_view>

class Joystick;
class UiInput;
class UiLayout;

class UiRenderer {
  public:
    // `batch` may be the world's too: each flush empties it.
    UiRenderer(TextPainter& text, SpriteBatch& batch) : text_(text), batch_(batch) {}

    // Starts a frame for a window of this many pixels; `scale` is pixels per reference unit.
    void begin(int pixelWidth, int pixelHeight, float scale);
    void drawScene(const UiLayout& layout, const UiInput& input, double realTime);
    void drawJoystick(const Joystick& joystick);
    // Overlay primitives in reference units.
    void panel(float x, float y, float w, float h, Rgba color, float radius = 16);
    void label(std::string_view text, float x, float y, float w, float h, float size, Rgba color,
               TextAlign align = TextAlign::Center, bool outline = false);
    void triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, Rgba color);
    void crown(float x, float y, float w, float h, Rgba color);
    // Width of a line of text at `size`, in reference units.
    float measure(std::string_view text, float size);
    void flush();

  private:
    void image(const Image& image, float x, float y, float w, float h, float angle, float alpha);
    void crown(float x, float y, float w, float h, glm::vec4 color);

    TextPainter& text_;
    SpriteBatch& batch_;
    int width_ = 1, height_ = 1;
    float scale_ = 1;
};
