#pragma once
// Plays as a person would: presses the menu's controls, then steers the
// human with the joystick. Styles of player:
// - Expert: toward the zone and at opponents in it, on every frame;
// - Passive: presses the same controls and never touches the joystick;
// - Swiper: a beginner who swipes at random, a new direction every 0.3 to 1.5 s,
//   the finger lifted 30 % of the time;
// - Person: the expert's aim at a person's pace: it sees the arena 0.2 s late,
//   re-aims every 0.4 s and misses by up to 10 degrees.
#include "platform/Math.h"
#include "platform/Random.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

class Engine;
class gameManager;

class Autoplay {
  public:
    enum class Style { Expert, Passive, Swiper, Person };
    // `seed` drives the swiper's and the person's own choices, apart from the game's.
    explicit Autoplay(Style style = Style::Expert, std::uint64_t seed = 1);

    // Called at the start of every frame.
    void step(Engine& engine);

    // Observer: a control about to be pressed ("searchMatch", ...).
    std::function<void(const char* operation)> onPress;

  private:
    void steer(Engine& engine, gameManager& gm);
    void swipe(Engine& engine, double now);
    void aimLikeAPerson(Engine& engine, gameManager& gm, double now);
    std::optional<Vec3> expertAim(const gameManager& gm) const; // a joystick direction; none: let go

    Style style_;
    std::uint64_t seed_;
    Random random_;
    const void* scene_ = nullptr; // the scene the fields below belong to
    gameManager* gm_ = nullptr;
    bool searched_ = false;
    bool started_ = false;
    double resultsAt_ = -1;
    bool restarted_ = false;
    double nextChange_ = 0; // swiper and person: game time of the next move of the finger
    struct Seen {
        double t;
        std::optional<Vec3> aim;
    };
    std::deque<Seen> seen_; // person: what the expert would do, as it was seen
};

// "autoplay", "passive", "swiper" or "person"; none for anything else (a script).
std::optional<Autoplay::Style> playerStyle(const std::string& name);
