#include "presentation/tubes.h"

#include "platform/Scene.h"

void tubes::setup() {
    animate();
}

void tubes::animate() {
    const float y0 = node().position().y;
    scene().tweens().moveY(node(), y0 + amount, speed).setEase(Ease::Linear).setLoops(-1, LoopType::Yoyo);
}

void tubes::declare(Fields<tubes>& f) {
    f.field("speed", &tubes::speed).field("amount", &tubes::amount);
    f.check([](const tubes& t, LoadContext& ctx, const std::string& path) {
        if (!(t.speed > 0)) ctx.fail(path + "/speed", "a rise needs a duration above 0");
    });
}
