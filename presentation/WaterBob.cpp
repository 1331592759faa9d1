/*
 * Moves its node along a vertical sine around the position it had at creation.
 */
#include "presentation/WaterBob.h"

#include "platform/FloatMath.h"
#include "platform/Runtime.h"
#include "platform/Scene.h"

#include <cmath>

void WaterBob::onCreate() {
    initialPosition = node().position();
    // A draw of 0.25 gives 0.5, a shift in seconds.
    offset = 1 - 2 * runtime().random().value();
}

void WaterBob::update() {
    const float t = static_cast<float>(scene().time());
    // Computed from the start position, so no error accumulates.
    node().setPosition(initialPosition - Vec3::up() * (sine((t + offset) * period) * height));
}

void WaterBob::declare(Fields<WaterBob>& f) {
    f.field("height", &WaterBob::height, {-100, 100}).field("period", &WaterBob::period, {0.01, 1000});
}
