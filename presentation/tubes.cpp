/*
 * Starts one endless vertical tween at setup, based on the node's height at that moment.
 */
#include "presentation/tubes.h"

#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

void tubes::setup() {
    // Unseen, a rise that carries no collider changes nothing.
    if (runtime().seen() || node().getInChildren<Collider>()) animate();
}

void tubes::animate() {
    const float y0 = node().position().y;
    // Yoyo runs every second loop backwards: from height 2 with amount 0.5 the node moves between
    // 2 and 2.5, never below its start.
    scene().tweens().moveY(node(), y0 + amount, speed).setEase(Ease::Linear).setLoops(-1, LoopType::Yoyo);
}

void tubes::declare(Fields<tubes>& f) {
    f.field("speed", &tubes::speed, {0.01, 3600}).field("amount", &tubes::amount, {-1000, 1000});
    f.check([](const tubes& t, LoadContext& ctx, const std::string& path) {
        if (!(t.speed > 0)) ctx.fail(path + "/speed", "a rise needs a duration above 0");
    });
}
