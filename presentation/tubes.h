#pragma once
// Bobs its node up and down for ever (unseen, only a node that carries a
// collider).
#include "platform/Component.h"
#include "platform/SceneFile.h"

class tubes : public Component {
  public:
    float speed = 1; // seconds per rise or fall
    float amount = 0.5f;

    void setup() override;
    void animate();

    static void declare(Fields<tubes>& f);
};
