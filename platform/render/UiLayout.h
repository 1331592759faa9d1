#pragma once
// Where every screen element sits this frame. Reference units: the canvas is
// at least 720 x 1280 and grows with the window's aspect, (0, 0) bottom-left.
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

class UiLayout {
  public:
    static constexpr float kReferenceWidth = 720;
    static constexpr float kReferenceHeight = 1280;
    // Pixels per reference unit for a window of this size.
    static float scaleFor(float pixelWidth, float pixelHeight);

    // Every element active in hierarchy, parents before children, in sibling order.
    void build(const Scene& scene, float canvasWidth, float canvasHeight);
    const std::vector<UiBox>& boxes() const { return boxes_; }
    const UiBox* find(const SceneNode* node) const;
    // The topmost button or input field under the point, or null.
    const UiBox* hit(float x, float y) const;

  private:
    void place(SceneNode& node, float px, float py, float pw, float ph, const float* stackedTop, float alpha);

    std::vector<UiBox> boxes_;
};
