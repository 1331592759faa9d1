#pragma once
// Where every screen element sits this frame. Reference units, (0, 0)
// bottom-left: the short side of the canvas is 720, or more on a screen
// whose long side is less than 1280 of them (an old phone's). A canvas wider
// than tall places the elements that have a LandscapeRect by that.
#include <vector>

class Scene;
class SceneNode;

struct UiBox {
    SceneNode* node = nullptr;
    float x = 0, y = 0; // bottom-left
    float width = 0, height = 0;
    float angle = 0; // radians, counter-clockwise, about the centre
    float alpha = 1; // of the canvas groups above
    bool contains(float px, float py) const {
        return px >= x && px <= x + width && py >= y && py <= y + height;
    }
};

// What the screen's notches and rounded corners cover, reference units.
struct UiInsets {
    float top = 0, right = 0, bottom = 0, left = 0;
};

class UiLayout {
  public:
    static constexpr float kShortSide = 720;
    static constexpr float kLongSide = 1280;
    // Pixels per reference unit for a window of this size.
    static float scaleFor(float pixelWidth, float pixelHeight);

    // Every element active in the scene, parents before children, in sibling
    // order. Panels that stretch over the whole canvas cover the insets too;
    // what they hold stays inside.
    void build(const Scene& scene, float canvasWidth, float canvasHeight, UiInsets insets = {});
    const std::vector<UiBox>& boxes() const { return boxes_; }
    const UiBox* find(const SceneNode* node) const;
    // The topmost button or input field under the point, or null.
    const UiBox* hit(float x, float y) const;

  private:
    struct Frame {
        float x, y, width, height;
    };
    void place(SceneNode& node, Frame parent, Frame inner, const float* stackedTop, float alpha);

    std::vector<UiBox> boxes_;
    bool landscape_ = false;
};
