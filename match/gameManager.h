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

    // The standings, for the simulator, the balance report and the window.
    struct Standing {
        const player* fighter = nullptr;
        int score = 0;
    };
    // The live scoreboard, best first, as last sorted; the roster's order before the first sort.
    const std::vector<player*>& scoreboard() const { return ranked.empty() ? players : ranked; }
    // A fighter's place on that scoreboard, 1 for the leader; 0 for one outside the roster.
    int rankOf(const player& p) const;
    // The results as the game over wrote them, best first, each score as it stood then; empty before.
    const std::vector<Standing>& results() const { return resultRows; }
    // The human's place in those results; 0 before.
    int humanPlace() const { return place; }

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
    std::vector<player*> ranked;   // sortedList's fighters
    std::vector<int> rankedScores; // the roster's scores the board shows
    std::vector<Standing> resultRows;
    int place = 0;
    Camera* cam = nullptr;
    cameraFollow* camFollowScript = nullptr;
    std::string username;
};

// The English ordinal suffix of a place ("st", "nd", "rd" or "th"); empty for 0 and below.
std::string ordinalSuffix(int place);
// What the results tell the human of its place: "Congratulations !!! You Finished 2nd".
std::string finishedText(int place);
