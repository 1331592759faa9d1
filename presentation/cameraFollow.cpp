#include "presentation/cameraFollow.h"

#include "platform/Scene.h"

void cameraFollow::setup() {
    if (target) offset = target->position() - node().position();
    placed = true;
}

// Enabled again as the human comes back: at its place in the same frame, not one frame late.
void cameraFollow::onEnabledChanged() {
    if (enabled() && placed) update();
}

void cameraFollow::update() {
    if (gameOver || !target) return;
    node().setPosition(target->position() - offset);
}

void cameraFollow::focusOnWinner(SceneNode* winner) {
    target = winner;
    gameOver = true;
    scene().tweens().move(node(), winner->position() - offset, 1);
}

void cameraFollow::declare(Fields<cameraFollow>& f) {
    f.field("target", &cameraFollow::target);
    f.check([](const cameraFollow& c, LoadContext& ctx, const std::string& path) {
        if (!c.target) ctx.fail(path + "/target", "the camera needs a target to follow");
    });
}
