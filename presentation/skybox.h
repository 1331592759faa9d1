#pragma once
// Turns the sky slowly about the vertical axis, for ever (unseen, only a sky
// that carries a collider).
#include "platform/Component.h"
#include "platform/SceneFile.h"

class skybox : public Component {
  public:
    float speed = 1; // seconds per loop

    void setup() override;
    void animate();

    static void declare(Fields<skybox>& f);
};
