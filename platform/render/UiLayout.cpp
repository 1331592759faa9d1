/*
 * Computes a flat list of boxes from the scene tree, in reference units. build() starts at the
 * active roots and place() descends, passing on the parent's frame, the frame within the insets
 * and the accumulated alpha. Parents precede their children in the list, so hit() searches it
 * backwards to meet the topmost box first. Pointers from find() and hit() last until the next
 * build().
 */
#include "platform/render/UiLayout.h"

#include "platform/Scene.h"
#include "platform/Ui.h"

#include <algorithm>
#include <cmath>
#include <optional>

float UiLayout::scaleFor(float pixelWidth, float pixelHeight) {
    const float shortSide = std::min(pixelWidth, pixelHeight), longSide = std::max(pixelWidth, pixelHeight);
    // The tighter side decides: 480 x 800 gives min(0.667, 0.625) = 0.625, a canvas of 768 x 1280.
    // The floor keeps the scale above zero for an empty window.
    return std::max(0.01f, std::min(shortSide / kShortSide, longSide / kLongSide));
}

void UiLayout::build(const Scene& scene, float canvasWidth, float canvasHeight, UiInsets insets) {
    boxes_.clear();
    landscape_ = canvasWidth > canvasHeight;
    const Frame screen{0, 0, canvasWidth, canvasHeight};
    const Frame safe{insets.left, insets.bottom, std::max(0.0f, canvasWidth - insets.left - insets.right),
                     std::max(0.0f, canvasHeight - insets.bottom - insets.top)};
    for (SceneNode* root : scene.roots())
        if (root->activeInScene()) place(*root, screen, safe, nullptr, 1);
}

namespace {

// A size of 0 or less on an axis stretches: the parent's size plus that amount.
float extent(float size, float parentSize) {
    // A size of -40 in a parent of 720 gives 680.
    return size > 0 ? size : parentSize + size;
}

struct Placement {
    Vec3 anchor, pivot, offset, size;
};

} // namespace

void UiLayout::place(SceneNode& node, Frame parent, Frame inner, const float* stackedTop, float alpha) {
    if (const PanelFade* group = node.get<PanelFade>(); group && group->enabled())
        alpha *= std::clamp(group->alpha, 0.0f, 1.0f);
    std::optional<Placement> rect;
    if (const LandscapeRect* wide = node.get<LandscapeRect>(); wide && landscape_)
        rect = Placement{wide->anchor, wide->pivot, wide->offset, wide->size};
    else if (const UiRect* tall = node.get<UiRect>())
        rect = Placement{tall->anchor, tall->pivot, tall->offset, tall->size};
    // A node without a rectangle adds no box and hands its parent's frames on to its children.
    Frame box = parent;
    if (rect) {
        // What stretches over all of its parent covers the insets; anything
        // else is placed within them.
        const bool covers = rect->size.x <= 0 && rect->size.y <= 0 && rect->offset.x == 0 &&
                            rect->offset.y == 0 && !stackedTop;
        const Frame in = covers ? parent : inner;
        box.width = extent(rect->size.x, in.width);
        box.height = extent(rect->size.y, in.height);
        // The pivot point of the box lands on the anchor point plus the offset: width 200, anchor
        // and pivot 0.5 in a parent of 720 give x = 360 - 100 = 260.
        box.x = in.x + rect->anchor.x * in.width + rect->offset.x - rect->pivot.x * box.width;
        box.y = stackedTop ? *stackedTop - box.height
                           : in.y + rect->anchor.y * in.height + rect->offset.y - rect->pivot.y * box.height;
        // A covering panel leaves `inner` as it was, so its contents still avoid the insets.
        if (!covers) inner = box;
        const Vec3 scale = node.worldScale();
        const Vec3 right = node.rotation() * Vec3::right();
        // Scaling is about the centre: width 200 at scale 0.5 becomes 100, moved right by 50. The
        // children are placed in the unscaled `box`.
        const float sw = box.width * std::abs(scale.x), sh = box.height * std::abs(scale.y);
        boxes_.push_back({&node, box.x + (box.width - sw) * 0.5f, box.y + (box.height - sh) * 0.5f, sw, sh,
                          std::atan2(right.y, right.x), alpha});
    }

    // A vertical layout stacks its children downward in sibling order; their
    // x placement stays their own.
    const VerticalLayout* layout = node.get<VerticalLayout>();
    float top = box.y + box.height;
    int rows = 0;
    // This node's own box is already in the list, so a child that covers removes just the boxes of
    // its earlier siblings and their descendants.
    const std::size_t firstChild = boxes_.size();
    for (SceneNode* child : node.children()) {
        if (!child->activeInScene()) continue;
        const UiRect* childRect = child->get<UiRect>();
        if (childRect && childRect->covers)
            boxes_.erase(boxes_.begin() + static_cast<std::ptrdiff_t>(firstChild), boxes_.end());
        if (layout && childRect) {
            // Hidden rows count but take no room: with a limit of 3, a kept fifth child sits
            // directly below the third.
            const bool shown = layout->limit <= 0 || rows < layout->limit || child == layout->keep;
            ++rows;
            if (!shown) continue;
            place(*child, box, box, &top, alpha);
            top -= extent(childRect->size.y, box.height) + layout->spacing;
        } else {
            place(*child, box, inner, nullptr, alpha);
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
        // Other boxes are looked through, so an image or label on top of a button doesn't block
        // it.
        if (!(button && button->enabled()) && !(field && field->enabled())) continue;
        if (it->contains(x, y)) return &*it;
    }
    return nullptr;
}
