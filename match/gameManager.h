#pragma once
// The match controller: menu and roster, clock, matchmaking, scoreboard,
// spawning, game over and results, player name and restart.
#include "platform/Component.h"
#include "platform/Math.h"
#include "platform/SceneFile.h"

#include <string>
#include <vector>

class SceneNode;
class TextLabel;
class InputField;
class Camera;
class player;
class nameManager;
class cameraFollow;

// A spawn tries this many points of the ring, each free of fighters within
// kSpawnRoom, and takes the last one tried when none is.
constexpr int kSpawnTries = 11;
constexpr float kSpawnRoom = 5;

class gameManager final : public Component {
  public:
    bool gameStarted = false;
    std::vector<SceneNode*> playersInZone;
    std::vector<player*> players;
    SceneNode* respawnT = nullptr;
    float timer = 90;
    TextLabel* timerLabel = nullptr;
    std::vector<Rgba> playerColors;
    nameManager* nameManagerScript = nullptr;
    InputField* nameField = nullptr;
    SceneNode* loadingImg = nullptr;
    TextLabel* playerCountLabel = nullptr;
    TextLabel* hintLabel = nullptr;
    std::vector<std::string> hints;
    SceneNode* menuPanel = nullptr;
    SceneNode* matchMakingPanel = nullptr;
    SceneNode* gamePanel = nullptr;
    SceneNode* gameOverPanel = nullptr;
    SceneNode* respawnPanel = nullptr;
    std::vector<SceneNode*> bots;
    SceneNode* zone = nullptr;
    Vec3 inGameCamPos;
    Vec3 matchMakingcamPos;
    std::vector<SceneNode*> gameOverScoreCard;
    TextLabel* gameOverPositionLabel = nullptr;
    TextLabel* respawnTimerLabel = nullptr;
    SceneNode* gameTitle = nullptr;

    void setup() override;
    void update() override;

    Routine respawn(SceneNode* t, float delay);
    void restartGame();
    void saveUserName();
    void searchMatch();
    void startGame();

    static void declare(Fields<gameManager>& f);

  private:
    void spawn(SceneNode* t);
    Routine gameOver();
    void updateScores();
    void setupPlayer();
    Routine doMatchMaking();
    void onMatchMakingComplete();
    void join(SceneNode& bot); // activated, with its sound

    int respawnTries = 0;
    std::vector<SceneNode*> sortedList;
    Camera* cam = nullptr;
    cameraFollow* camFollowScript = nullptr;
    std::string username;
};

// The English ordinal suffix of a place ("st", "nd", "rd" or "th"); empty for 0 and below.
std::string ordinalSuffix(int place);
