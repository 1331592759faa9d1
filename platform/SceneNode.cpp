/*
 * Moves nodes between parents, pushes activity down the tree and works out world placement on
 * demand. The local setters end in touchTransform, which raises the version and drops the world
 * values kept by the node and its descendants; the keepWorld functions fill them again when a
 * getter asks. Activity is instead passed down at once by refreshActive, with the component
 * callbacks run inside the call.
 */
#include "platform/SceneNode.h"

#include "platform/Scene.h"

#include <algorithm>

SceneNode::SceneNode(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

SceneNode::~SceneNode() = default;

void SceneNode::setParent(SceneNode* parent, bool keepWorldPlacement) {
    if (parent == parent_) return;
    // Read before the move, while the values still come from the old parent.
    const Vec3 worldPos = position();
    const Quat worldRot = rotation();
    const Vec3 scale = worldScale();
    auto& oldList = parent_ ? parent_->children_ : scene_->rootsForReparent();
    oldList.erase(std::remove(oldList.begin(), oldList.end(), this), oldList.end());
    parent_ = parent;
    // Cleared before the node joins its new parent, which may keep no world values itself:
    // clearing from above would then pass over a node that still kept some.
    worldPlacementChanged();
    (parent_ ? parent_->children_ : scene_->rootsForReparent()).push_back(this);
    if (keepWorldPlacement) {
        const Vec3 ps = parent_ ? parent_->worldScale() : Vec3::one();
        // A world scale of 2 under a parent of world scale 4 becomes a local scale of 0.5.
        localScale_ = {scale.x / ps.x, scale.y / ps.y, scale.z / ps.z};
        setRotation(worldRot);
        setPosition(worldPos);
    }
    touchTransform();
    scene_->hierarchyChanged();
    refreshActive(parent_ ? parent_->activeInScene_ : true);
}

int SceneNode::siblingIndex() const {
    const auto& list = parent_ ? parent_->children_ : scene_->roots();
    return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void SceneNode::setSiblingIndex(int index) {
    auto& list = parent_ ? parent_->children_ : scene_->rootsForReparent();
    if (std::clamp(index, 0, static_cast<int>(list.size()) - 1) == siblingIndex()) return;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The list is now one shorter, so its size is the last place: in a list of 3, index 9 becomes
    // 2.
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, this);
    scene_->hierarchyChanged();
}

void SceneNode::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    refreshActive(parent_ ? parent_->activeInScene_ : true);
}

void SceneNode::refreshActive(bool parentActive) {
    const bool now = parentActive && active_;
    // Descendants depend only on this result and their own flags, so an unchanged result ends the
    // walk.
    if (now == activeInScene_) return;
    activeInScene_ = now;
    scene_->runningChanged();
    if (now) {
        // Walked by index with the size read anew, because an activation step may attach
        // components and grow the vector.
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (!c.setUp_ && c.enabled_) scene_->setupDue(c);
            c.onActivate();
            // The activation step may deactivate the node again.
            if (!activeInScene_) return;
        }
    } else {
        for (const auto& c : components_) {
            scene_->stopRoutines(*c);
            c->onDeactivate();
        }
    }
    for (std::size_t i = 0; i < children_.size(); ++i)
        children_[i]->refreshActive(activeInScene_);
}

void SceneNode::touchTransform() {
    ++version_;
    worldPlacementChanged();
}

void SceneNode::worldPlacementChanged() {
    worldKept_ = 0;
    for (SceneNode* c : children_)
        // A child that keeps nothing has no descendant that keeps anything.
        if (c->worldKept_) c->worldPlacementChanged();
}

unsigned SceneNode::transformVersion() const {
    // Counters of 3 here, 5 in the parent and 1 in the root give 9; a setter on the root makes it
    // 10.
    return version_ + (parent_ ? parent_->transformVersion() : 0);
}

void SceneNode::setLocalPosition(Vec3 p) {
    localPosition_ = p;
    touchTransform();
}

void SceneNode::setLocalRotation(Quat q) {
    localRotation_ = q.normalized();
    touchTransform();
}

void SceneNode::setLocalScale(Vec3 s) {
    localScale_ = s;
    touchTransform();
}

Vec3 SceneNode::keepWorldScale() const {
    const Vec3 ps = parent_->worldScale();
    worldScale_ = {ps.x * localScale_.x, ps.y * localScale_.y, ps.z * localScale_.z};
    worldKept_ |= kWorldScale;
    return worldScale_;
}

Vec3 SceneNode::keepWorldPosition() const {
    const Vec3 s = parent_->worldScale();
    // A local x of 1 under an unrotated parent at x 5 with scale 2 lands at x 7.
    const Vec3 scaled{localPosition_.x * s.x, localPosition_.y * s.y, localPosition_.z * s.z};
    worldPosition_ = parent_->position() + parent_->rotation() * scaled;
    worldKept_ |= kWorldPosition;
    return worldPosition_;
}

void SceneNode::setPosition(Vec3 p) {
    if (!parent_) {
        setLocalPosition(p);
        return;
    }
    const Vec3 local = parent_->rotation().inverse() * (p - parent_->position());
    const Vec3 s = parent_->worldScale();
    // On an axis the parent scales to zero no local value moves the node, so 0 is taken instead of
    // dividing.
    auto safeDiv = [](float a, float b) { return b == 0 ? 0 : a / b; };
    setLocalPosition({safeDiv(local.x, s.x), safeDiv(local.y, s.y), safeDiv(local.z, s.z)});
}

Quat SceneNode::keepWorldRotation() const {
    worldRotation_ = (parent_->rotation() * localRotation_).normalized();
    worldKept_ |= kWorldRotation;
    return worldRotation_;
}

void SceneNode::setRotation(Quat q) {
    setLocalRotation(parent_ ? parent_->rotation().inverse() * q : q);
}

void SceneNode::attach(std::unique_ptr<Component> component) {
    component->node_ = this;
    Component& c = *component;
    components_.push_back(std::move(component));
    scene_->hierarchyChanged();
    // On an inactive node, set-up waits for refreshActive to ask for it.
    if (activeInScene_ && c.enabled_) scene_->setupDue(c);
}
