#pragma once
// What a hit feels like in the window: the victim flashes white, hits and
// knock-outs that involve the human rumble the gamepad, the human's knock-outs
// and the hits that shove it shake the view (at most twice a second),
// and a kill feed names who knocked out whom. Fed by the game's events; the
// camera node is never moved, the shake is an offset for drawing only.
#include "platform/Math.h"
#include "platform/Trace.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <vector>

class Scene;
class SceneNode;
class gameManager;

class MatchFeedback {
  public:
    static constexpr float kFlashSeconds = 0.18f;
    static constexpr float kFeedSeconds = 2;
    static constexpr std::size_t kFeedLines = 3;
    static constexpr double kShakeGap = 0.5; // seconds between two shakes at least

    // A run of one colour in a kill feed line; runs are separated by a space.
    struct Run {
        std::string text;
        Rgba color;
    };
    struct FeedLine {
        std::vector<Run> runs;
        float age = 0;
        std::string text() const;
    };
    struct Rumble {
        float strength = 0; // 0..1
        int milliseconds = 0;
    };

    // A game event (as the trace has it) in the current scene.
    void event(const Scene& scene, TraceEvent event, const nlohmann::json& fields);
    // Ages everything by the real time drawn; a paused game passes 0.
    void update(float dt);
    void sceneChanged();

    // 0..1: how white the fighter is drawn now.
    float flash(const SceneNode* fighter) const;
    const std::unordered_map<const SceneNode*, float>& flashes() const { return flashes_; }
    // World offset of the drawn view this frame, along the camera's right and up.
    Vec3 shake(const SceneNode& camera) const;
    float shakeStrength() const { return shake_; }
    const std::vector<FeedLine>& feed() const { return feed_; }
    // The rumble asked for since the last call, once.
    Rumble takeRumble();

  private:
    void hit(const gameManager& gm, int victim, int by, bool knockout);
    void addLine(std::vector<Run> runs);

    std::unordered_map<const SceneNode*, float> flashes_;
    std::vector<FeedLine> feed_;
    float shake_ = 0; // world units, decays
    double time_ = 0;
    double lastShake_ = -1; // when the view last began to shake
    int lastKnockedOut_ = -1;
    Rumble rumble_;
};
