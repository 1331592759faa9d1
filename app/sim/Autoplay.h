#pragma once
// Plays as a person would: presses the menu's controls, then steers the
// human with the joystick toward the zone and at opponents in it. A passive
// player presses the same controls and never touches the joystick.
#include <functional>

class Engine;
class gameManager;

class Autoplay {
  public:
    explicit Autoplay(bool steers = true) : steers_(steers) {}

    // Called at the start of every frame.
    void step(Engine& engine);

    // Observer: a control about to be pressed ("searchMatch", ...).
    std::function<void(const char* operation)> onPress;

  private:
    void steer(Engine& engine, gameManager& gm);

    bool steers_;
    const void* scene_ = nullptr; // the scene the fields below belong to
    gameManager* gm_ = nullptr;
    bool searched_ = false;
    bool started_ = false;
    double resultsAt_ = -1;
    bool restarted_ = false;
};
