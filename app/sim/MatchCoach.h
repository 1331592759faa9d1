#pragma once
// The coach as the window and the simulator run it: it follows the match in
// the current scene from outside, frame by frame, tells the coach what your
// fighter does and picks the tip when the match ends.
#include "presentation/Coach.h"

#include <optional>
#include <vector>

class Input;
class Scene;

class MatchCoach {
  public:
    // `settings` and `trace` as the coach takes them.
    MatchCoach(Settings* settings, const Trace* trace) : coach_(settings, trace), trace_(trace) {}

    Coach& coach() { return coach_; }
    const Coach& coach() const { return coach_; }

    // What the coach learned is saved as a match ends and as a scene loads.
    void sceneLoaded();
    // After every frame of `dt` seconds.
    void afterFrame(const Scene& scene, const Input& input, float dt);
    // The tip for the match that ended in this scene, once it has (and the coach is on).
    const std::optional<CoachTip>& tip() const { return tip_; }

  private:
    Coach coach_;
    const Trace* trace_;
    bool started_ = false, ended_ = false;
    bool humanActive_ = false;
    int falls_ = 0;
    // By roster index.
    std::vector<float> zoneSeconds_;
    std::vector<int> knockOuts_, lastScores_;
    std::optional<CoachTip> tip_;
};
