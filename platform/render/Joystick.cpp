/*
 * Turns finger positions into a stick offset: press() fixes the base and centres the knob, drag()
 * measures from that base.
 */
#include "platform/render/Joystick.h"

#include <cmath>

void Joystick::press(float x, float y) {
    held_ = true;
    baseX_ = x;
    baseY_ = y;
    horizontal_ = vertical_ = 0;
}

void Joystick::drag(float x, float y) {
    if (!held_) return;
    float dx = (x - baseX_) / kRadius, dy = (y - baseY_) / kRadius;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A finger 220 units to the right gives dx 2, cut to 1; shorter offsets keep their length.
    if (length > 1) {
        dx /= length;
        dy /= length;
    }
    horizontal_ = dx;
    vertical_ = dy;
}
