/*
 * Runs an endless chain of tweens in which each sweep's completion starts the next.
 */
#include "presentation/shineFx.h"

#include "platform/Runtime.h"
#include "platform/Scene.h"

void shineFx::setup() {
    animate();
}

void shineFx::animate() {
    // Drawn anew for every sweep, so the pauses vary.
    const float delay = runtime().random().range(minDelay, maxDelay);
    scene()
        .tweens()
        .moveLocalX(*shineT, offset, speed)
        .setEase(Ease::Linear)
        .setDelay(delay)
        .onComplete([this] {
            Vec3 p = shineT->localPosition();
            // Jumps back to the far side: with an offset of 5, later sweeps run from -5 to 5,
            // while the first starts wherever the node was placed.
            p.x = -offset;
            shineT->setLocalPosition(p);
            animate();
        });
}

void shineFx::declare(Fields<shineFx>& f) {
    f.field("shineT", &shineFx::shineT)
        .field("offset", &shineFx::offset, {-10000, 10000})
        .field("speed", &shineFx::speed, {0.01, 1000})
        .field("minDelay", &shineFx::minDelay, {0, 3600})
        .field("maxDelay", &shineFx::maxDelay, {0, 3600});
    f.check([](const shineFx& s, LoadContext& ctx, const std::string& path) {
        if (!s.shineT) ctx.fail(path + "/shineT", "the shine needs the node it moves");
        // Keeps the bounds ordered for the random draw in animate.
        if (s.minDelay < 0 || s.maxDelay < s.minDelay)
            ctx.fail(path + "/maxDelay", "delays must satisfy 0 <= minDelay <= maxDelay");
    });
}
