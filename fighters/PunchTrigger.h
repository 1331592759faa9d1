#pragma once
// The punch volume on a fighter: punches whoever stays inside it.
#include "platform/Component.h"
#include "platform/SceneFile.h"

class player;

class PunchTrigger : public Component {
  public:
    player* playerScript = nullptr;

    void triggerStayed(Collider& other) override;

    static void declare(Fields<PunchTrigger>& f);
};
