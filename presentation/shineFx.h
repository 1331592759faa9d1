#pragma once
// Sweeps a shine across a surface, pausing a random time before each sweep.
#include "platform/Component.h"
#include "platform/SceneFile.h"

class SceneNode;

class shineFx : public Component {
  public:
    SceneNode* shineT = nullptr;
    float offset = 0;
    float speed = 1;
    float minDelay = 0;
    float maxDelay = 0;

    void setup() override;
    void animate();

    static void declare(Fields<shineFx>& f);
};
