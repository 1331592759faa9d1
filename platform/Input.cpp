/*
 * Clamps the joystick axes to -1..1 when they are written, so looking one up by name needs no
 * check.
 */
#include "platform/Input.h"

#include <algorithm>

float Input::axis(std::string_view name) const {
    if (name == "Horizontal") return horizontal_;
    if (name == "Vertical") return vertical_;
    return 0;
}

void Input::setAxes(float horizontal, float vertical) {
    horizontal_ = std::clamp(horizontal, -1.0f, 1.0f);
    vertical_ = std::clamp(vertical, -1.0f, 1.0f);
}
