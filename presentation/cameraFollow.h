#pragma once
// Keeps the camera at a fixed offset from its target; flies to the winner.
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/SceneFile.h"

class SceneNode;

class cameraFollow : public Component {
  public:
    SceneNode* target = nullptr;

    void setup() override;
    void update() override;
    void onEnabledChanged() override;
    void focusOnWinner(SceneNode* winner);

    static void declare(Fields<cameraFollow>& f);

  private:
    Vec3 offset;
    bool gameOver = false;
    bool placed = false; // the offset is known
};
