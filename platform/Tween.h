#pragma once
// Timed value changes: positions, rotations, scales, colours.
// Tweens live in the scene's tween list; a scene load ends them, a destroyed
// target ends its tweens, deactivation does not stop them.
#include "platform/Math.h"

#include <functional>
#include <memory>
#include <vector>

class SceneNode;
class TextLabel;
class WorldTextLabel;
class Image;
class Material;
class MeshRenderer;

enum class Ease { Linear, OutQuad };
enum class LoopType { Restart, Yoyo, Incremental };

// Default easing of every tween that does not set one.
constexpr Ease kDefaultEase = Ease::OutQuad;
float applyEase(Ease ease, float t);

class Tween {
  public:
    // One timed change inside a tween: a plain tween has one, a sequence many.
    struct Track {
        float offset = 0;
        float duration = 0;
        Ease ease = kDefaultEase;
        SceneNode* target = nullptr;
        std::function<void()> capture;         // takes the start value
        std::function<void(float, int)> apply; // eased progress, loop index
        bool captured = false;
    };

    Tween& setDelay(float seconds);
    Tween& setEase(Ease ease);
    // count < 0 loops without end.
    Tween& setLoops(int count, LoopType type = LoopType::Restart);
    Tween& onComplete(std::function<void()> fn);
    // Sequences: `other` plays after everything so far (append) or together
    // with the last appended part (join). `other` is consumed.
    Tween& append(Tween& other);
    Tween& join(Tween& other);

    float duration() const;
    void kill() { alive_ = false; }
    bool targets(const SceneNode* node) const;

  private:
    friend class TweenList;
    // Advances to `elapsed` seconds after creation; true once complete.
    bool advance(double elapsed);

    std::vector<Track> tracks_;
    float delay_ = 0;
    int loops_ = 1;
    LoopType loopType_ = LoopType::Restart;
    std::function<void()> onComplete_;
    double createdAt_ = 0;
    float lastJoinOffset_ = 0;
    bool alive_ = true;
};

class TweenList {
  public:
    // Timing comes from the owner: the game time at the frame's start.
    explicit TweenList(const double& time) : time_(time) {}

    Tween& move(SceneNode& node, Vec3 to, float duration);
    Tween& moveY(SceneNode& node, float to, float duration);
    Tween& moveLocalX(SceneNode& node, float to, float duration);
    // Toward Euler angles (degrees) the shortest way.
    Tween& rotate(SceneNode& node, Vec3 eulerTo, float duration);
    Tween& scale(SceneNode& node, Vec3 to, float duration);
    // Swings out by up to `punch` and springs back, ending where it started.
    Tween& punchScale(SceneNode& node, Vec3 punch, float duration, int vibrato, float elasticity);
    Tween& color(TextLabel& label, Rgba to, float duration);
    Tween& color(Image& image, Rgba to, float duration);
    Tween& color(MeshRenderer& renderer, Rgba to, float duration); // its own material's main colour
    Tween& fade(TextLabel& label, float alpha, float duration);
    Tween& fade(WorldTextLabel& label, float alpha, float duration);
    Tween& sequence();

    // Advances every tween; completion callbacks fire here.
    void advance();
    // Ends the tweens of a node that is going away, without completing them.
    void killTarget(const SceneNode* node);
    void clear() { tweens_.clear(); }
    std::size_t size() const { return tweens_.size(); }

  private:
    Tween& make(SceneNode& target, float duration, std::function<void()> capture,
                std::function<void(float, int)> apply);

    const double& time_;
    std::vector<std::unique_ptr<Tween>> tweens_;
};
