/*
 * Passes a component's requests on to the scene its node belongs to, and tells that scene when the
 * components it has to step may have changed.
 */
#include "platform/Component.h"

#include "platform/Scene.h"
#include "platform/SceneNode.h"

Scene& Component::scene() const {
    return node_->scene();
}

Runtime& Component::runtime() const {
    return node_->scene().runtime();
}

void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    scene().runningChanged();
    if (enabled_ && !setUp_) scene().setupDue(*this);
    onEnabledChanged();
}

void Component::startRoutine(Routine routine) {
    scene().startRoutine(*this, std::move(routine));
}

void Component::repeat(std::function<void()> fn, float firstDelay, float interval) {
    scene().addRepeating(*this, std::move(fn), firstDelay, interval);
}

void Component::leaveOut(FrameStep step) {
    leftOut_ |= step;
    // Without a node there is no scene to tell; the bit set above still counts.
    if (!node_) return;
    node_->scene().runningChanged();
    if (leftOut_ == kEveryStep) node_->scene().steppersValid_ = false;
}
