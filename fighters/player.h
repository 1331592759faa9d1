#pragma once
// A fighter, human or bot: lifecycle, steering, targeting, punching,
// stun, the bomber's fuse and blast, score awards.
#include "platform/Component.h"
#include "platform/SceneFile.h"

#include <vector>

class SceneNode;
class RigidBody;
class NavAgent;
class AnimationController;
class ParticleEmitter;
class WorldTextLabel;
class gameManager;
class zone;
class cameraFollow;

// A fighter still this far or farther from the centre, measured across the
// floor, once a punch's stun ends is knocked out.
constexpr float kKnockOutLine = 8;
// A fighter below this height has fallen off.
constexpr float kFallHeight = -1;

class player final : public Component {
  public:
    bool active = false;
    bool isAi = false;
    std::vector<SceneNode*> bones;
    bool keepBonesStraight = false;
    float speed = 0;
    float turnSpeed = 0;
    bool isInZone = false;
    int score = 0;
    const Prefab* scoreFx = nullptr;
    SceneNode* zone = nullptr;
    SceneNode* target = nullptr;
    float outsideOfZoneRange = 0;
    ParticleEmitter* trailFx = nullptr;
    bool canPunch = true;
    float punchForce = 0;
    SceneNode* punchFx = nullptr;
    bool stunned = false;
    SceneNode* puncher = nullptr;
    bool isBomber = false;
    bool unstable = false;
    const Prefab* explosionFx = nullptr;
    SceneNode* scoreCard = nullptr;
    WorldTextLabel* playerName = nullptr;
    SceneNode* crown = nullptr;

    void setup() override;
    void onActivate() override; // the activation reset
    void update() override;
    void lateUpdate() override;  // bone straightening
    void physicsStep() override; // the human's forward motion

    void stop(bool won);
    void punch(SceneNode* other);
    Routine stun();
    void addKnockOutScore();

    static void declare(Fields<player>& f);

  private:
    Routine death();
    void steer();
    void chooseTarget();
    SceneNode* getClosestEnemyInZone(const std::vector<SceneNode*>& enemies);
    SceneNode* getClosestEnemy(const std::vector<player*>& enemies);
    Routine resetPunch();
    void lightFuse();
    void explode();
    void addZoneScore();
    void showPopup(bool knockout);

    RigidBody* rb = nullptr;
    gameManager* gameManagerScript = nullptr;
    NavAgent* nav = nullptr;
    ::zone* zoneScript = nullptr;
    float defaultSpeed = 0;
    AnimationController* anim = nullptr;
    cameraFollow* camFollowScript = nullptr;
};
