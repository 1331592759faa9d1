#pragma once
// The floating on-screen joystick: its base appears where the finger goes
// down and the knob follows the finger, clamped to the radius.
class Joystick {
  public:
    static constexpr float kRadius = 110; // reference units

    void press(float x, float y);
    void drag(float x, float y);
    void release() { held_ = false; }

    bool held() const { return held_; }
    float baseX() const { return baseX_; }
    float baseY() const { return baseY_; }
    float knobX() const { return baseX_ + horizontal_ * kRadius; }
    float knobY() const { return baseY_ + vertical_ * kRadius; }
    // Knob offset over the radius, inside the unit circle.
    float horizontal() const { return horizontal_; }
    float vertical() const { return vertical_; }

  private:
    bool held_ = false;
    float baseX_ = 0, baseY_ = 0;
    float horizontal_ = 0, vertical_ = 0;
};
