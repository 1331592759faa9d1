#include "platform/render/UiLayout.h"

#include "platform/Scene.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cmath>

float UiLayout::scaleFor(float pixelWidth, float pixelHeight) {
    return std::max(0.01f, std::min(pixelWidth / kReferenceWidth, pixelHeight / kReferenceHeight));
}

void UiLayout::build(const Scene& scene, float canvasWidth, float canvasHeight) {
    boxes_.clear();
    for (SceneNode* root : scene.roots())
        if (root->activeInScene()) place(*root, 0, 0, canvasWidth, canvasHeight, nullptr, 1);
}

// A size of 0 or less on an axis stretches: the parent's size plus that amount.
static float extent(float size, float parentSize) {
    return size > 0 ? size : parentSize + size;
}

void UiLayout::place(SceneNode& node, float px, float py, float pw, float ph, const float* stackedTop,
                     float alpha) {
    float x = px, y = py, w = pw, h = ph;
    if (const PanelFade* group = node.get<PanelFade>(); group && group->enabled())
        alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
    if (const UiRect* rect = node.get<UiRect>()) {
        w = extent(rect->size.x, pw);
        h = extent(rect->size.y, ph);
        x = px + rect->anchor.x * pw + rect->offset.x - rect->pivot.x * w;
        y = stackedTop ? *stackedTop - h : py + rect->anchor.y * ph + rect->offset.y - rect->pivot.y * h;
        const Vec3 scale = node.worldScale();
        const Vec3 right = node.rotation() * Vec3::right();
        const float sw = w * std::abs(scale.x), sh = h * std::abs(scale.y);
        boxes_.push_back(
            {&node, x + (w - sw) * 0.5f, y + (h - sh) * 0.5f, sw, sh, std::atan2(right.y, right.x), alpha});
    }

    // A vertical layout stacks its children downward in sibling order; their
    // x placement stays their own.
    const VerticalLayout* layout = node.get<VerticalLayout>();
    float top = y + h;
    int rows = 0;
    for (SceneNode* child : node.children()) {
        if (!child->activeInScene()) continue;
        const UiRect* childRect = child->get<UiRect>();
        if (layout && childRect) {
            const bool shown = layout->limit <= 0 || rows < layout->limit || child == layout->keep;
            ++rows;
            if (!shown) continue;
            place(*child, x, y, w, h, &top, alpha);
            top -= extent(childRect->size.y, h) + layout->spacing;
        } else {
            place(*child, x, y, w, h, nullptr, alpha);
        }
    }
}

const UiBox* UiLayout::find(const SceneNode* node) const {
    for (const UiBox& box : boxes_)
        if (box.node == node) return &box;
    return nullptr;
}

const UiBox* UiLayout::hit(float x, float y) const {
    for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) {
        const Button* button = it->node->get<Button>();
        const InputField* field = it->node->get<InputField>();
        if (!(button && button->enabled()) && !(field && field->enabled())) continue;
        if (it->contains(x, y)) return &*it;
    }
    return nullptr;
}
