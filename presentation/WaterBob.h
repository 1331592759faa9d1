#pragma once
// Bobs the water surface on a sine with its own random phase.
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/SceneFile.h"

class WaterBob : public Component {
  public:
    float height = 0.1f;
    float period = 1.0f; // radians per second

    void onCreate() override;
    void update() override;

    static void declare(Fields<WaterBob>& f);

  private:
    Vec3 initialPosition;
    float offset = 0;
};
