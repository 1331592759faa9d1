/*
 * Starts one endless rotation tween at setup and needs no update of its own.
 */
#include "presentation/skybox.h"

#include "platform/Physics.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

void skybox::setup() {
    // Unseen, a turn that carries no collider changes nothing.
    if (runtime().seen() || node().getInChildren<Collider>()) animate();
}

void skybox::animate() {
    scene()
        .tweens()
        .rotate(node(), Vec3(0, 1, 0), speed)
        .setEase(Ease::Linear)
        .setLoops(-1, LoopType::Incremental);
}

void skybox::declare(Fields<skybox>& f) {
    f.field("speed", &skybox::speed, {0.01, 3600});
    f.check([](const skybox& s, LoadContext& ctx, const std::string& path) {
        // Written as a negation so that NaN fails too.
        if (!(s.speed > 0)) ctx.fail(path + "/speed", "a loop needs a duration above 0");
    });
}
