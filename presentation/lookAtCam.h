#pragma once
// Turns its node so that its forward points away from the main camera, while
// anyone sees the scene.
#include "platform/Component.h"
#include "platform/SceneFile.h"

class SceneNode;

class lookAtCam : public Component {
  public:
    void setup() override;
    void lateUpdate() override;

    static void declare(Fields<lookAtCam>& f);

  private:
    SceneNode* cam = nullptr;
};
