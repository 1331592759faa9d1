#pragma once
// What the fighters read of the player's hands: the primary pointer and the
// virtual joystick. Fed by the window, the simulator's script or autoplay.
#include <string_view>

class Input {
  public:
    bool pointerHeld() const { return pointerHeld_; }
    // "Horizontal" or "Vertical", each in -1..1; 0 for any other name.
    float axis(std::string_view name) const;

    void setPointerHeld(bool held) { pointerHeld_ = held; }
    void setAxes(float horizontal, float vertical);

  private:
    bool pointerHeld_ = false;
    float horizontal_ = 0;
    float vertical_ = 0;
};
