#pragma once
// The coach for a newcomer's first matches: a ghost finger until the first
// steering, an arrow to the zone while you are out of it, a warning when you
// run at the platform's edge, and one tip after the match. Each hint fades
// out for good once you have shown its skill a few times; what you have shown
// is kept in the settings, so it stays learned across launches.
#include "platform/Math.h"

#include <array>
#include <string>

class Settings;
class Trace;

enum class CoachHint { Finger, Zone, Rim };
constexpr int kCoachHintCount = 3;
// "finger", "zone" or "rim".
const char* coachHintName(CoachHint hint);

// What the coach sees of the match each frame.
struct CoachView {
    bool running = false;  // the clock runs
    bool alive = false;    // your fighter is in play
    bool steering = false; // a finger is down and the stick leans
    bool inZone = false;
    Vec3 position; // your fighter's
    Vec3 forward;  // where it runs
    Vec3 zoneCentre;
    float rim = 8; // the platform's edge, horizontal distance from the centre
};

// How one match went, for the tip after it.
struct MatchFigures {
    int place = 1;
    int score = 0, falls = 0, knockOuts = 0;
    float zoneSeconds = 0;
    int winnerKnockOuts = 0; // the winner's figures: yours when you won
    float winnerZoneSeconds = 0;
    int winnerScore = 0;
};

enum class CoachTipKind { Falls, Zone, KnockOuts, Won, Close };
struct CoachTip {
    CoachTipKind kind = CoachTipKind::Close;
    std::string text;
};
// "falls", "zone", "knockOuts", "won" or "close".
const char* coachTipName(CoachTipKind kind);
// The one thing that cost the most points, with its figures in it.
CoachTip coachTip(const MatchFigures& m);

class Coach {
  public:
    // Reads the switch and what was learned from `settings` (null: a
    // newcomer's coach that keeps nothing). A value that cannot be read is
    // reported once and taken as the default: on, nothing learned. Hints
    // that start or stop showing go to `trace` as events when it is set.
    Coach(Settings* settings, const Trace* trace);

    bool on() const { return on_; }
    // Saved. Switching it on again starts over: every hint shows again.
    void setOn(bool on);

    // A new match: the ghost finger shows again until you steer.
    void matchLoaded();
    void update(const CoachView& view, float dt);

    bool showing(CoachHint hint) const { return showing_[index(hint)]; }
    // 0 to 1, fading in and out.
    float strength(CoachHint hint) const { return strength_[index(hint)]; }
    // How often you have shown the skill: steered, entered the zone, turned back from the edge.
    int learned(CoachHint hint) const { return learned_[index(hint)]; }
    // What is learned during play is kept in memory (a save can take a
    // frame's time); this saves it. Switching the coach saves at once.
    void saveLearned();
    // The hint after which it is never shown again.
    static constexpr int kLearnedAfter = 3;

    static constexpr float kFadeSeconds = 0.3f;
    // The rim warning shows when the edge is this near ahead, and goes when it is farther than kRimClear.
    static constexpr float kRimWarning = 3, kRimClear = 3.6f;

    static constexpr const char* kOnKey = "coach";
    static constexpr const char* kLearnedKey = "coachLearned";

  private:
    static std::size_t index(CoachHint hint) { return static_cast<std::size_t>(hint); }
    void read();
    void learn(CoachHint hint);
    void writeLearned();
    void show(CoachHint hint, bool shown);
    bool rimAhead(const CoachView& view) const;

    Settings* settings_;
    const Trace* trace_;
    bool on_ = true;
    std::array<int, kCoachHintCount> learned_{};
    std::array<bool, kCoachHintCount> showing_{};
    std::array<float, kCoachHintCount> strength_{};
    bool steeredThisMatch_ = false;
    bool wasSteering_ = false, wasInZone_ = false;
};
