#pragma once
// The scoring zone: keeps the manager's list of fighters inside it.
#include "platform/Component.h"
#include "platform/SceneFile.h"

#include <vector>

class SceneNode;
class gameManager;

class zone : public Component {
  public:
    std::vector<SceneNode*> wayPoints;

    void setup() override;
    void triggerEntered(Collider& other) override;
    void triggerLeft(Collider& other) override;

    static void declare(Fields<zone>& f);

  private:
    gameManager* gameManagerScript = nullptr;
};
